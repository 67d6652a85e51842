// Financial years: calendar arithmetic, the cached start month, year labels, bounds,
// quarters, month keys, progress and the setting-dependent words. Reading dates from
// text is in fy_parse.cpp.
#include "fy.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <stdexcept>

#include "db/db.h"
#include "support/blanks.h"
#include "support/errors.h"

namespace fy {
namespace {

// The start-month cache: generation * 16 + month, month 0 meaning empty. Forgetting bumps
// the generation, so a reader that read the setting before a change cannot store the old
// month over the emptied cache.
std::atomic<uint64_t> start_cache{0};

// The message fy_start_year throws when a label has no leading year.
constexpr const char* NOT_A_YEAR = "That is not a financial year.";

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // Counts from March so the leap day falls at the end of the year. Example: 1970-01-01 becomes
    // year 1969, era 4, yoe 369, doy 306, doe 135080; 584388 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Floors the division for negative years, so each era covers 400 whole years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

Date civil_from_days(int64_t z) {
    // Shifts day 0 to 0000-03-01, the start of era 0, so the inverse steps of days_from_civil
    // apply.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the following calendar year, because the computed year starts
    // in March.
    return {static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

// A setting read as a whole number, as Python's int() reads it: integers as they are,
// floating-point numbers cut to their whole part, text of an optional sign and digits.
std::optional<long long> whole_number(const json& value) {
    if (value.is_number_integer()) {
        // An unsigned value above the long long maximum cannot be held and counts as no number.
        if (value.is_number_unsigned() &&
            value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<long long>::max()))
            return std::nullopt;
        return value.get<long long>();
    }
    if (value.is_number_float()) {
        double d = value.get<double>();
        // Values above 1e15 in size, infinities and NaN are refused; others truncate toward zero,
        // so 4.9 gives 4 and -4.9 gives -4.
        if (!std::isfinite(d) || std::fabs(d) > 1e15) return std::nullopt;
        return static_cast<long long>(std::trunc(d));
    }
    if (!value.is_string()) return std::nullopt;
    std::string_view text = blanks::trim_blanks(value.get_ref<const std::string&>());
    // A leading '+' is dropped, but "+-5" is refused, since from_chars would otherwise read it as
    // -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    long long n = 0;
    // The whole trimmed text must be the number: "12" passes, while "12a" and "" fail.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

// Any start outside 1 to 12, such as 0, falls back to the stored setting.
int month_or_setting(int start) { return start >= 1 && start <= 12 ? start : start_month(); }

// Months before the start month fall in the next calendar year. Example: start 7 and start year
// 2023 put month 3 in 2024.
int year_of_month(int start_year, int month, int start) {
    return month >= start ? start_year : start_year + 1;
}

// A setting that is missing, not text, or unreadable gives an empty string.
std::string setting_text(std::string_view key) {
    try {
        json value = db::setting(key, nullptr);
        if (value.is_string()) return std::string(blanks::trim_blanks(value.get_ref<const std::string&>()));
    } catch (...) {
    }
    return {};
}

// Plain ASCII tests, so the result does not depend on the locale.
bool ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool ascii_lower(char c) { return c >= 'a' && c <= 'z'; }

std::string day_and_month(const Date& date) {
    return std::to_string(date.d) + " " + MONTH_NAME[date.m];
}

std::string label_or_current(const std::optional<std::string>& label) {
    return label ? *label : current_fy();
}

}  // namespace

// ---- Dates ----

std::string Date::iso() const {
    // Out-of-range parts go through snprintf; the fast path below keeps only the last four digits
    // of the year and the last two of the month and day.
    if (y < 0 || y > 9999 || m < 0 || m > 99 || d < 0 || d > 99) {
        char text[40];
        int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
        return std::string(text, n > 0 ? static_cast<size_t>(n) : 0);
    }
    // Example: 2024-07-05 yields the digits of 2, 20, 202 and 2024 taken mod 10, i.e. "2024", then
    // "07" and "05".
    const auto digit = [](int v) { return static_cast<char>('0' + v % 10); };
    const char text[10] = {digit(y / 1000), digit(y / 100), digit(y / 10), digit(y), '-',
                           digit(m / 10),   digit(m),       '-',           digit(d / 10),
                           digit(d)};
    return std::string(text, 10);
}

int64_t Date::days() const { return days_from_civil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)); }

Date Date::from_days(int64_t days) { return civil_from_days(days); }

std::optional<Date> Date::from_iso(std::string_view text) {
    // Needs exactly ten characters with dashes at offsets 4 and 7 and digits everywhere else; the
    // date is then checked, so "2024-02-30" is refused.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    int value[3] = {0, 0, 0};
    constexpr int starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
    for (int part = 0; part < 3; ++part) {
        for (int k = 0; k < lengths[part]; ++k) {
            char c = text[starts[part] + k];
            if (c < '0' || c > '9') return std::nullopt;
            value[part] = value[part] * 10 + (c - '0');
        }
    }
    if (!valid(value[0], value[1], value[2])) return std::nullopt;
    return Date{value[0], value[1], value[2]};
}

bool Date::valid(int y, int m, int d) {
    return y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= days_in_month(y, m);
}

int days_in_month(int y, int m) {
    static constexpr int DAYS[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12) return 0;
    // Gregorian leap years: 2000 gets 29 days, 1900 gets 28.
    if (m == 2 && y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)) return 29;
    return DAYS[m];
}

