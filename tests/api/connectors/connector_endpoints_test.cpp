// The payment and point-of-sale connectors through the program's own routes, each against
// its stand-in service: the connection test, a sync from a date a month back, the status
// list afterwards, and a second sync over the same period that adds nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fakes/fake_paypal.h"
#include "fakes/fake_square.h"
#include "fakes/fake_stripe.h"
#include "fy.h"
#include "support/api_server.h"

namespace {

using testing_support::ApiTest;

// Used twice: the server reads it from the environment, and the fake Stripe files its row under
// it, so only requests that carry this key are shown the charge.
constexpr const char* STRIPE_KEY = "rk_test_endpoints_41Kd";

// Counts back from today by day numbers, so days_ago(0) is today and days_ago(30) is thirty days
// earlier; the sale date and the sync start are both taken this way.
fy::Date days_ago(int n) { return fy::Date::from_days(fy::today().days() - n); }

class ConnectorEndpointsTest : public ApiTest {
protected:
    // Points each connector at its fake service's URL through the environment and supplies the
    // credentials that fake exposes: a key for Stripe, a client id and secret for PayPal, and an
    // access token for Square.
    void before_start() override {
        setenv("LWK_STRIPE_URL", stripe.url().c_str(), 1);
        setenv("STRIPE_API_KEY", STRIPE_KEY, 1);
        setenv("LWK_PAYPAL_URL", paypal.url().c_str(), 1);
        setenv("PAYPAL_CLIENT_ID", paypal.client_id().c_str(), 1);
        setenv("PAYPAL_SECRET", paypal.secret().c_str(), 1);
        setenv("LWK_SQUARE_URL", square.url().c_str(), 1);
        setenv("SQUARE_ACCESS_TOKEN", square.token().c_str(), 1);
    }

    // The status list's entry for one connector.
    json status_of(const std::string& name) {
        // Reads the whole status list and returns the entry whose name matches, so every call
        // makes a fresh request and sees counts as they stand after the latest sync.
        const auto r = get("/api/connectors");
        EXPECT_EQ(r.status, 200) << r.text;
        for (const json& c : r.body)
            if (c["name"] == name) return c;
        // A missing connector is reported here and an empty object is returned, so the caller's
        // field checks fail with their own messages instead of the test stopping.
        ADD_FAILURE() << name << " is not in the status list";
        return json::object();
    }

