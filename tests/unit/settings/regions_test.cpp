// Date order and suggested year start from the free-text country: whole words and whole
// names count, letters inside another name do not.
#include <gtest/gtest.h>

#include "services/settings/regions.h"

namespace {

TEST(Regions, CountryDecidesDateOrderAndSuggestedStart) {
    struct Case {
        const char* name;
        const char* country;
        const char* order;
        bool calendar_year;
    };
    const Case cases[] = {
        {"empty", "", "DMY", false},
        {"letters joined", "U.S.A.", "MDY", true},
        {"two words", "United States", "MDY", true},
        {"words in any case and order", "states (UNITED) of america", "MDY", true},
        {"a word among others", "US Virgin Islands", "MDY", true},
        {"the Philippines: date order only", "the Philippines", "DMY", false},
        {"the Philippines alone", "Philippines", "MDY", false},
        {"us inside a word", "Cyprus", "DMY", false},
        {"united alone", "United Kingdom", "DMY", false},
        {"states alone", "Federated States of Micronesia", "DMY", false},
        {"elsewhere", "Australia", "DMY", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(regions::date_order(nullptr, c.country), c.order) << c.name;
        EXPECT_EQ(regions::suggested_fy_start_month(json(c.country)).has_value(), c.calendar_year) << c.name;
    }
}

TEST(Regions, ChosenDateFormatWinsOnlyWhenItIsOneOfTheTwo) {
    EXPECT_EQ(regions::date_order("mdy", "Australia"), "MDY");
    EXPECT_EQ(regions::date_order("Dmy", "USA"), "DMY");
    EXPECT_EQ(regions::date_order("YMD", "USA"), "MDY");
    EXPECT_EQ(regions::date_order(7, nullptr), "DMY");
}

}  // namespace
