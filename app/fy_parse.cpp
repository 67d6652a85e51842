// Reading dates from text in the shapes that files and services send: sixteen day, month
// and year layouts, a trailing time of day, and ISO 8601 dates and date-times. Hand-written
// scanners (no regular expressions): importers call parse_date once per row.
#include <ctime>
#include <string>

#include "fy.h"
#include "support/blanks.h"

namespace fy {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Reads `min` to `max` digits at s[i] (as many as there are, up to `max`).
bool read_digits(std::string_view s, size_t& i, int min, int max, int& value) {
    int count = 0;
    value = 0;
    while (count < max && i < s.size() && is_digit(s[i])) value = value * 10 + (s[i++] - '0'), ++count;
    return count >= min;
}

// Skips one or more blanks; false when there is none.
bool skip_blanks(std::string_view s, size_t& i) {
    size_t start = i;
    while (size_t n = blanks::blank_at(s.substr(i))) i += n;
    return i > start;
}

bool matches_word(std::string_view s, size_t i, std::string_view word) {
    if (s.size() - i < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k)
        if (lower(s[i + k]) != lower(word[k])) return false;
    return true;
}

// An English month name at s[i], in any case: the first three letters, or the whole name.
int read_month_name(std::string_view s, size_t& i, bool full) {
    for (int m = 1; m <= 12; ++m) {
        std::string_view name = MONTH_NAME[m];
        if (!full) name = name.substr(0, 3);
        if (matches_word(s, i, name)) {
            i += name.size();
            return m;
        }
    }
    return 0;
}

// The day, month and year layouts. Letters: Y four-digit year, y two-digit year, m month
// (one or two digits), d day (one or two digits), b abbreviated month name, B full month
// name, H hours, M minutes, S seconds; a space stands for one or more blanks; any other
// character stands for itself. `cut` is step 6's length.
struct Layout {
    const char* pattern;
    size_t cut;
};
constexpr Layout LAYOUTS[] = {
    {"Y-m-d", 16},       {"Y-m-d H:M:S", 25}, {"d/m/Y", 16},  {"d/m/y", 16},
    {"d-m-Y", 16},       {"Y/m/d", 16},       {"Y/m/d H:M:S", 25}, {"d b Y", 16},
    {"d B Y", 16},       {"d.m.Y", 16},       {"d.m.y", 16},  {"b d, Y", 17},
    {"B d, Y", 17},      {"d b y", 16},       {"d-b-Y", 16},  {"d-b-y", 16},
};

int century(int two_digit_year) {
    return two_digit_year >= 69 ? 1900 + two_digit_year : 2000 + two_digit_year;
}

// The date when the whole of `s` has the layout `pattern` and names a real day.
std::optional<Date> match_layout(std::string_view s, const char* pattern) {
    int y = 0, m = 0, d = 0, value = 0;
    size_t i = 0;
    for (const char* p = pattern; *p; ++p) {
        switch (*p) {
            case 'Y': if (!read_digits(s, i, 4, 4, y)) return std::nullopt; break;
            case 'y': if (!read_digits(s, i, 2, 2, y)) return std::nullopt; y = century(y); break;
            case 'm': if (!read_digits(s, i, 1, 2, m)) return std::nullopt; break;
            case 'd': if (!read_digits(s, i, 1, 2, d)) return std::nullopt; break;
            case 'b': if (!(m = read_month_name(s, i, false))) return std::nullopt; break;
            case 'B': if (!(m = read_month_name(s, i, true))) return std::nullopt; break;
            case 'H': if (!read_digits(s, i, 1, 2, value) || value > 23) return std::nullopt; break;
            case 'M': if (!read_digits(s, i, 1, 2, value) || value > 59) return std::nullopt; break;
            case 'S': if (!read_digits(s, i, 1, 2, value) || value > 61) return std::nullopt; break;
            case ' ': if (!skip_blanks(s, i)) return std::nullopt; break;
            default:
                if (i >= s.size() || s[i] != *p) return std::nullopt;
                ++i;
        }
    }
    if (i != s.size() || !Date::valid(y, m, d)) return std::nullopt;
    return Date{y, m, d};
}

std::optional<Date> match_any_layout(std::string_view s) {
    for (const Layout& layout : LAYOUTS)
        if (auto date = match_layout(s, layout.pattern)) return date;
    return std::nullopt;
}

// The first `count` characters (code points, not bytes) of `s`.
std::string_view first_chars(std::string_view s, size_t count) {
    size_t i = 0;
    for (size_t seen = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;  // continuation byte
        if (seen++ == count) break;
    }
    return s.substr(0, i);
}

bool is_date_separator(char c) { return c == '/' || c == '.' || c == '-'; }

// Step 3: a day-month-year date followed by blanks or "T" and hours:minutes; the length of
// the date part, or 0.
size_t day_first_date_before_time(std::string_view s) {
    size_t i = 0;
    int ignored = 0;
    if (!read_digits(s, i, 1, 2, ignored) || i >= s.size() || !is_date_separator(s[i++])) return 0;
    if (!read_digits(s, i, 1, 2, ignored) || i >= s.size() || !is_date_separator(s[i++])) return 0;
    if (!read_digits(s, i, 2, 4, ignored)) return 0;
    size_t date_end = i;
    while (i < s.size()) {  // one or more blanks or "T"
        if (s[i] == 'T') ++i;
        else if (size_t n = blanks::blank_at(s.substr(i))) i += n;
        else break;
    }
    if (i == date_end) return 0;
    if (!read_digits(s, i, 1, 2, ignored) || i >= s.size() || s[i++] != ':') return 0;
    if (!read_digits(s, i, 2, 2, ignored)) return 0;
    return date_end;
}

// Whether s[i] begins a blank, "T" or comma; `length` is its length in bytes.
bool is_time_separator(std::string_view s, size_t i, size_t& length) {
    length = (s[i] == 'T' || s[i] == ',') ? 1 : blanks::blank_at(s.substr(i));
    return length > 0;
}

// Whether s[i..] is exactly a time of day: hours:minutes[:seconds[.fraction]] [am/pm].
bool time_to_end(std::string_view s, size_t i) {
    int ignored = 0;
    if (!read_digits(s, i, 1, 2, ignored) || i >= s.size() || s[i++] != ':') return false;
    if (!read_digits(s, i, 2, 2, ignored)) return false;
    if (i < s.size() && s[i] == ':') {
        ++i;
        if (!read_digits(s, i, 2, 2, ignored)) return false;
        if (i < s.size() && s[i] == '.') {
            ++i;
            if (!read_digits(s, i, 1, 1, ignored)) return false;
            while (i < s.size() && is_digit(s[i])) ++i;
        }
    }
    skip_blanks(s, i);
    if (i < s.size() && (lower(s[i]) == 'a' || lower(s[i]) == 'p')) {
        ++i;
        if (i < s.size() && s[i] == '.') ++i;
        if (i >= s.size() || lower(s[i]) != 'm') return false;
        ++i;
        if (i < s.size() && s[i] == '.') ++i;
    }
    return i == s.size();
}

// Step 4: the text without a trailing time of day (blanks, "T" or commas, then the time).
std::string_view without_time(std::string_view s) {
    size_t length = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (!is_time_separator(s, i, length)) continue;
        size_t start = i;
        size_t j = i + length;
        while (j < s.size() && is_time_separator(s, j, length)) j += length;
        if (time_to_end(s, j)) return s.substr(0, start);
        i = j - 1;  // the next run of separators starts after this one
    }
    return s;
}

