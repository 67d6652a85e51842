// The connector routes over real HTTP: the status list, the connection test, the refusals
// of a sync request (unknown name, unreadable date, a connector that cannot run), and the
// order list with its filters. Syncs against fake services are tested with each connector.
#include <gtest/gtest.h>

#include <cstdlib>

#include "connectors/connectors.h"
#include "db/db.h"
#include "support/api_server.h"

namespace {

using testing_support::ApiTest;

// No environment is set up here, so no connector has credentials.
class ConnectorsApiTest : public ApiTest {};

TEST_F(ConnectorsApiTest, StatusListsEveryConnectorBeforeAnySync) {
    auto r = get("/api/connectors");
    ASSERT_EQ(r.status, 200) << r.text;
    // The list comes back in this fixed order, and each entry is compared with the name and label
    // at the same index.
    const char* names[] = {"bricklink", "brickowl", "stripe", "paypal", "square"};
    const char* labels[] = {"BrickLink", "Brick Owl", "Stripe", "PayPal", "Square"};
    // Exactly five connectors; any added or dropped one changes this count.
    ASSERT_EQ(r.body.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        const json& c = r.body[i];
        EXPECT_EQ(c["name"], names[i]);
        EXPECT_EQ(c["label"], labels[i]);
        EXPECT_EQ(c["configured"], false) << names[i];
        EXPECT_EQ(c["transaction_count"], 0) << names[i];
        EXPECT_EQ(c["order_count"], 0) << names[i];
        EXPECT_TRUE(c["last_transaction_date"].is_null()) << names[i];
        EXPECT_TRUE(c["last_sync_at"].is_null()) << names[i];
    }
}

class ConnectorsKeysApiTest : public ApiTest {
protected:
    void before_start() override {
        // Only the second Stripe key is set, yet Stripe is expected to show as configured, so any
        // numbered key counts.
        setenv("STRIPE_API_KEY_2", "sk_test_two", 1);
        setenv("PAYPAL_CLIENT_ID", "client", 1);  // no secret: not enough
        // Square needs only this token to show as configured.
        setenv("SQUARE_ACCESS_TOKEN", "sq_token", 1);
    }
};

TEST_F(ConnectorsKeysApiTest, StatusCountsEntriesOrdersAndTheLastSync) {
    // The order is stored directly rather than through a sync, so order_count is checked apart
    // from any service.
    connectors::Order o;
    o.channel = "square";
    o.external_order_id = "SQ1";
    o.order_date = {2025, 9, 1};
    o.status = "COMPLETED";
    connectors::store_order(o);
    // Two square transactions on different dates: transaction_count must be 2 and
    // last_transaction_date the later of the two.
    db::execute(
        "INSERT INTO transactions (txn_date, description, amount_cents, fy, quarter, source, status) VALUES "
        "('2025-09-01', 'Sale', 500, '2025-26', 1, 'square', 'confirmed'), "
        "('2025-10-02', 'Sale', 700, '2025-26', 2, 'square', 'confirmed')");
    db::commit();
    // The last sync time is stored as a setting under last_sync_ plus the connector name and comes
    // back as the same text, offset included.
    db::set_setting("last_sync_square", "2025-10-03T09:00:00+10:00");

    auto r = get("/api/connectors");
    ASSERT_EQ(r.status, 200) << r.text;
    json configured = json::object();
    // Keyed by name so this check does not depend on where each connector sits in the list.
    for (const auto& c : r.body) configured[c["name"].get<std::string>()] = c["configured"];
    EXPECT_EQ(configured, json({{"bricklink", false}, {"brickowl", false}, {"stripe", true}, {"paypal", false},
                                {"square", true}}));
    // Index 4 is Square because the list order is fixed, as the first test shows.
    const json& square = r.body[4];
    EXPECT_EQ(square["transaction_count"], 2);
    EXPECT_EQ(square["order_count"], 1);
    EXPECT_EQ(square["last_transaction_date"], "2025-10-02");
    EXPECT_EQ(square["last_sync_at"], "2025-10-03T09:00:00+10:00");
    // The Square token set in the environment must not appear anywhere in the response text.
    EXPECT_EQ(r.text.find("sq_token"), std::string::npos);
}

TEST_F(ConnectorsApiTest, UnknownNamesAreNotFound) {
    // Both actions give 404 with the same sentence for a name that is not a connector.
    for (const char* action : {"test", "sync"}) {
        auto r = post(std::string("/api/connectors/etsy/") + action);
        EXPECT_EQ(r.status, 404) << action;
        EXPECT_EQ(r.body["detail"], "No connector called etsy") << action;
    }
}

TEST_F(ConnectorsApiTest, SyncRefusesAnUnreadableStartDate) {
    // A start date that cannot be read is refused with 400 and a sentence that quotes the input.
    auto r = post("/api/connectors/bricklink/sync", {{"since", "banana"}});
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body["detail"], "Could not read 'banana' as a date.");
    // A field of the wrong type and a body that is not valid JSON are both refused with 422, not
    // with the 400 kept for dates.
    EXPECT_EQ(post("/api/connectors/bricklink/sync", {{"limit", "ten"}}).status, 422);
    EXPECT_EQ(send("POST", "/api/connectors/bricklink/sync", "{", "application/json").status, 422);
}

