// PayPal pieces that need no service: the 31-day windows a period is walked in, the time
// stamps sent for them, and which base address PAYPAL_ENV chooses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "config/config.h"
#include "connectors/paypal.h"
#include "support/temp_books.h"

namespace {

using Window = std::pair<fy::Date, fy::Date>;

// The windows are consecutive, non-overlapping and inclusive at both ends, each at most 31 days
// long. In the first case, February 2025 has 28 days, so 1 February to 3 March is 28 + 3 = 31
// days. In the leap year 2024, 1 February to 2 March is 29 + 2 = 31 days, so one more day spills
// into a second window. A start after the end gives no windows at all.
TEST(PayPalWindows, AtMostThirtyOneDaysBothEndsIncluded) {
    struct Case {
        const char* name;
        fy::Date start, end;
        std::vector<Window> want;
    };
    const Case cases[] = {
        {"1 January to 15 March",
         {2025, 1, 1},
         {2025, 3, 15},
         {{{2025, 1, 1}, {2025, 1, 31}}, {{2025, 2, 1}, {2025, 3, 3}}, {{2025, 3, 4}, {2025, 3, 15}}}},
        {"one day", {2025, 6, 9}, {2025, 6, 9}, {{{2025, 6, 9}, {2025, 6, 9}}}},
        {"exactly 31 days", {2024, 2, 1}, {2024, 3, 2}, {{{2024, 2, 1}, {2024, 3, 2}}}},
        {"32 days", {2024, 2, 1}, {2024, 3, 3}, {{{2024, 2, 1}, {2024, 3, 2}}, {{2024, 3, 3}, {2024, 3, 3}}}},
        {"start after the end", {2025, 3, 2}, {2025, 3, 1}, {}},
    };
    // The whole list of windows is compared, so a wrong count, boundary or order fails the case.
    for (const auto& c : cases) EXPECT_EQ(paypal::windows(c.start, c.end), c.want) << c.name;
}

// POSIX TZ strings give the offset with the sign reversed: "XYZ-11" is eleven hours ahead of UTC,
// so the stamp ends in +11:00, and "XYZ+3:30" ends in -03:30.
TEST(PayPalStamp, UsesTheComputersCurrentOffset) {
    struct Case {
        const char* zone;
        std::string want;
    };
    const Case cases[] = {
        {"XYZ-11", "2025-01-31T23:59:59+11:00"},
        {"XYZ+3:30", "2025-01-31T23:59:59-03:30"},
        {"UTC0", "2025-01-31T23:59:59+00:00"},
    };
    // The value is copied into a string because the pointer from getenv may not stay valid once
    // setenv changes the environment.
    const char* saved = std::getenv("TZ");
    const std::string before = saved ? saved : "";
    for (const auto& c : cases) {
        setenv("TZ", c.zone, 1);
        // tzset makes the C time functions read the new TZ before stamp formats the offset.
        tzset();
        EXPECT_EQ(paypal::stamp({2025, 1, 31}, 23, 59, 59), c.want) << c.zone;
    }
    // Put back the caller's TZ, or remove it if it was never set, so later tests see the usual
    // zone.
    if (saved) setenv("TZ", before.c_str(), 1); else unsetenv("TZ");
    tzset();
}

// PAYPAL_ENV is matched case-insensitively with its surrounding spaces ignored. Any value other
// than sandbox, including unset and "test", picks live. LWK_PAYPAL_URL wins over both, with its
// trailing slash dropped.
TEST(PayPalBaseUrl, SandboxOnlyWhenAskedAndTheTestAddressOverridesBoth) {
    testing_support::TempBooks books;
    const std::string SANDBOX = "https://api-m.sandbox.paypal.com", LIVE = "https://api-m.paypal.com";
    struct Case {
        const char* env;  // nullptr: not set
        const char* override_url;
        std::string want;
    };
    const Case cases[] = {
        {"Sandbox", nullptr, SANDBOX},
        {" SANDBOX ", nullptr, SANDBOX},
        {"live", nullptr, LIVE},
        {nullptr, nullptr, LIVE},
        {"test", nullptr, LIVE},
        {"sandbox", "http://127.0.0.1:9/", "http://127.0.0.1:9"},
        {"live", "http://127.0.0.1:9", "http://127.0.0.1:9"},
    };
    for (const auto& c : cases) {
        if (c.env) setenv("PAYPAL_ENV", c.env, 1); else unsetenv("PAYPAL_ENV");
        if (c.override_url) setenv("LWK_PAYPAL_URL", c.override_url, 1); else unsetenv("LWK_PAYPAL_URL");
        // Reread the configuration so that base_url sees the variables just set for this case
        // rather than those of the previous case.
        config::reload();
        EXPECT_EQ(paypal::base_url(), c.want) << (c.env ? c.env : "(unset)");
    }
}

}  // namespace
