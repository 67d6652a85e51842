// The stocktake's rounding: a typed cost each to mills (half away from zero), mills to cents
// and a line's total to cents (halves to the even cent), all on exact decimals.
#include <gtest/gtest.h>

#include <optional>

#include "services/reports/stocktake.h"

namespace {

// mills_from_dollars works from the shortest decimal form of the number, so 1.005 is 1005 mills
// even though its binary double is slightly below. Half a mill rounds away from zero: 0.0125 gives
// 12.5, so 13, and -0.0125 gives -13. cents_from_mills rounds halves to the even cent: 5 mills to
// 0, 15 to 2, 55 and 65 both to 6. Null and text both give 0 rather than an error.
TEST(StocktakeRounding, TypedCostsBecomeMillsAndCents) {
    struct Case {
        const char* name;
        json dollars;
        int64_t mills;
        int64_t cents;
    };
    const Case cases[] = {
        {"a thousandth kept", 0.054, 54, 5},
        {"half a thousandth rounds up", 0.0125, 13, 1},
        {"half a thousandth below zero rounds away from zero", -0.0125, -13, -1},
        {"five mills is half a cent: even", 0.005, 5, 0},
        {"fifteen mills: up to the even cent", 0.015, 15, 2},
        {"55 mills: 6 cents", 0.055, 55, 6},
        {"65 mills: also 6 cents", 0.065, 65, 6},
        {"shortest decimal, not the binary value", 1.005, 1005, 100},
        {"a whole number of units", 12, 12000, 1200},
        {"null is no cost", nullptr, 0, 0},
        {"text is not a typed number", "0.054", 0, 0},
    };
    for (const auto& c : cases) {
        // The mills are carried into cents_from_mills, so each case checks both steps in a chain;
        // 13 mills is 1.3 cents, giving 1.
        const int64_t mills = stocktake::mills_from_dollars(c.dollars);
        EXPECT_EQ(mills, c.mills) << c.name;
        EXPECT_EQ(stocktake::cents_from_mills(mills), c.cents) << c.name;
    }
}

// line_total_cents multiplies the count by the mills exactly, then rounds to cents with halves
// going to the even cent. 1.5×65 = 97.5 mills = 9.75 cents gives 10, which is not a half. 0.1×250
// is taken as exactly 25 mills = 2.5 cents, giving 2. No count, a zero count and zero mills all
// give 0.
TEST(StocktakeRounding, LineTotalsGoToTheEvenCentOnTheExactCount) {
    struct Case {
        const char* name;
        std::optional<double> quantity;
        int64_t mills;
        int64_t cents;
    };
    // 1e9 × 999,999 mills = 999,999,000,000,000 mills = 99,999,900,000,000 cents. A count of 1e300
    // overflows int64 and is clamped to INT64_MAX.
    const Case cases[] = {
        {"1,000 at 54 mills", 1000, 54, 5400},
        {"one at 45 mills: 4.5 goes down to 4", 1, 45, 4},
        {"one at 55 mills: 5.5 goes up to 6", 1, 55, 6},
        {"1.5 at 65 mills is 9.75: 10", 1.5, 65, 10},
        {"2.5 at 10 mills is 2.5: 2", 2.5, 10, 2},
        {"3.5 at 10 mills is 3.5: 4", 3.5, 10, 4},
        {"0.1 kg at 250 mills is exactly 2.5: 2, where 0.1 as a float is a little more", 0.1, 250, 2},
        {"0.3 kg at 50 mills is exactly 1.5: 2, where 0.3 as a float is a little less", 0.3, 50, 2},
        {"no count", std::nullopt, 54, 0},
        {"nothing counted", 0, 54, 0},
        {"no cost", 12, 0, 0},
        {"a large count", 1e9, 999'999, 99'999'900'000'000},
        {"an absurd stored count is held, not wrapped", 1e300, 1000, INT64_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stocktake::line_total_cents(c.quantity, c.mills), c.cents) << c.name;
}

}  // namespace
