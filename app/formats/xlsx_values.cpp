// Text for workbook numbers and date serials.
#include "formats/xlsx_values.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace formats {

namespace {

// serial_text sends any serial at or past this to number_text, so date_text never has to write a
// five-digit year.
constexpr double kLastSerial = 2958466.0;  // 10000-01-01 in the 1900 system
constexpr int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(int64_t z, int& y, unsigned& m, unsigned& d) {
    // Shifting by 719468 makes day 0 fall on 0000-03-01, so a leap day ends its year; era counts
    // 400-year cycles of 146097 days and floors for negative days. Example: z = 0 gives era 4, doe
    // 135080, yoe 369, doy 306, mp 10, so the date is 1970-01-01.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// Writes `value` as `width` digits with leading zeros at text[at].
void put_digits(std::string& text, size_t at, unsigned value, size_t width) {
    // Fills from the last digit backwards: value 7 at width 2 writes "07".
    for (size_t i = width; i-- > 0; value /= 10) text[at + i] = static_cast<char>('0' + value % 10);
}

std::string date_text(int64_t serial_day, bool date1904) {
    // 1900 system: day 1 is 1900-01-01 and day 60 the 29 February 1900 that never was.
    constexpr int64_t k1899_12_31 = -25568, k1899_12_30 = -25569, k1904_01_01 = -24107;
    // The civil calendar has no such day, so it is written directly. Serials before it use the
    // 1899-12-31 offset (1 becomes 1900-01-01), and serials after it use one day less (61 becomes
    // -25508, 1900-03-01).
    if (!date1904 && serial_day == 60) return "1900-02-29";
    // In the 1904 system, serial 0 is -24107 days from 1970, which is 1904-01-01.
    int64_t days = date1904 ? k1904_01_01 + serial_day
                            : (serial_day < 60 ? k1899_12_31 : k1899_12_30) + serial_day;
    int y;
    unsigned m, d;
    civil_from_days(days, y, m, d);
    std::string text = "0000-00-00";
    put_digits(text, 0, static_cast<unsigned>(y), 4);
    put_digits(text, 5, m, 2);
    put_digits(text, 8, d, 2);
    return text;
}

std::string time_text(int64_t seconds) {
    std::string text = "00:00:00";
    put_digits(text, 0, static_cast<unsigned>(seconds / 3600), 2);
    put_digits(text, 3, static_cast<unsigned>(seconds / 60 % 60), 2);
    put_digits(text, 6, static_cast<unsigned>(seconds % 60), 2);
    return text;
}

}  // namespace

NumberKind builtin_kind(int id) {
    if (id >= 14 && id <= 17) return NumberKind::Date;
    if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47)) return NumberKind::Time;
    if (id == 22) return NumberKind::DateTime;
    return NumberKind::Plain;
}

NumberKind format_kind(std::string_view code) {
    bool day_or_year = false, month_or_minute = false, time = false;
    for (size_t i = 0; i < code.size(); ++i) {
        // Only letters are compared through c; the punctuation tests use the raw byte.
        char c = static_cast<char>(code[i] | 0x20);  // ASCII lower case
        if (code[i] == '"') {
            size_t close = code.find('"', i + 1);
            i = close == std::string_view::npos ? code.size() : close;
        } else if (code[i] == '[') {
            size_t close = code.find(']', i + 1);
            std::string_view inside = code.substr(i + 1, close == std::string_view::npos ? 0 : close - i - 1);
            // Only brackets holding nothing but h, m or s count, so "[h]:mm" is a time while
            // "[Red]" changes nothing.
            if (!inside.empty() && inside.find_first_not_of("hHmMsS") == std::string_view::npos) time = true;
            i = close == std::string_view::npos ? code.size() : close;
        } else if (code[i] == '\\' || code[i] == '_' || code[i] == '*') {
            ++i;  // the next character is literal, a spacing width or a fill
        } else if (c == 'd' || c == 'y') {
            day_or_year = true;
        } else if (c == 'h' || c == 's') {
            time = true;
        } else if (c == 'm') {
            month_or_minute = true;
        }
    }
    // "m" is a month unless the code also has hours or seconds, where it may be minutes.
    bool date = day_or_year || (month_or_minute && !time);
    // "dd/mm/yyyy hh:mm" gives DateTime, and "mm:ss" gives Time because its m is not taken as a
    // month.
    if (date && time) return NumberKind::DateTime;
    if (date) return NumberKind::Date;
    return time ? NumberKind::Time : NumberKind::Plain;
}

std::string number_text(double value) {
    // The zero test also catches -0.0; infinities and NaN fall back to std::to_string.
    if (value == 0 || !std::isfinite(value)) return value == 0 ? "0" : std::to_string(value);
    char buf[400];
    // The fixed form of the widest double fits in 400 characters: 309 digits before the point at
    // most, or 324 places after it for the smallest subnormal.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (ec != std::errc()) return std::to_string(value);
    return std::string(buf, end);
}

std::string serial_text(double serial, NumberKind kind, bool date1904) {
    // The `!(serial >= 0)` test also sends NaN to plain text.
    if (kind == NumberKind::Plain || !(serial >= 0) || serial >= kLastSerial) return number_text(serial);
    // Rounding to whole seconds before splitting lets a fraction just under midnight roll into the
    // next day. For example, 45000.5 becomes day 45000 and 43200 seconds, which is 12:00:00. The
    // check above keeps total non-negative.
    auto total = static_cast<int64_t>(std::llround(serial * kSecondsPerDay));
    int64_t day = total / kSecondsPerDay, seconds = total % kSecondsPerDay;
    switch (kind) {
        case NumberKind::Date: return date_text(day, date1904);
        case NumberKind::Time: return time_text(seconds);
        default: return date_text(day, date1904) + "T" + time_text(seconds);
    }
}

}  // namespace formats
