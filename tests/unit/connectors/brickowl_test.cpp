// Brick Owl order reading without the service: the breakdown into goods, postage, tax and
// coupon, which statuses count as paid or dead, and the order date from its several keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "connectors/brickowl.h"

namespace {

// The expected values list total, goods, shipping, tax, coupon and ok, in that order. When goods
// and postage add up to the total, the tax is inside the prices and is split between them in
// proportion: 2.27 x 5.00 / 25.00 = 0.454, so 45 cents comes off postage (455) and 182 off goods
// (1818). When they add up to the total less tax, the tax is on top and nothing moves. Coupon and
// tax are kept without their minus sign.
TEST(BrickOwlBreakdown, SplitsOnlyWhenThePartsAddUp) {
    struct Case {
        const char* name;
        json order;
        brickowl::Breakdown want;
    };
    // With no subtotal filled, goods is the total less postage and tax. That is why the absurd
    // case, with each figure held at 10^13 cents, ends with goods at minus that limit. When the
    // parts fall short, the figures are still read but ok is false.
    const Case cases[] = {
        {"tax inside the prices",
         {{"sub_total", "20.00"}, {"ship_total", "5.00"}, {"base_order_total", "25.00"}, {"tax_amount", "2.27"}},
         {2500, 1818, 455, 227, 0, true}},
        {"tax on top",
         {{"sub_total", "20.00"}, {"ship_total", "5.00"}, {"base_order_total", "27.27"}, {"tax_amount", "2.27"}},
         {2727, 2000, 500, 227, 0, true}},
        {"coupon taken off the goods",
         {{"subtotal", 30}, {"shipping", "4.00"}, {"order_total", 31.0}, {"coupon_discount", "-3.00"}},
         {3100, 2700, 400, 0, 300, true}},
        {"no subtotal: worked out from the total",
         {{"total", "25.00"}, {"base_shipping", "5.00"}},
         {2500, 2000, 500, 0, 0, true}},
        {"parts short of the total, no tax", {{"base_sub_total", "30.00"}, {"ship_total", "5.00"}, {"total", "40.00"}},
         {4000, 3000, 500, 0, 0, false}},
        {"first filled key wins, even zero",
         {{"base_order_total", ""}, {"order_total", "10.00"}, {"ship_total", "0"}, {"shipping", "3.00"},
          {"sub_total", "10.00"}},
         {1000, 1000, 0, 0, 0, true}},
        {"postage share of the tax rounds half to even",
         // 0.10 tax x 2.50 postage / 10.00 parts = 0.025, which rounds to 0.02
         {{"sub_total", "7.50"}, {"ship_total", "2.50"}, {"base_order_total", "10.00"}, {"tax", "-0.10"}},
         {1000, 742, 248, 10, 0, true}},
        {"nothing at all", json::object(), {0, 0, 0, 0, 0, false}},
        {"absurd figures are held at a limit, never overflowing",
         {{"order_total", "90000000000000000"}, {"ship_total", "90000000000000000"}, {"tax", "-90000000000000000"}},
         {10'000'000'000'000, -10'000'000'000'000, 10'000'000'000'000, 10'000'000'000'000, 0, true}},
    };
    for (const auto& c : cases) {
        const auto b = brickowl::breakdown(c.order);
        EXPECT_EQ(b.total, c.want.total) << c.name;
        EXPECT_EQ(b.goods, c.want.goods) << c.name;
        EXPECT_EQ(b.shipping, c.want.shipping) << c.name;
        EXPECT_EQ(b.tax, c.want.tax) << c.name;
        EXPECT_EQ(b.coupon, c.want.coupon) << c.name;
        EXPECT_EQ(b.ok, c.want.ok) << c.name;
    }
}

// Statuses are compared with blanks trimmed and without regard to case. An empty or null status
// counts as paid. Both spellings of cancelled, and void, make an order dead and not paid.
TEST(BrickOwlStatus, PaidUnpaidAndDead) {
    struct Case {
        json status;
        bool paid, dead;
    };
    const Case cases[] = {
        {"Payment Sent", false, false}, {" awaiting payment ", false, false}, {"PENDING", false, false},
        {"", true, false},              {nullptr, true, false},               {"Shipped", true, false},
        {"Payment Received", true, false}, {"Cancelled", false, true},        {" void", false, true},
        {"Canceled", false, true},
    };
    for (const auto& c : cases) {
        const json order = {{"order_id", "1"}, {"status", c.status}};
        EXPECT_EQ(brickowl::is_paid(order), c.paid) << c.status;
        EXPECT_EQ(brickowl::is_dead(order), c.dead) << c.status;
    }
}

// Runs the test body with the computer's zone set to eleven hours ahead of UTC.
class BrickOwlDate : public ::testing::Test {
protected:
    // The old TZ is saved for TearDown. tzset makes the C library read the new zone before any
    // moment is converted.
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        setenv("TZ", "XYZ-11", 1);
        tzset();
    }
    // This keeps the changed zone from reaching later tests in the same process.
    void TearDown() override {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Empty when TZ was unset, which tells TearDown to unset it rather than set a zone.
    std::optional<std::string> saved_;
};

// iso_order_time is tried before the other two keys, and any key that is empty, unreadable or too
// large to be a moment is skipped. Text in order_time must be Unix seconds. A plain date is taken
// as written, while a moment is moved to its local day.
TEST_F(BrickOwlDate, ReadsTheFirstUsableKey) {
    struct Case {
        const char* name;
        json order;
        const char* want;  // nullptr: no date
    };
    // 1700000000 is 2023-11-14 22:13:20 UTC, already the 15th eleven hours ahead.
    const Case cases[] = {
        {"order_time digits are a Unix moment", {{"order_time", "1700000000"}}, "2023-11-15"},
        {"a number under any key is a Unix moment", {{"order_date", 1700000000}}, "2023-11-15"},
        {"a moment with a zone moves to the local day", {{"iso_order_time", "2023-11-14T22:13:20Z"}}, "2023-11-15"},
        {"iso_order_time comes first",
         {{"order_time", "1700000000"}, {"order_date", "2024-01-02"}, {"iso_order_time", "2024-03-05"}},
         "2024-03-05"},
        {"an empty or unreadable key gives way",
         {{"iso_order_time", ""}, {"order_date", "soon"}, {"order_time", 1700000000}}, "2023-11-15"},
        {"order_time holds only Unix seconds", {{"order_time", "2024-01-02"}}, nullptr},
        {"a number beyond any date gives way",
         {{"order_date", 18446744073709551615u}, {"order_time", "1700000000"}}, "2023-11-15"},
        {"no date keys", {{"status", "Shipped"}}, nullptr},
    };
    for (const auto& c : cases) {
        const auto got = brickowl::order_date(c.order);
        if (c.want) {
            ASSERT_TRUE(got.has_value()) << c.name;
            EXPECT_EQ(got->iso(), c.want) << c.name;
        } else {
            EXPECT_FALSE(got.has_value()) << c.name;
        }
    }
}

}  // namespace