Date today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // The POSIX localtime_r gives the local calendar day rather than UTC.
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// ---- The start month ----

int start_month() {
    uint64_t state = start_cache.load(std::memory_order_acquire);
    // The low four bits hold the month; zero there means the cache is empty.
    if (int cached = static_cast<int>(state % 16)) return cached;
    int month = DEFAULT_START_MONTH;
    try {
        auto n = whole_number(db::setting("fy_start_month", DEFAULT_START_MONTH));
        if (!n) return DEFAULT_START_MONTH;  // not a number: not cached
        // A whole number outside 1 to 12, such as 13, keeps the default month, and that default is
        // cached.
        if (*n >= 1 && *n <= 12) month = static_cast<int>(*n);
    } catch (...) {
        return DEFAULT_START_MONTH;  // the books cannot be read: not cached
    }
    // Stored only when nothing forgot the cache while the setting was being read.
    start_cache.compare_exchange_strong(state, state + static_cast<uint64_t>(month),
                                        std::memory_order_acq_rel);
    return month;
}

void forget_start_month() {
    uint64_t state = start_cache.load(std::memory_order_relaxed);
    // (state | 15) + 1 clears the month and raises the generation: 0x23 (generation 2, month 3)
    // becomes 0x30. The loop retries because a failed exchange reloads state.
    while (!start_cache.compare_exchange_weak(state, (state | 15) + 1, std::memory_order_acq_rel)) {
    }
}

std::array<int, 12> month_order(int start) {
    int s = month_or_setting(start);
    std::array<int, 12> order{};
    // Example: start 7 gives 7, 8, …, 12, 1, …, 6.
    for (int i = 0; i < 12; ++i) order[i] = (s - 1 + i) % 12 + 1;
    return order;
}

// ---- Labels and bounds ----

std::string fy_label(int start_year, int start) {
    // A January start names a year by itself, as in "2024"; any other start gives "2024-25".
    if (month_or_setting(start) == 1) return std::to_string(start_year);
    // The two-digit suffix stays in 0 to 99 even for negative years, and 1999 gives "1999-00".
    int next = ((start_year + 1) % 100 + 100) % 100;
    std::string label = std::to_string(start_year);
    label += '-';
    label += static_cast<char>('0' + next / 10);
    label += static_cast<char>('0' + next % 10);
    return label;
}

std::string fy_of(const Date& date) {
    int m = start_month();
    // Example: with start 7, 2024-03-15 lies in the year that began in 2023, so the label is
    // "2023-24".
    return fy_label(date.m >= m ? date.y : date.y - 1, m);
}

int fy_start_year(std::string_view label) {
    std::string_view text = blanks::trim_blanks(label);
    // Only the part before the first dash counts, so "2023-24" and "2023" both give 2023.
    text = text.substr(0, text.find('-'));
    int year = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), year);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        throw BadValue(NOT_A_YEAR);
    return year;
}

std::pair<Date, Date> fy_bounds(std::string_view label) {
    int y = fy_start_year(label);
    int m = start_month();
    Date first{y, m, 1};
    // With a January start the year is the calendar year.
    if (m == 1) return {first, Date{y, 12, 31}};
    // The bounds follow the current setting, not the label's form. Example: start 7 and "2023-24"
    // give 2023-07-01 to 2024-06-30.
    return {first, Date{y + 1, m - 1, days_in_month(y + 1, m - 1)}};
}

std::string fy_folder(std::string_view label) {
    int y = fy_start_year(label);
    if (start_month() == 1) return std::to_string(y);
    // Both years are written in full, as in "2023-2024".
    return std::to_string(y) + "-" + std::to_string(y + 1);
}

// The neighbouring labels are rebuilt in the form the current setting gives.
std::string prior_fy(std::string_view label) { return fy_label(fy_start_year(label) - 1); }

std::string next_fy(std::string_view label) { return fy_label(fy_start_year(label) + 1); }

