// What the fuzz targets share: a check that stops the run with a message when a promise of
// the code under test is broken (libFuzzer then saves the input that broke it), and a test
// of well-formed UTF-8. Header only; used by one fuzz target at a time.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzz {

inline void check(bool promise_kept, const char* promise) {
    if (promise_kept) return;
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
inline bool is_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned b = p[i];
        size_t need = 0;
        unsigned lo = 0x80, hi = 0xBF;
        if (b < 0x80) {
            ++i;
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF) need = 1;
        else if (b == 0xE0) need = 2, lo = 0xA0;
        else if (b == 0xED) need = 2, hi = 0x9F;
        else if (b >= 0xE1 && b <= 0xEF) need = 2;
        else if (b == 0xF0) need = 3, lo = 0x90;
        else if (b == 0xF4) need = 3, hi = 0x8F;
        else if (b >= 0xF1 && b <= 0xF3) need = 3;
        else return false;
        for (size_t k = 1; k <= need; ++k) {
            if (i + k >= n) return false;
            const unsigned c = p[i + k];
            if (c < (k == 1 ? lo : 0x80u) || c > (k == 1 ? hi : 0xBFu)) return false;
        }
        i += need + 1;
    }
    return true;
}

}  // namespace fuzz
