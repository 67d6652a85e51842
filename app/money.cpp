// Money at the program's edges: the amount reader, the formatter, the books' currency and
// the shared tax and business-share calculations, all on exact integer arithmetic.
#include "money.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

#include "db/db.h"
#include "support/blanks.h"
#include "support/errors.h"

namespace money {
namespace {

constexpr __int128 INT64_MAX_128 = std::numeric_limits<int64_t>::max();
// exact_decimal keeps at most 30 decimal places and saturates at 10^38.
constexpr int MAX_SCALE = 30;
constexpr int MAX_DECIMAL_DIGITS = 38;
// Whole-unit digits beyond this (after leading zeros) are absurd: the amount is unreadable.
constexpr int MAX_UNIT_DIGITS = 17;

struct SymbolEntry {
    const char* code;
    const char* symbol;
};
constexpr SymbolEntry SYMBOLS[] = {
    {"AUD", "$"},    {"USD", "$"},    {"CAD", "$"},    {"NZD", "$"},   {"SGD", "$"},
    {"HKD", "$"},    {"MXN", "$"},    {"GBP", "£"},    {"EUR", "€"},   {"JPY", "¥"},
    {"INR", "₹"},    {"ZAR", "R"},    {"CHF", "CHF "}, {"SEK", "kr "}, {"NOK", "kr "},
    {"DKK", "kr "},  {"PLN", "zł "},  {"CZK", "Kč "},  {"BRL", "R$ "},
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The dashes read as a minus: U+2212, U+2012, U+2013, U+2014 (all E2 xx xx in UTF-8).
bool dash_at(std::string_view s, size_t i) {
    if (i + 2 >= s.size() || static_cast<unsigned char>(s[i]) != 0xE2) return false;
    unsigned char b = s[i + 1], c = s[i + 2];
    return (b == 0x88 && c == 0x92) || (b == 0x80 && (c == 0x92 || c == 0x93 || c == 0x94));
}

// A digit, then "e" or "E", an optional sign, then a digit.
bool scientific(std::string_view s) {
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        if ((s[i] != 'e' && s[i] != 'E') || !is_digit(s[i - 1])) continue;
        size_t j = i + 1;
        if (s[j] == '+' || s[j] == '-') ++j;
        if (j < s.size() && is_digit(s[j])) return true;
    }
    return false;
}

// What the readers below make of a figure.
enum class Reading { Amount, NotAmount, TooLarge };

struct Read {
    int64_t cents = 0;
    Reading reading = Reading::NotAmount;
};

Read amount(int64_t cents) { return {cents, Reading::Amount}; }
Read not_amount() { return {0, Reading::NotAmount}; }
Read too_large() { return {0, Reading::TooLarge}; }

// Magnitude in cents of plain decimal text (digits, at most one "."), rounded half away
// from zero; not an amount when the text is not such a number, too large when it has more
// whole-unit digits than any figure could.
Read plain_cents(std::string_view s) {
    size_t i = 0, n = s.size();
    while (i < n && s[i] == '0') ++i;
    __int128 units = 0;
    int unit_digits = 0;
    bool any_digit = i > 0;
    bool too_many = false;
    for (; i < n && is_digit(s[i]); ++i, any_digit = true) {
        if (++unit_digits > MAX_UNIT_DIGITS) too_many = true;
        else units = units * 10 + (s[i] - '0');
    }
    int fraction[3] = {0, 0, 0};
    if (i < n && s[i] == '.') {
        ++i;
        for (int k = 0; i < n && is_digit(s[i]); ++i, ++k, any_digit = true)
            if (k < 3) fraction[k] = s[i] - '0';
    }
    if (i != n || !any_digit) return not_amount();
    if (too_many) return too_large();
    __int128 cents = units * 100 + fraction[0] * 10 + fraction[1] + (fraction[2] >= 5 ? 1 : 0);
    if (cents > INT64_MAX_128) return too_large();
    return amount(static_cast<int64_t>(cents));
}

Read with_sign(Read r, bool negative) {
    if (negative) r.cents = -r.cents;
    return r;
}

// Step 6 of the text reader: leaves digits, at most one "." and any sign or bracket.
// Works in place; returns the new length.
size_t normalise_separators(char* s, size_t n) {
    size_t last_dot = std::string_view::npos, last_comma = std::string_view::npos;
    int dots = 0, commas = 0;
    for (size_t i = 0; i < n; ++i) {
        if (s[i] == '.') ++dots, last_dot = i;
        if (s[i] == ',') ++commas, last_comma = i;
    }
    char drop = 0;           // the thousands separator, removed
    char decimal = 0;        // the decimal mark, turned into "."
    if (dots && commas) {
        bool comma_last = last_comma > last_dot;
        drop = comma_last ? '.' : ',';
        decimal = comma_last ? ',' : '.';
    } else if (commas) {
        size_t after = n - last_comma - 1;
        bool decimal_comma = commas == 1 && (after == 1 || after == 2) && is_digit(s[n - 1]) &&
                             is_digit(s[last_comma + 1]);
        if (decimal_comma) decimal = ',';
        else drop = ',';
    } else if (dots > 1) {
        drop = '.';
    }
    size_t out = 0;
    for (size_t i = 0; i < n; ++i) {
        if (s[i] == drop) continue;
        s[out++] = s[i] == decimal ? '.' : s[i];
    }
    return out;
}

// The text reader, steps 2 to 9, on trimmed text; `buffer` holds at least text.size() chars.
Read text_cents(std::string_view text, char* buffer) {
    // Step 1 (second half): dashes become "-".
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (dash_at(text, i)) {
            buffer[n++] = '-';
            i += 2;
        } else {
            buffer[n++] = text[i];
        }
    }
    std::string_view s(buffer, n);
    if (scientific(s)) return not_amount();
    bool negative = false;
    if (s.size() >= 2 && s.front() == '(' && s.back() == ')') {
        negative = true;
        s = s.substr(1, s.size() - 2);
    }
    if (!s.empty() && s.back() == '-') {
        negative = true;
        s.remove_suffix(1);
    }
    // Step 5, in place: `s` lies inside `buffer` at or after its start.
    size_t kept = 0;
    for (char c : s) {
        if (is_digit(c) || c == '.' || c == ',' || c == '-' || c == '(' || c == ')')
            buffer[kept++] = c;
    }
    kept = normalise_separators(buffer, kept);
    std::string_view rest(buffer, kept);
    if (rest.empty() || rest == "-" || rest == ".") return not_amount();
    if (rest.front() == '-') {
        negative = true;
        rest.remove_prefix(1);
    }
    return with_sign(plain_cents(rest), negative);
}

// Trimmed text through the text reader; blank text reads as an amount of 0.
Read read_text(std::string_view text) {
    text = blanks::trim_blanks(text);
    if (text.empty()) return amount(0);
    constexpr size_t SMALL = 128;
    if (text.size() <= SMALL) {
        char buffer[SMALL];
        return text_cents(text, buffer);
    }
    auto buffer = std::make_unique<char[]>(text.size());
    return text_cents(text, buffer.get());
}

Read read_double(double value) {
    if (std::isnan(value)) return not_amount();
    if (!std::isfinite(value)) return too_large();
    char text[400];  // the longest fixed form of a double is about 330 characters
    auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    if (ec != std::errc()) return too_large();
    std::string_view s(text, end - text);
    bool negative = !s.empty() && s.front() == '-';
    if (negative) s.remove_prefix(1);
    return with_sign(plain_cents(s), negative);
}

Read read_json(const json& value) {
    switch (value.type()) {
        case json::value_t::number_integer: {
            __int128 cents = static_cast<__int128>(value.get<int64_t>()) * 100;
            return cents > INT64_MAX_128 || cents < -INT64_MAX_128 ? too_large()
                                                                   : amount(static_cast<int64_t>(cents));
        }
        case json::value_t::number_unsigned: {
            __int128 cents = static_cast<__int128>(value.get<uint64_t>()) * 100;
            return cents > INT64_MAX_128 ? too_large() : amount(static_cast<int64_t>(cents));
        }
        case json::value_t::number_float:
            return read_double(value.get<double>());
        case json::value_t::string:
            return read_text(value.get_ref<const std::string&>());
        case json::value_t::null:
            return amount(0);
        default:  // booleans, arrays, objects, binary
            return not_amount();
    }
}

// 0 for anything that is not a readable amount that fits in cents.
int64_t lenient(Read r) { return r.reading == Reading::Amount ? r.cents : 0; }

[[noreturn]] void refuse_too_large(std::string_view field) {
    throw BadValue(std::string(field) +
                   " is too large: the books take figures up to 100,000,000,000.00 either way. "
                   "Enter a smaller figure; the books were not changed.");
}

std::optional<int64_t> checked(Read r, std::string_view field) {
    if (r.reading == Reading::Amount && within_range(r.cents)) return r.cents;
    if (r.reading == Reading::NotAmount)
        throw BadValue(std::string(field) +
                       " is not an amount. Write it as a plain number such as 12.50; the books were not changed.");
    refuse_too_large(field);
}

__int128 pow10(int exponent) {
    __int128 p = 1;
    while (exponent-- > 0) p *= 10;
    return p;
}

__int128 abs128(__int128 v) { return v < 0 ? -v : v; }

// round(a * b / c), half away from zero, for c > 0; when a * b would not fit, b and c lose
// their last digits together, and a result still too large saturates (only for absurd
// rates and percentages, far beyond any real one).
__int128 mul_div_round(__int128 a, __int128 b, __int128 c) {
    const __int128 limit = (static_cast<__int128>(1) << 125);
    const auto overflows = [&] { return b != 0 && abs128(a) > limit / abs128(b); };
    while (overflows() && c >= 10) {
        b /= 10;
        c /= 10;
    }
    if (overflows()) return ((a < 0) != (b < 0)) ? -limit : limit;
    return round_div(a * b, c);
}

int64_t clamp64(__int128 v) {
    if (v > INT64_MAX_128) return std::numeric_limits<int64_t>::max();
    if (v < -INT64_MAX_128 - 1) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

std::string upper_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace

__int128 round_div(__int128 numerator, __int128 denominator) {
    if (denominator == 0) return 0;
    __int128 q = numerator / denominator;
    __int128 r = numerator % denominator;
    if (r != 0 && abs128(r) >= abs128(denominator) - abs128(r)) {
        bool negative = (numerator < 0) != (denominator < 0);
        q += negative ? -1 : 1;
    }
    return q;
}

Decimal exact_decimal(double value) {
    if (!std::isfinite(value) || value == 0) return {};
    char text[64];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    if (ec != std::errc()) return {};
    // text: [-]D[.DDDD]e[+-]XX
    std::string_view s(text, end - text);
    bool negative = s.front() == '-';
    if (negative) s.remove_prefix(1);
    size_t e_at = s.find('e');
    __int128 digits = 0;
    int fraction_digits = 0;
    bool after_point = false;
    for (size_t i = 0; i < e_at; ++i) {
        if (s[i] == '.') {
            after_point = true;
            continue;
        }
        digits = digits * 10 + (s[i] - '0');
        if (after_point) ++fraction_digits;
    }
    int exponent = 0;
    std::from_chars(s.data() + e_at + 1 + (s[e_at + 1] == '+'), s.data() + s.size(), exponent);
    int scale = fraction_digits - exponent;
    if (scale < 0) {
        // The value is digits x 10^-scale; it has (fraction_digits + exponent + 1) digits.
        if (exponent + 1 > MAX_DECIMAL_DIGITS) digits = pow10(MAX_DECIMAL_DIGITS);
        else digits *= pow10(-scale);
        scale = 0;
    } else if (scale > MAX_SCALE + 18) {
        return {};  // 17 digits or fewer, all beyond the 48th decimal place: rounds to 0
    } else if (scale > MAX_SCALE) {
        digits = round_div(digits, pow10(scale - MAX_SCALE));
        scale = MAX_SCALE;
    }
    return {negative ? -digits : digits, scale};
}

int64_t to_cents(std::string_view text) { return lenient(read_text(text)); }

int64_t to_cents(const char* text) { return text ? to_cents(std::string_view(text)) : 0; }

int64_t to_cents(const std::string& text) { return to_cents(std::string_view(text)); }

int64_t cents_from_double(double value) { return lenient(read_double(value)); }

int64_t to_cents(const Decimal& value) {
    if (value.scale < 0 || value.scale > MAX_DECIMAL_DIGITS) return 0;
    if (abs128(value.units) > pow10(MAX_DECIMAL_DIGITS - 2)) return 0;
    __int128 cents = round_div(value.units * 100, pow10(value.scale));
    if (abs128(cents) > INT64_MAX_128) return 0;
    return static_cast<int64_t>(cents);
}

int64_t to_cents(const json& value) { return lenient(read_json(value)); }

std::optional<int64_t> checked_cents(const json& value, std::string_view field) {
    if (value.is_null()) return std::nullopt;
    if (value.is_string()) return checked_cents(std::string_view(value.get_ref<const std::string&>()), field);
    return checked(read_json(value), field);
}

int64_t require_range(int64_t cents, std::string_view field) {
    if (!within_range(cents)) refuse_too_large(field);
    return cents;
}

int64_t clamp_total(__int128 total) { return clamp64(total); }

std::optional<int64_t> checked_cents(std::string_view text, std::string_view field) {
    if (blanks::trim_blanks(text).empty()) return std::nullopt;
    return checked(read_text(text), field);
}

double to_dollars(std::optional<int64_t> cents) {
    return cents ? static_cast<double>(*cents) / 100.0 : 0.0;
}

std::string home_currency() {
    try {
        json value = db::setting("currency", "AUD");
        if (!value.is_string()) return "AUD";
        std::string code = upper_ascii(blanks::trim_blanks(value.get_ref<const std::string&>()));
        return code.empty() ? "AUD" : code;
    } catch (...) {
        return "AUD";
    }
}

std::string symbol_for(std::string_view code) {
    std::string upper = upper_ascii(blanks::trim_blanks(code));
    for (const auto& entry : SYMBOLS)
        if (upper == entry.code) return entry.symbol;
    return upper + " ";
}

std::string symbol() {
    try {
        return symbol_for(home_currency());
    } catch (...) {
        return "$";
    }
}

std::string fmt(std::optional<int64_t> cents, std::optional<std::string> symbol_override) {
    int64_t value = cents.value_or(0);
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    uint64_t units = magnitude / 100;
    unsigned hundredths = static_cast<unsigned>(magnitude % 100);

    char digits[32];
    auto [digits_end, ec] = std::to_chars(digits, digits + sizeof digits, units);
    size_t count = static_cast<size_t>(digits_end - digits);

    std::string out;
    std::string sym = symbol_override ? std::move(*symbol_override) : symbol();
    out.reserve(sym.size() + count + count / 3 + 5);
    if (value < 0) out += '-';
    out += sym;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0 && (count - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    out += '.';
    out += static_cast<char>('0' + hundredths / 10);
    out += static_cast<char>('0' + hundredths % 10);
    return out;
}

int64_t tax_from_inclusive(int64_t cents, std::optional<double> rate_pct) {
    if (!rate_pct || !(*rate_pct > 0)) return 0;
    Decimal rate = exact_decimal(*rate_pct);
    if (rate.units <= 0) return 0;
    // |amount| * rate / (100 + rate), with rate = units / 10^scale.
    __int128 magnitude = abs128(static_cast<__int128>(cents));
    __int128 tax = mul_div_round(magnitude, rate.units, 100 * pow10(rate.scale) + rate.units);
    return clamp64(cents < 0 ? -tax : tax);
}

int64_t apportion(int64_t cents, double pct) {
    if (pct >= 100) return cents;
    Decimal share = exact_decimal(pct);
    return clamp64(mul_div_round(cents, share.units, 100 * pow10(share.scale)));
}

}  // namespace money