// An ISO 8601 date or date-time. `seconds` is the time of day; `offset` in seconds east of
// UTC when the text carries one ("Z" is +00:00).
struct IsoMoment {
    Date date;
    bool has_time = false;
    int seconds = 0;
    bool has_offset = false;
    int offset = 0;
};

// Hours, minutes and seconds in the extended (10:22:05) or basic (102205) form;
// minutes and seconds are optional. Advances i.
bool read_clock(std::string_view s, size_t& i, int& h, int& m, int& sec, bool allow_fraction) {
    m = sec = 0;
    if (!read_digits(s, i, 2, 2, h) || h > 23) return false;
    bool extended = i < s.size() && s[i] == ':';
    auto next_part = [&](int& part, int most) {
        size_t at = i + (extended ? 1 : 0);
        if (extended ? (i < s.size() && s[i] == ':') : (i < s.size() && is_digit(s[i]))) {
            if (!read_digits(s, at, 2, 2, part) || part > most) return false;
            i = at;
            return true;
        }
        return true;
    };
    size_t before = i;
    if (!next_part(m, 59)) return false;
    if (i != before) {
        size_t before_seconds = i;
        if (!next_part(sec, 59)) return false;
        if (i != before_seconds && allow_fraction && i < s.size() && (s[i] == '.' || s[i] == ',')) {
            int ignored = 0;
            ++i;
            if (!read_digits(s, i, 1, 1, ignored)) return false;
            while (i < s.size() && is_digit(s[i])) ++i;
        }
    }
    return true;
}

