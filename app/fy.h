// Financial years and dates: the start month and its cache, year labels ("2025-26" or
// "2025"), bounds, quarters, month keys, progress through a year, reading dates in the
// shapes that files and services send, and the setting-dependent words (tax name,
// distance unit, year start and end). Nothing here hard-codes a start month.
// Safe from any thread; the cached start month is one atomic value.
#pragma once
#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json.h"

namespace fy {

inline constexpr int DEFAULT_START_MONTH = 7;
inline constexpr const char* MONTH_NAME[13] = {"",        "January",  "February", "March",
                                               "April",   "May",      "June",     "July",
                                               "August",  "September", "October", "November",
                                               "December"};

// A calendar date.
struct Date {
    int y = 1970, m = 1, d = 1;
    auto operator<=>(const Date&) const = default;
    std::string iso() const;                        // YYYY-MM-DD
    int64_t days() const;                           // days since 1970-01-01
    static Date from_days(int64_t days);
    static std::optional<Date> from_iso(std::string_view text);  // strict YYYY-MM-DD
    static bool valid(int y, int m, int d);
};
int days_in_month(int y, int m);
Date today();  // the computer's local date

int start_month();
void forget_start_month();
// The twelve months in business-year order. Here and in fy_label a start of 0 (or any
// number outside 1 to 12) means start_month().
std::array<int, 12> month_order(int start = 0);

// Every function below that takes a label throws BadValue("That is not a financial year.")
// when the label does not begin with a year number.
std::string fy_label(int start_year, int start = 0);
std::string fy_of(const Date& date);
int fy_start_year(std::string_view label);
std::pair<Date, Date> fy_bounds(std::string_view label);
std::string fy_folder(std::string_view label);
std::string prior_fy(std::string_view label);
std::string next_fy(std::string_view label);
int quarter_of(const Date& date);
// Throws std::out_of_range when the quarter is not 1 to 4.
std::pair<Date, Date> quarter_bounds(std::string_view label, int quarter);
std::string current_fy(std::optional<Date> on = std::nullopt);
std::vector<std::string> fy_month_keys(std::string_view label);
double fy_progress(std::string_view label, std::optional<Date> on = std::nullopt);

// The year an endpoint works on when a call names none: `given` when it is a
// non-empty label; otherwise the current year, unless the setting `active_fy` holds a
// later one (a floor set by a fresh start, never a pin).
std::string default_year(const std::optional<std::string>& given = std::nullopt);

// The days the books take from outside: 1 January 1900 to 31 December 2200. parse_date
// and local_date read a day beyond them as not a date.
inline constexpr Date FIRST_DAY{1900, 1, 1};
inline constexpr Date LAST_DAY{2200, 12, 31};
inline bool within_range(const Date& date) { return date >= FIRST_DAY && date <= LAST_DAY; }
// For a value that reads as a day outside that span, the sentence refusing it, naming
// `field` ("Date"); nullopt for anything else (a day within it, or no date at all).
std::optional<std::string> out_of_range(std::string_view field, const json& value);

// Reads a date from text in any of the accepted shapes; nullopt when it cannot be read or
// lies outside the span above.
std::optional<Date> parse_date(std::string_view text);
// The same for C strings and strings (a call with text is otherwise ambiguous between the
// string_view and the JSON forms); a null pointer gives nullopt.
std::optional<Date> parse_date(const char* text);
std::optional<Date> parse_date(const std::string& text);
// The same for a JSON value (null or a string; anything else gives nullopt).
std::optional<Date> parse_date(const json& value);
// The calendar date where the person is, of a moment that may carry an offset.
std::optional<Date> local_date(std::string_view text);

// Setting-dependent words.
std::string tax_name(bool title = false);
bool miles();  // the distance unit setting says miles
std::string distance_word(bool plural = true);
std::string distance_short();
std::string year_start(std::optional<std::string> label = std::nullopt);  // "1 July"
std::string year_end(std::optional<std::string> label = std::nullopt);    // "30 June"
Date year_start_date(std::optional<std::string> label = std::nullopt);
Date year_end_date(std::optional<std::string> label = std::nullopt);

}  // namespace fy