    // Each fake holds the data its connector will read; the test body adds that data before any
    // route is called.
    fakes::FakeStripe stripe;
    fakes::FakePayPal paypal;
    fakes::FakeSquare square;
};

// Every field `want` names has that value in `got`.
void expect_fields(const json& got, const json& want, const std::string& what) {
    // Only keys named in want are compared, so fields one connector reports and another does not
    // are simply not checked; each failure names the case and the key.
    for (const auto& [key, value] : want.items()) EXPECT_EQ(got[key], value) << what << ": " << key;
}

TEST_F(ConnectorEndpointsTest, TestSyncStatusAndAQuietSecondSync) {
    const fy::Date sold = days_ago(10);  // every stand-in sells at noon UTC, the same date in most zones
    // created is in seconds since the epoch: days times 86400 plus 43200 puts the charge at noon
    // UTC on the sale date, so a fee of 59 gives fee_cents 59.
    stripe.add(STRIPE_KEY, {{{"id", "ch_1"}, {"object", "balance_transaction"}, {"type", "charge"},
                             {"amount", 2500}, {"fee", 59}, {"created", sold.days() * 86400 + 43200},
                             {"currency", "aud"}, {"description", "Order 1001"}}});
    // The fee value is negative text, "-1.23", and the first sync expects it as fee_cents 123.
    paypal.add({{"transaction_info",
                 {{"transaction_id", "PAY-1"},
                  {"transaction_event_code", "T0006"},
                  {"transaction_initiation_date", sold.iso() + "T12:00:00+0000"},
                  {"transaction_amount", {{"currency_code", "AUD"}, {"value", "25.00"}}},
                  {"fee_amount", {{"currency_code", "AUD"}, {"value", "-1.23"}}}}}});
    // The order's location_id must match a listed location; its total of 2500 and its tender fee
    // of 80 become income_cents 2500 and fee_cents 80, which is two entries.
    square.set_locations(json::array({{{"id", "L1"}, {"name", "Market stall"}}}));
    square.put_order({{"id", "SQ-1"},
                      {"location_id", "L1"},
                      {"created_at", sold.iso() + "T12:00:00Z"},
                      {"state", "COMPLETED"},
                      {"total_money", {{"amount", 2500}, {"currency", "AUD"}}},
                      {"tenders", {{{"processing_fee_money", {{"amount", 80}, {"currency", "AUD"}}}}}}});

    struct Case {
        const char* name;
        json first;    // fields of the first sync's result
        // Transactions the status list should count for the connector, both after the first sync
        // and, unchanged, after the second.
        int64_t entries;
        json again;    // fields of the second sync's result
    };
    // Square reports under other names (channel, listed, new, already_had) than Stripe and PayPal,
    // so each case lists its own fields; the second sync must find the one item again and write
    // nothing new.
    const Case cases[] = {
        {"stripe",
         {{"source", "stripe"}, {"accounts", 1}, {"seen", 1}, {"fees", 1}, {"fee_cents", 59}, {"duplicates", 0}},
         1,
         {{"seen", 1}, {"fees", 0}, {"fee_cents", 0}, {"duplicates", 1}}},
        {"paypal",
         {{"source", "paypal"}, {"windows", 1}, {"seen", 1}, {"fees", 1}, {"fee_cents", 123}, {"duplicates", 0}},
         1,
         {{"seen", 1}, {"fees", 0}, {"duplicates", 1}}},
        {"square",
         {{"channel", "square"}, {"listed", 1}, {"new", 1}, {"already_had", 0}, {"income_cents", 2500},
          {"fee_cents", 80}, {"failed", 0}},
         2,  // the sale and its fee
         {{"listed", 1}, {"new", 0}, {"already_had", 1}}},
    };
    // A start thirty days back takes in the sale ten days back; every sync must echo this same
    // text in its since field.
    const std::string since = days_ago(30).iso();
    for (const auto& c : cases) {
        const std::string base = std::string("/api/connectors/") + c.name;

        // The connection test has to report ok before a sync is tried, so a credential problem
        // shows up here first.
        auto r = post(base + "/test");
        ASSERT_EQ(r.status, 200) << c.name << " " << r.text;
        EXPECT_EQ(r.body["ok"], true) << c.name << " " << r.text;

        r = post(base + "/sync", {{"since", since}});
        ASSERT_EQ(r.status, 200) << c.name << " " << r.text;
        EXPECT_EQ(r.body["since"], since) << c.name;
        expect_fields(r.body, c.first, std::string(c.name) + " first sync");

        // After the first sync the connector must show as configured, with its entry count, a
        // last_sync_at string and the sale date as its newest transaction.
        const json status = status_of(c.name);
        EXPECT_EQ(status["configured"], true) << c.name;
        EXPECT_EQ(status["transaction_count"], c.entries) << c.name;
        EXPECT_TRUE(status["last_sync_at"].is_string()) << c.name;
        EXPECT_EQ(status["last_transaction_date"], sold.iso()) << c.name;

        // The same period again: an unchanged transaction_count afterwards shows the second sync
        // added no entries.
        r = post(base + "/sync", {{"since", since}});
        ASSERT_EQ(r.status, 200) << c.name << " " << r.text;
        EXPECT_EQ(r.body["since"], since) << c.name;
        expect_fields(r.body, c.again, std::string(c.name) + " second sync");
        EXPECT_EQ(status_of(c.name)["transaction_count"], c.entries) << c.name;
    }
}

}  // namespace