int quarter_of(const Date& date) {
    int m = start_month();
    // Counts months from the start month, kept non-negative. Example: start 7 and month 2 give ((2
    // - 7) % 12 + 12) % 12 = 7, 7 / 3 = 2, quarter 3.
    return ((date.m - m) % 12 + 12) % 12 / 3 + 1;
}

std::pair<Date, Date> quarter_bounds(std::string_view label, int quarter) {
    if (quarter < 1 || quarter > 4)
        throw std::out_of_range("quarter_bounds: the quarter must be 1 to 4");
    int y = fy_start_year(label);
    int m = start_month();
    auto order = month_order(m);
    // The first and third months of the quarter in financial order. Example: start 7 and quarter 3
    // give January and March of the start year plus one.
    int first = order[(quarter - 1) * 3], last = order[(quarter - 1) * 3 + 2];
    int first_year = year_of_month(y, first, m), last_year = year_of_month(y, last, m);
    return {Date{first_year, first, 1}, Date{last_year, last, days_in_month(last_year, last)}};
}

std::string current_fy(std::optional<Date> on) { return fy_of(on ? *on : today()); }

std::string default_year(const std::optional<std::string>& given) {
    // A given non-empty label is returned unchanged; otherwise the current year is raised to the
    // active_fy setting when that is later, and any failure to read the setting is ignored.
    if (given && !given->empty()) return *given;
    std::string year = current_fy();
    try {
        const json floor = db::setting("active_fy");
        // Labels compare as text, which orders them by their start year.
        if (floor.is_string() && !floor.get<std::string>().empty() && floor.get<std::string>() > year)
            year = floor.get<std::string>();
    } catch (...) {
    }
    return year;
}

std::vector<std::string> fy_month_keys(std::string_view label) {
    int y = fy_start_year(label);
    int m = start_month();
    std::vector<std::string> keys;
    keys.reserve(12);
    // Twelve "YYYY-MM" keys in financial order. Example: start 7 and "2023-24" run from "2023-07"
    // to "2024-06".
    for (int month : month_order(m)) keys.push_back(Date{year_of_month(y, month, m), month, 1}.iso().substr(0, 7));
    return keys;
}

double fy_progress(std::string_view label, std::optional<Date> on) {
    Date day = on ? *on : today();
    auto [first, last] = fy_bounds(label);
    // Days on or before the first give 0, days on or after the last give 1.
    if (day <= first) return 0.0;
    if (day >= last) return 1.0;
    // Measured over last minus first days. Example: for calendar year 2023 the span is 364 days,
    // so 2023-07-02, 182 days in, gives 0.5.
    return static_cast<double>(day.days() - first.days()) / static_cast<double>(last.days() - first.days());
}

// ---- Words ----

std::string tax_name(bool title) {
    // An empty or unreadable setting falls back to "sales tax", so name is never empty below.
    std::string name = setting_text("tax_name");
    if (name.empty()) name = "sales tax";
    bool has_upper = false, has_lower = false;
    for (char c : name) {
        has_upper = has_upper || ascii_upper(c);
        has_lower = has_lower || ascii_lower(c);
    }
    // Only the first character's case is changed otherwise: "gst" with title becomes "Gst", and
    // "Sales tax" without title becomes "sales tax".
    if (has_upper && !has_lower) return name;  // GST, VAT: written as they are
    char& first = name.front();
    if (title && ascii_lower(first)) first = static_cast<char>(first - 'a' + 'A');
    if (!title && ascii_upper(first)) first = static_cast<char>(first - 'A' + 'a');
    return name;
}

bool miles() {
    std::string unit = setting_text("distance_unit");
    // The unit is compared in lower case; anything other than "mi" or "miles", empty included,
    // means kilometres.
    for (char& c : unit)
        if (ascii_upper(c)) c = static_cast<char>(c - 'A' + 'a');
    return unit == "mi" || unit == "miles";
}

std::string distance_word(bool plural) {
    if (miles()) return plural ? "miles" : "mile";
    return plural ? "kilometres" : "kilometre";
}

std::string distance_short() { return miles() ? "mi" : "km"; }

std::string year_start(std::optional<std::string> label) {
    // With no label given, the current financial year is used; the result is the day number and
    // month name of its first day.
    return day_and_month(fy_bounds(label_or_current(label)).first);
}

std::string year_end(std::optional<std::string> label) {
    return day_and_month(fy_bounds(label_or_current(label)).second);
}

Date year_start_date(std::optional<std::string> label) {
    return fy_bounds(label_or_current(label)).first;
}

Date year_end_date(std::optional<std::string> label) {
    return fy_bounds(label_or_current(label)).second;
}

}  // namespace fy
