// Small text helpers shared across the program: trimming ASCII blanks, ASCII case folding
// and cutting UTF-8 text by characters (blanks.h handles the Unicode spaces of people's
// text). Pure; thread-safe.
#pragma once
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace text {

inline std::string_view trim_view(std::string_view s) {
    const char* ws = " \t\r\n\f\v";
    const size_t b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    const size_t e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

inline std::string trim(std::string_view s) { return std::string(trim_view(s)); }

inline std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

inline std::string upper(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

inline bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// The number of characters (not bytes) of UTF-8 text.
inline size_t characters(std::string_view s) {
    return static_cast<size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The first `limit` characters (not bytes) of UTF-8 text; a character is never cut in half.
inline std::string first_chars(std::string_view s, size_t limit) {
    size_t seen = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;  // continues the character before
        if (seen == limit) return std::string(s.substr(0, i));
        ++seen;
    }
    return std::string(s);
}

// A whole number with "," between groups of three digits: 1234567 gives 1,234,567.
inline std::string thousands(long long n) {
    std::string digits = std::to_string(n < 0 ? -static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n));
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<size_t>(at), ",");
    return n < 0 ? "-" + digits : digits;
}

// A count with its noun: counted(1, "entry", "entries") gives "1 entry", 1234 "1,234 entries".
inline std::string counted(long long n, std::string_view one, std::string_view many) {
    return thousands(n) + " " + std::string(n == 1 ? one : many);
}

// A LIKE pattern for `word` anywhere in a text, for use with ESCAPE '\\': the word's own
// % and _ match only themselves.
inline std::string like_containing(std::string_view word) {
    std::string out = "%";
    for (const char ch : word) {
        if (ch == '%' || ch == '_' || ch == '\\') out += '\\';
        out += ch;
    }
    return out + "%";
}

}  // namespace text
