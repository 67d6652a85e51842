// Blank (white-space) characters as people's text contains them: ASCII blanks and the
// Unicode spaces that spreadsheets, banks and marketplaces write (no-break space, narrow
// no-break space, figure space, ...), read from UTF-8. trim_blanks drops them at both ends.
// Pure functions; safe from any thread.
#pragma once
#include <cstddef>
#include <string_view>

namespace blanks {

// Byte length of the blank character at the start of `s`; 0 when there is none.
inline size_t blank_at(std::string_view s) {
    if (s.empty()) return 0;
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c = byte(0);
    if (c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1c && c <= 0x1f)) return 1;
    if (c == 0xC2 && s.size() >= 2 && (byte(1) == 0xA0 || byte(1) == 0x85)) return 2;
    if (c == 0xE2 && s.size() >= 3) {
        unsigned char b = byte(1), d = byte(2);
        // U+2000-200A, U+2028, U+2029, U+202F, U+205F
        if (b == 0x80 && ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF))
            return 3;
        if (b == 0x81 && d == 0x9F) return 3;
    }
    if (s.size() >= 3 && (s.substr(0, 3) == "\xE3\x80\x80" || s.substr(0, 3) == "\xE1\x9A\x80"))
        return 3;  // U+3000, U+1680
    return 0;
}

// Byte length of the blank character that ends `s`; 0 when there is none.
inline size_t blank_before_end(std::string_view s) {
    for (size_t len = 1; len <= 3 && len <= s.size(); ++len)
        if (blank_at(s.substr(s.size() - len)) == len) return len;
    return 0;
}

inline std::string_view trim_blanks(std::string_view s) {
    while (size_t n = blank_at(s)) s.remove_prefix(n);
    while (size_t n = blank_before_end(s)) s.remove_suffix(n);
    return s;
}

}  // namespace blanks
