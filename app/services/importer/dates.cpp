// Dates in exports: which way round a column's numeric dates are written (day first or
// month first), and reading one date in a chosen order.
#include "services/importer/importer.h"
#include "services/settings/regions.h"
#include "support/blanks.h"

namespace importer {
namespace {

// A date of the numeric form: one or two digits, a separator, one or two digits, a
// separator, two to four digits, then anything (a time of day, say).
struct NumericDate {
    // Which of first and second is the day is decided later, from the order.
    int first = 0, second = 0, year = 0;
    // The count of year digits is kept so that read_date can widen two-digit years and turn down
    // three-digit ones.
    size_t year_digits = 0;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_separator(char c) { return c == '/' || c == '-' || c == '.'; }

// Reads up to `most` digits and moves i past them; false when no digit is found. With "123/4/2024"
// and most 2, it reads 12, then '3' is not a separator, so numeric_form fails.
bool read_number(std::string_view s, size_t& i, size_t most, int& value, size_t& digits) {
    value = 0;
    digits = 0;
    while (digits < most && i < s.size() && is_digit(s[i])) value = value * 10 + (s[i++] - '0'), ++digits;
    return digits > 0;
}

std::optional<NumericDate> numeric_form(std::string_view s) {
    NumericDate d;
    size_t i = 0, digits = 0;
    // The two separators need not match: "1/2-2024" is read.
    if (!read_number(s, i, 2, d.first, digits) || i >= s.size() || !is_separator(s[i++])) return std::nullopt;
    if (!read_number(s, i, 2, d.second, digits) || i >= s.size() || !is_separator(s[i++])) return std::nullopt;
    // Whatever follows the year digits is not checked, so "05/06/2024 10:30" reads.
    if (!read_number(s, i, 4, d.year, d.year_digits) || d.year_digits < 2) return std::nullopt;
    return d;
}

json inference(const std::string& order, bool certain, bool irrelevant, bool conflicting, int evidence) {
    return {{"order", order},
            {"certain", certain},
            {"irrelevant", irrelevant},
            {"conflicting", conflicting},
            {"evidence", evidence}};
}

}  // namespace

json infer_date_order(const std::vector<std::string>& values, const std::string& default_order) {
    int numeric = 0, day_first = 0, month_first = 0;
    for (const auto& value : values) {
        const auto d = numeric_form(blanks::trim_blanks(value));
        if (!d) continue;
        ++numeric;
        // A date is counted only when one reading alone makes sense: 25/06/2024 counts as day
        // first, and 05/06/2024 counts as neither.
        if (d->first > 12 && d->second <= 12) ++day_first;
        if (d->second > 12 && d->first <= 12) ++month_first;
    }
    // With no numeric dates, the order cannot matter: the default is used, certain and irrelevant.
    if (numeric == 0) return inference(default_order, true, true, false, 0);
    // Dates that can only be day first alongside dates that can only be month first give the
    // default, flagged as conflicting.
    if (day_first && month_first) return inference(default_order, false, false, true, day_first + month_first);
    if (day_first) return inference("DMY", true, false, false, day_first);
    if (month_first) return inference("MDY", true, false, false, month_first);
    // Every numeric date was ambiguous, so the default is used, not certain.
    return inference(default_order, false, false, false, 0);
}

json infer_date_order(const std::vector<std::string>& values) {
    return infer_date_order(values, regions::region_date_order());
}

std::optional<fy::Date> read_date(std::string_view value, std::string_view order) {
    const std::string_view trimmed = blanks::trim_blanks(value);
    if (order == "DMY" || order == "MDY") {
        if (const auto d = numeric_form(trimmed)) {
            const int day = order == "DMY" ? d->first : d->second;
            const int month = order == "DMY" ? d->second : d->first;
            int year = d->year;
            // Two-digit years from 69 to 99 become 1969 to 1999, and 00 to 68 become 2000 to 2068:
            // "01/02/68" is in 2068.
            if (d->year_digits == 2) year += year >= 69 ? 1900 : 2000;
            // A three-digit year, or an invalid day or month such as 31/02/2024, skips this branch
            // and goes to the general reader.
            if ((d->year_digits == 4 || d->year_digits == 2) && fy::Date::valid(year, month, day)) {
                const fy::Date date{year, month, day};
                // A valid numeric date outside fy's range gives nullopt here and is not handed to
                // the general reader.
                return fy::within_range(date) ? std::optional<fy::Date>(date) : std::nullopt;
            }
        }
    }
    // Any order other than DMY or MDY, any text not of the numeric form, and the cases passed over
    // above all end here.
    return fy::parse_date(trimmed);
}

}  // namespace importer
