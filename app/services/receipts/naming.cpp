// Archive naming: the safe-text rule, year and month folders, the file name built from a
// receipt's date, reference, amount and description, and the counter added on a clash.
#include <cwctype>
#include <locale.h>
#include <wctype.h>

#include "fy.h"
#include "money.h"
#include "services/receipts/internal.h"
#include "services/receipts/receipts.h"
#include "config/config.h"
#include "support/text.h"

namespace receipts {
namespace {

// Decodes the UTF-8 character at `i` and moves `i` past it. A broken sequence reads as
// one byte giving U+FFFD, which is never kept.
char32_t next_char(std::string_view s, size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    const int extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
    ++i;
    if (extra == 0) return b;
    if (extra < 0 || i + static_cast<size_t>(extra) > s.size()) return 0xFFFD;
    --i;
    char32_t c = b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        const auto n = static_cast<unsigned char>(s[i + k]);
        if ((n & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        c = (c << 6) | (n & 0x3F);
    }
    i += static_cast<size_t>(extra) + 1;
    return c;
}

// Letters and digits of any script, by the C library's Unicode tables.
bool letter_or_digit(char32_t c) {
    if (c < 0x80) return std::isalnum(static_cast<int>(c)) != 0;
    if (c == 0xFFFD) return false;
#ifdef _WIN32
    return c <= 0xFFFF && std::iswalnum(static_cast<wint_t>(c));
#else
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (utf8 == nullptr) return true;  // no tables: keep what is not ASCII punctuation
    return iswalnum_l(static_cast<wint_t>(c), utf8) != 0;
#endif
}

std::string two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

}  // namespace

std::string safe_text(std::string_view input, size_t limit) {
    std::string kept;
    for (size_t i = 0; i < input.size();) {
        const size_t start = i;
        const char32_t c = next_char(input, i);
        if (c == U' ' || c == U'-' || c == U'_' || c == U'&' || letter_or_digit(c))
            kept.append(input.substr(start, i - start));
    }
    auto trim_spaces = [](const std::string& s) {
        const size_t b = s.find_first_not_of(' ');
        if (b == std::string::npos) return std::string();
        return s.substr(b, s.find_last_not_of(' ') - b + 1);
    };
    return trim_spaces(text::first_chars(trim_spaces(kept), limit));
}

std::string year_folder(const fy::Date& date) { return "FY" + fy::fy_folder(fy::fy_of(date)); }

std::string month_folder(const fy::Date& date) { return two(date.m) + " " + fy::MONTH_NAME[date.m]; }

std::string archive_name(const fy::Date& date, std::string_view reference,
                         std::optional<int64_t> total_cents, std::string_view description,
                         std::string_view extension) {
    std::string ref = safe_text(reference, 12);
    std::erase(ref, ' ');
    if (ref.empty()) ref = "NOREF";
    const std::string amount =
        total_cents && *total_cents != 0 ? money::fmt(*total_cents < 0 ? -*total_cents : *total_cents) : "$0.00";
    return two(date.d) + two(date.m) + two(date.y % 100) + "_" + ref + "_" + amount + "_" +
           safe_text(description, 40) + text::lower(extension);
}

std::string free_name(const fs::path& folder, const std::string& name) {
    std::error_code ec;
    if (!fs::exists(folder / config::utf8_path(name), ec)) return name;
    const std::string ext = detail::extension_of(name);
    const std::string stem = name.substr(0, name.size() - ext.size());
    for (int n = 1;; ++n) {
        std::string candidate = stem + " (" + std::to_string(n) + ")" + ext;
        if (!fs::exists(folder / config::utf8_path(candidate), ec)) return candidate;
    }
}

fs::path archive_root() {
    return config::docs_available() ? config::receipts_root() : config::data_dir() / "receipts";
}

fs::path staging_dir() { return config::data_dir() / "staging"; }

}  // namespace receipts
