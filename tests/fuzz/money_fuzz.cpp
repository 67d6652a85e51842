// Fuzz target: amounts as people, spreadsheets and services write them, read into cents.
// The checked readers never give a figure beyond the books' range, and a figure the program
// displays reads back as the same cents.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "money.h"
#include "support/errors.h"

namespace {

void checked_text(std::string_view text) {
    try {
        if (const auto cents = money::checked_cents(text, "Amount"))
            fuzz::check(money::within_range(*cents), "checked text stays within the range");
    } catch (const BadValue&) {
    }
}

void round_trip(int64_t cents) {
    if (!money::within_range(cents)) return;
    const std::string shown = money::fmt(cents, "$");
    fuzz::check(money::to_cents(shown) == cents, "a displayed figure reads back as the same cents");
    try {
        fuzz::check(money::checked_cents(std::string_view(shown), "Amount") == cents,
                    "a displayed figure passes the checked reader unchanged");
    } catch (const BadValue&) {
        fuzz::check(false, "a displayed figure within the range is accepted");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    round_trip(money::to_cents(std::string_view(text)));
    checked_text(text);

    const json value = json::parse(text, nullptr, false);
    if (!value.is_discarded()) {
        round_trip(money::to_cents(value));
        try {
            if (const auto cents = money::checked_cents(value, "Amount"))
                fuzz::check(money::within_range(*cents), "checked JSON stays within the range");
        } catch (const BadValue&) {
        }
    }
    if (size >= sizeof(double)) {
        double number;
        std::memcpy(&number, data, sizeof number);
        round_trip(money::cents_from_double(number));
        (void)money::to_cents(money::exact_decimal(number));
    }
    return 0;
}
