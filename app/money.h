// Money at the program's edges: reading amounts as people and spreadsheets write them
// into integer cents, formatting cents for display, the books' currency, and the three
// shared calculations (tax inside a tax-inclusive amount, ex-tax, business share).
// All rounding is to whole cents, half away from zero, on exact integer arithmetic.
// Stateless; safe from any thread (home_currency and symbol read the settings).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.h"

namespace money {

// The largest figure the books take: a hundred billion in either direction.
inline constexpr int64_t MAX_CENTS = 10'000'000'000'000;

// Cents from a JSON value (number or text) the way to_cents reads it, but refusing what does
// not fit: a value beyond ±MAX_CENTS, an infinity, a NaN, or text that is not an amount throws
// BadValue with a sentence that names `field` (the person's name for it, e.g. "Amount").
// Null gives nullopt; so does blank text. Booleans, arrays and objects are not amounts.
std::optional<int64_t> checked_cents(const json& value, std::string_view field);
std::optional<int64_t> checked_cents(std::string_view text, std::string_view field);
// True when cents lie within ±MAX_CENTS.
inline bool within_range(int64_t cents) { return cents >= -MAX_CENTS && cents <= MAX_CENTS; }
// `cents` when within ±MAX_CENTS; otherwise throws the BadValue checked_cents throws for a
// figure too large, naming `field`.
int64_t require_range(int64_t cents, std::string_view field);
// A sum of cents that cannot overflow on the way: the figure when it fits in cents, held at
// the int64 limit when it does not (only books holding figures written before the range
// existed can come near it).
int64_t clamp_total(__int128 total);

// Cents from a JSON value: null 0; integer n gives n*100; a floating-point number is read
// through its shortest decimal text; text is read as below. Never fails: unreadable gives 0.
int64_t to_cents(const json& value);
// Cents from text: brackets, trailing minus, unicode dashes, currency symbols and both
// thousands-separator styles are understood; scientific notation gives 0.
int64_t to_cents(std::string_view text);
// The same for C strings and strings (without these, a call with text would be ambiguous
// between the JSON and the string_view forms). A null pointer gives 0.
int64_t to_cents(const char* text);
int64_t to_cents(const std::string& text);
// Cents from a floating-point number, read through its shortest decimal text
// (1.005 gives 101, 0.125 gives 13); NaN, infinities and absurd magnitudes give 0.
int64_t cents_from_double(double value);

// Currency units as a floating-point number, only for JSON replies.
double to_dollars(std::optional<int64_t> cents);

std::string home_currency();           // upper-case code; "AUD" when unset or unreadable
std::string symbol_for(std::string_view code);  // from the symbol table, else "CODE "
std::string symbol();                  // the home currency's symbol; "$" when unreadable

// Display text such as -$1,234.56; `symbol_override` replaces the home symbol.
std::string fmt(std::optional<int64_t> cents,
                std::optional<std::string> symbol_override = std::nullopt);

// Tax contained in a tax-inclusive amount at `rate_pct` percent, with the amount's sign.
int64_t tax_from_inclusive(int64_t cents, std::optional<double> rate_pct);
inline int64_t ex_tax(int64_t cents, int64_t tax_cents) { return cents - tax_cents; }
// The business share of an amount at a percentage (100 or more keeps it whole).
int64_t apportion(int64_t cents, double pct);

// A number written as an exact decimal: `units` / 10^`scale`. Built from a double
// through its shortest decimal text, so 7.5 is exactly 75/10. NaN and infinities give 0;
// beyond 30 decimal places the value is rounded to 30, and magnitudes above 10^38 are
// held as 10^38 (no real rate, percentage or quantity comes near either limit).
struct Decimal {
    __int128 units = 0;
    int scale = 0;
};
Decimal exact_decimal(double value);
// Cents from an exact decimal: times 100, rounded half away from zero; 0 when absurd.
int64_t to_cents(const Decimal& value);

// Rounds numerator/denominator to the nearest whole number, half away from zero.
__int128 round_div(__int128 numerator, __int128 denominator);

}  // namespace money