TEST_F(ConnectorsApiTest, SyncThatCannotRunFailsWithASentence) {
    struct Case {
        const char* name;
        std::string body;
    };
    // Empty body, empty object, a date with slashes, explicit nulls and a blank start date: none
    // is refused as a bad request; each reaches a connector that cannot run here and fails with
    // 502.
    const Case cases[] = {
        {"bricklink", ""},
        {"brickowl", "{}"},
        {"stripe", R"({"since": "1/7/2025", "import_gross": true})"},
        {"square", R"({"since": null, "limit": null})"},
        {"paypal", R"({"since": "  "})"},
    };
    for (const auto& c : cases) {
        auto r = send("POST", std::string("/api/connectors/") + c.name + "/sync", c.body, "application/json");
        EXPECT_EQ(r.status, 502) << c.name << " " << r.text;
        ASSERT_TRUE(r.body["detail"].is_string()) << c.name;
        EXPECT_FALSE(r.body["detail"].get<std::string>().empty()) << c.name;
        // A failed sync must leave the last_sync_ setting for that connector unset, so the status
        // list does not show a sync that never finished.
        EXPECT_TRUE(db::setting(std::string("last_sync_") + c.name).is_null()) << c.name;
    }
    // With no body at all, Stripe's failure sentence tells the user where to add the key.
    EXPECT_EQ(post("/api/connectors/stripe/sync").body["detail"],
              "Stripe is not set up yet. Add your Stripe key under Data & Imports, API Keys.");
    // After all these failures no sync is left marked as running, so a later sync is not blocked.
    EXPECT_FALSE(connectors::sync_running());
}

TEST_F(ConnectorsApiTest, TestAnswersASentenceEvenWhenItFails) {
    // The test route answers 200 even when the connection fails; the failure shows as ok false
    // with a sentence in detail.
    auto r = post("/api/connectors/paypal/test");
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body, json({{"ok", false},
                           {"detail", "PayPal is not set up yet. Add your PayPal details under Data & Imports, API Keys."}}));
    r = post("/api/connectors/bricklink/test");
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["ok"], false);
    EXPECT_TRUE(r.body["detail"].is_string());
}

TEST_F(ConnectorsApiTest, OrdersListNewestFirstWithFilters) {
    struct Stored {
        const char* channel;
        const char* id;
        fy::Date date;
    };
    // B1 falls on the last day of the earlier financial year and B2 on the first day of the next,
    // so the fy filter must split them.
    const Stored stored[] = {
        {"bricklink", "B1", {2025, 6, 30}},
        {"bricklink", "B2", {2025, 7, 1}},
        {"brickowl", "O1", {2025, 8, 15}},
        {"bricklink", "B3", {2025, 9, 2}},
    };
    for (const auto& s : stored) {
        connectors::Order o;
        o.channel = s.channel;
        o.external_order_id = s.id;
        o.order_date = s.date;
        o.buyer = "brickfan";
        o.items_cents = 1000;
        o.grand_total_cents = 1250;
        o.item_count = 3;
        o.status = "PAID";
        // A raw field is stored with each order, and the key list checked below shows that the
        // orders route does not return it.
        o.raw = {{"secret_field", "kept in the books only"}};
        connectors::store_order(o);
    }
    db::commit();

    struct Case {
        const char* name;
        std::string query;
        std::vector<std::string> ids;
    };
    // Each list is expected newest first; a limit takes from the newest end, and a channel with no
    // orders gives an empty list.
    const Case cases[] = {
        {"all", "", {"B3", "O1", "B2", "B1"}},
        {"one year", "?fy=2025-26", {"B3", "O1", "B2"}},
        {"one channel", "?channel=bricklink", {"B3", "B2", "B1"}},
        {"both", "?fy=2024-25&channel=bricklink", {"B1"}},
        {"limited", "?limit=2", {"B3", "O1"}},
        {"nothing", "?channel=square", {}},
    };
    for (const auto& c : cases) {
        auto r = get("/api/orders" + c.query);
        ASSERT_EQ(r.status, 200) << c.name << " " << r.text;
        std::vector<std::string> ids;
        for (const auto& o : r.body) ids.push_back(o["external_order_id"].get<std::string>());
        EXPECT_EQ(ids, c.ids) << c.name;
    }

    // The route's field order is fixed: the keys must come back in exactly this sequence, and raw
    // is not among them.
    const json first = get("/api/orders?limit=1").body.at(0);
    std::vector<std::string> keys;
    for (const auto& [key, value] : first.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "channel", "external_order_id", "order_date", "buyer", "currency",
                                              "items_cents", "shipping_cents", "fee_cents", "grand_total_cents",
                                              "item_count", "lot_count", "status", "fy"}));
    EXPECT_EQ(first["grand_total_cents"], 1250);
    // Currency is never set on the stored orders yet reads AUD, fy comes from the order date, and
    // an unset lot_count is null.
    EXPECT_EQ(first["currency"], "AUD");
    EXPECT_EQ(first["fy"], "2025-26");
    EXPECT_TRUE(first["lot_count"].is_null());
}

}  // namespace
