// Fuzz target: text read as a date in every shape files and services send, and strict ISO
// dates. Every date that comes back is a real day within the books' span and reads back the same.
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "fy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    if (const auto date = fy::parse_date(std::string_view(text))) {
        fuzz::check(fy::Date::valid(date->y, date->m, date->d), "parse_date gives a real day");
        fuzz::check(fy::within_range(*date), "parse_date gives a day within the books' span");
        fuzz::check(fy::parse_date(date->iso()) == date, "a parsed date reads back from its ISO text");
        fuzz::check(fy::Date::from_days(date->days()) == *date, "a date survives a trip through its day number");
    }
    if (const auto iso = fy::Date::from_iso(text)) {
        fuzz::check(fy::Date::valid(iso->y, iso->m, iso->d), "from_iso gives a real day");
        fuzz::check(iso->iso() == text, "from_iso takes only the exact YYYY-MM-DD text");
    }
    const json value = json::parse(text, nullptr, false);
    if (!value.is_discarded()) {
        if (const auto date = fy::parse_date(value)) fuzz::check(fy::within_range(*date), "JSON dates are within the span");
        (void)fy::out_of_range("Date", value);
    }
    return 0;
}