std::optional<IsoMoment> read_iso(std::string_view s) {
    IsoMoment moment;
    size_t i = 0;
    int y = 0, mo = 0, d = 0;
    if (!read_digits(s, i, 4, 4, y)) return std::nullopt;
    bool extended = i < s.size() && s[i] == '-';
    if (extended) ++i;
    if (!read_digits(s, i, 2, 2, mo)) return std::nullopt;
    if (extended && (i >= s.size() || s[i++] != '-')) return std::nullopt;
    if (!read_digits(s, i, 2, 2, d) || !Date::valid(y, mo, d)) return std::nullopt;
    moment.date = {y, mo, d};
    if (i == s.size()) return moment;
    if (s[i] != 'T' && s[i] != 't' && s[i] != ' ') return std::nullopt;
    ++i;
    int h = 0, m = 0, sec = 0;
    if (!read_clock(s, i, h, m, sec, true)) return std::nullopt;
    moment.has_time = true;
    moment.seconds = h * 3600 + m * 60 + sec;
    if (i == s.size()) return moment;
    if (s[i] == 'Z' && i + 1 == s.size()) {
        moment.has_offset = true;
        return moment;
    }
    if (s[i] != '+' && s[i] != '-') return std::nullopt;
    int sign = s[i++] == '-' ? -1 : 1;
    int oh = 0, om = 0, os = 0;
    if (!read_clock(s, i, oh, om, os, true) || i != s.size()) return std::nullopt;
    moment.has_offset = true;
    moment.offset = sign * (oh * 3600 + om * 60 + os);
    return moment;
}

// Steps 3 to 7 of parse_date on trimmed text.
std::optional<Date> parse_trimmed(std::string_view text) {
    if (size_t date_length = day_first_date_before_time(text)) text = text.substr(0, date_length);
    std::string_view short_form = without_time(text);
    if (auto date = match_any_layout(short_form)) return date;
    if (short_form.size() != text.size())
        if (auto date = match_any_layout(text)) return date;
    for (const Layout& layout : LAYOUTS) {
        std::string_view cut = first_chars(text, layout.cut);
        if (cut.size() == text.size()) continue;  // the whole text: step 5 tried it
        if (auto date = match_layout(cut, layout.pattern)) return date;
    }
    if (auto moment = read_iso(text)) return moment->date;
    return std::nullopt;
}

}  // namespace

// Step 2's "Z" to "+00:00" is not written out: the ISO reader takes a final "Z" as that
// offset, and no other step can match text that ends in either.
std::optional<Date> parse_date(std::string_view text) {
    text = blanks::trim_blanks(text);
    if (text.empty()) return std::nullopt;
    auto date = parse_trimmed(text);
    if (date && !within_range(*date)) return std::nullopt;
    return date;
}

std::optional<std::string> out_of_range(std::string_view field, const json& value) {
    if (!value.is_string()) return std::nullopt;
    const std::string_view text = blanks::trim_blanks(value.get_ref<const std::string&>());
    if (text.empty()) return std::nullopt;
    const auto date = parse_trimmed(text);
    if (!date || within_range(*date)) return std::nullopt;
    return std::string(field) + " " + date->iso() +
           " is outside the dates the books take (1 January 1900 to 31 December 2200). Check the year; the "
           "books were not changed.";
}

std::optional<Date> parse_date(const char* text) {
    return text ? parse_date(std::string_view(text)) : std::nullopt;
}

std::optional<Date> parse_date(const std::string& text) { return parse_date(std::string_view(text)); }

std::optional<Date> parse_date(const json& value) {
    if (!value.is_string()) return std::nullopt;
    return parse_date(std::string_view(value.get_ref<const std::string&>()));
}

std::optional<Date> local_date(std::string_view text) {
    std::string_view trimmed = blanks::trim_blanks(text);
    if (trimmed.size() > 10) {
        auto moment = read_iso(trimmed);
        if (moment && moment->has_time) {
            if (!within_range(moment->date)) return std::nullopt;
            if (!moment->has_offset) return moment->date;
            std::time_t instant = static_cast<std::time_t>(moment->date.days()) * 86400 +
                                  moment->seconds - moment->offset;
            std::tm local{};
            if (localtime_r(&instant, &local)) {
                const Date date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
                return within_range(date) ? std::optional<Date>(date) : std::nullopt;
            }
        }
    }
    return parse_date(trimmed);
}

}  // namespace fy
