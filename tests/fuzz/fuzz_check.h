// What the fuzz targets share: a check that stops the run with a message when a promise of
// the code under test is broken (libFuzzer then saves the input that broke it), and a test
// of well-formed UTF-8 that owes nothing to the readers' own, so that each checks the other.
// Header only; used by one fuzz target at a time (the decoder is not shared across threads).
#pragma once
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzz {

inline void check(bool promise_kept, const char* promise) {
    if (promise_kept) return;
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}

// Whether `text` is well-formed UTF-8, by the C library's own decoder (no overlong forms, no
// surrogates, nothing past U+10FFFF).
inline bool is_utf8(std::string_view text) {
    static const iconv_t decoder = iconv_open("UTF-32LE", "UTF-8");
    iconv(decoder, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(text.data());
    size_t in_left = text.size();
    char buffer[4096];
    while (in_left > 0) {
        char* out = buffer;
        size_t out_left = sizeof buffer;
        if (iconv(decoder, &in, &in_left, &out, &out_left) == size_t(-1) && errno != E2BIG) return false;
    }
    return true;
}

}  // namespace fuzz
