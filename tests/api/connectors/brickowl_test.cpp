// The Brick Owl connector over real HTTP against a stand-in Brick Owl: paid orders split
// into goods and postage, re-syncs, orders recorded whole and split later, refusals that
// write nothing and never show the key, and a cancelled order flagged once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "config/config.h"
#include "db/db.h"
#include "fakes/fake_brickowl.h"
#include "fy.h"
#include "support/api_server.h"

namespace {

using testing_support::ApiTest;
using testing_support::Response;

// Expected note on a goods entry when an order's goods, postage and tax do not add up to its
// total; the whole total is then booked as goods and the entry is left as needs_review.
constexpr const char* REVIEW_NOTE =
    "Brick Owl did not return a breakdown that matches the order total, so Ledgerwick has recorded the full "
    "amount as goods income.\nIf part of the order was postage, review the entry and split the amounts manually.";

class BrickOwlTest : public ApiTest {
protected:
    // Runs before the API server starts, so the connector's configuration picks up the
    // FakeBrickOwl server's URL and its valid key; tests that change either variable later must
    // call config::reload() for it to take effect.
    void before_start() override {
        owl = std::make_unique<fakes::FakeBrickOwl>();
        setenv("LWK_BRICKOWL_URL", owl->url().c_str(), 1);
        setenv("BRICKOWL_API_KEY", owl->key().c_str(), 1);
    }

    // Every reply from the connector routes goes through here, so every test checks the key stays out.
    Response sync(const json& body = {{"since", "2024-01-01"}}) {
        Response r = post("/api/connectors/brickowl/sync", body);
        EXPECT_EQ(r.text.find(owl->key()), std::string::npos) << r.text;
        return r;
    }
    Response test_connection() {
        Response r = post("/api/connectors/brickowl/test");
        EXPECT_EQ(r.text.find(owl->key()), std::string::npos) << r.text;
        return r;
    }

    // Looks up one connector entry by its external id, which has the form "<order id>:goods" or
    // "<order id>:shipping", adding the category code and account name; a missing entry comes back
    // as null, which tests use to show that no postage line was written.
    static json entry(const std::string& external_id) {
        return db::one(
            "SELECT t.*, c.code AS category_code, a.name AS account_name FROM transactions t "
            "LEFT JOIN categories c ON c.id = t.category_id LEFT JOIN accounts a ON a.id = t.account_id "
            "WHERE t.source = 'brickowl' AND t.external_id = ?",
            {external_id});
    }
    // Returns the sales_orders row the connector keeps for one Brick Owl order, or null if the
    // order was never stored.
    static json stored_order(const std::string& order_id) {
        return db::one("SELECT * FROM sales_orders WHERE channel = 'brickowl' AND external_order_id = ?", {order_id});
    }
    static int64_t count(const char* sql) { return db::scalar(sql).get<int64_t>(); }

    // Created in before_start, so it exists for every test body and every helper call.
    std::unique_ptr<fakes::FakeBrickOwl> owl;
};

// Each listed order covers one branch: 1001 has tax, 1002 uses other field names and has no
// postage, 1003 is unpaid, 1004 is cancelled, 1005's detail view fails and 1006 predates the start
// date.
TEST_F(BrickOwlTest, SyncSplitsPaidOrdersAndSkipsTheRest) {
    const json taxed = {{"order_id", "1001"}, {"status", "Shipped"}, {"order_date", "2024-05-01"}};
    json taxed_detail = taxed;
    taxed_detail.update({{"sub_total", "20.00"}, {"ship_total", "5.00"}, {"base_order_total", "25.00"},
                         {"tax_amount", "2.27"}, {"buyer_name", "Ann Brick"}, {"base_currency", "EUR"},
                         {"total_quantity", "12"}, {"total_lots", 3}});
    // 1001 gets a separate detail reply, so the list row and the detail the connector fetches
    // differ; raw_json is later compared with the detail.
    owl->put_order(taxed, taxed_detail);
    // A numeric order_id, iso_order_time in place of order_date, order_total in place of
    // base_order_total and only customer_username for the buyer check that these alternatives are
    // read too.
    owl->put_order({{"order_id", 1002}, {"status", ""}, {"iso_order_time", "2024-05-02T09:00:00"},
                    {"customer_username", "brickfan"}, {"sub_total", "10.00"}, {"ship_total", "0"},
                    {"order_total", "10.00"}});
    owl->put_order({{"order_id", "1003"}, {"status", "Payment Sent"}, {"order_date", "2024-05-03"}});
    owl->put_order({{"order_id", "1004"}, {"status", "Cancelled"}, {"order_date", "2024-05-03"}});
    owl->put_order({{"order_id", "1005"}, {"status", "Shipped"}, {"order_date", "2024-05-04"},
                    {"sub_total", "8.00"}, {"ship_total", "2.00"}, {"total", "10.00"}});
    owl->put_order({{"order_id", "1006"}, {"status", "Shipped"}, {"order_date", "2023-12-31"}});
    owl->fail_view("1005");

    Response r = sync();
    ASSERT_EQ(r.status, 200) << r.text;
    // 1006 falls before "since", so only five orders are listed. Goods and postage are booked net
    // of tax, with the tax shared in proportion: 2500 minus 227 leaves 2273, which split 20:5
    // gives 1818.4 and 454.6, rounded to 1818 and 455.
    const json want = {{"channel", "brickowl"},
                       {"listed", 5},
                       {"new", 2},
                       {"skipped_dead", 1},
                       {"skipped_unpaid", 1},
                       {"already_had", 0},
                       {"failed", 1},
                       {"unsplit", 0},
                       {"income_cents", 1818 + 1000},
                       {"shipping_cents", 455},
                       {"mismatches", {"order 1005: Brick Owl had a problem on its side (error 500). Try again later."}},
                       {"statuses", {{"shipped", 2}, {"(none)", 1}}},
                       {"now_cancelled", 0},
                       {"notes", json::array()},
                       {"since", "2024-01-01"}};
    EXPECT_EQ(r.body, want);

    // The first request is the order list, sent with a limit of 1000 and the start date as Unix
    // seconds.
    const auto list_request = owl->requests().front();
    EXPECT_EQ(list_request.path, "/v1/order/list");
    EXPECT_EQ(list_request.query.at("limit"), "1000");
    EXPECT_EQ(list_request.query.at("order_time"), "1704067200");  // 2024-01-01 00:00 UTC

    struct Want {
        const char* external_id;
        int64_t amount;
        const char* category, *description;
    };
    const Want entries[] = {
        {"1001:goods", 1818, "INC-BO", "Brick Owl order 1001"},
        {"1001:shipping", 455, "INC-SHIP", "Postage charged - Brick Owl order 1001"},
        {"1002:goods", 1000, "INC-BO", "Brick Owl order 1002"},
    };
    for (const auto& w : entries) {
        const json e = entry(w.external_id);
        ASSERT_FALSE(e.is_null()) << w.external_id;
        EXPECT_EQ(e["amount_cents"], w.amount) << w.external_id;
        EXPECT_EQ(e["category_code"], w.category) << w.external_id;
        EXPECT_EQ(e["description"], w.description) << w.external_id;
        EXPECT_EQ(e["account_name"], "PayPal") << w.external_id;
        EXPECT_EQ(e["status"], "confirmed") << w.external_id;
        EXPECT_TRUE(e["notes"].is_null()) << w.external_id;
        // The reference is the bare order id; these ids are four characters long, so the first
        // four characters of the external id give it.
        EXPECT_EQ(e["reference"], std::string(w.external_id).substr(0, 4)) << w.external_id;
        // Each entry points back to the stored order it came from.
        EXPECT_EQ(e["order_id"], stored_order(e["reference"].get<std::string>())["id"]) << w.external_id;
    }
    // A zero ship_total writes no postage entry at all, not a zero-amount one.
    EXPECT_TRUE(entry("1002:shipping").is_null());
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE source = 'brickowl'"), 3);

    const json order = stored_order("1001");
    EXPECT_EQ(order["items_cents"], 1818);
    EXPECT_EQ(order["shipping_cents"], 455);
    EXPECT_EQ(order["tax_cents"], 227);
    EXPECT_EQ(order["grand_total_cents"], 2500);
    EXPECT_EQ(order["buyer"], "Ann Brick");
    EXPECT_EQ(order["currency"], "EUR");
    EXPECT_EQ(order["item_count"], 12);
    EXPECT_EQ(order["lot_count"], 3);
    EXPECT_EQ(order["status"], "Shipped");
    EXPECT_EQ(json::parse(order["raw_json"].get<std::string>()), taxed_detail);
    EXPECT_EQ(stored_order("1002")["buyer"], "brickfan");

    // Again: what is stored is not fetched twice, the failed order is tried again.
    owl->fail_view("1005", 0);
    r = sync();
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["already_had"], 2);
    EXPECT_EQ(r.body["new"], 1);
    EXPECT_EQ(r.body["failed"], 0);
    // 1001 and 1002 count as already_had, and 1001's detail is not fetched a second time.
    EXPECT_EQ(owl->view_count("1001"), 1u);
    EXPECT_EQ(entry("1005:shipping")["amount_cents"], 200);
    // The three earlier entries plus goods and postage for 1005.
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE source = 'brickowl'"), 5);
}

TEST_F(BrickOwlTest, WithoutStartDateLooksBackAYearAndHonoursTheLimit) {
    json listing = json::array();
    // The listing has 11 twice and one row with an empty id. Only rows with an id are given to
    // put_order, so the empty row exists only in the list reply.
    for (const char* id : {"11", "12", "11", "", "13"}) {
        const json order = {{"order_id", id}, {"status", "Shipped"}, {"order_date", fy::today().iso()},
                            {"total", "5.00"}};
        listing.push_back(order);
        if (*id) owl->put_order(order);
    }
    owl->answer_list_with(listing);  // one order listed twice, one without an id
    // No "since" is sent here, so the start date falls back to a year before today.
    Response r = sync({{"limit", 2}});
    ASSERT_EQ(r.status, 200) << r.text;
    // The duplicate and the id-less row are dropped, leaving three distinct orders. The limit of 2
    // then stops the sync after 11 and 12, so 13 is never stored.
    EXPECT_EQ(r.body["listed"], 3);
    EXPECT_EQ(r.body["new"], 2);
    EXPECT_FALSE(stored_order("12").is_null());
    EXPECT_TRUE(stored_order("13").is_null());
    const fy::Date start = fy::Date::from_days(fy::today().days() - 365);
    // order_time is the start day's count from days() times 86400 seconds.
    EXPECT_EQ(owl->requests().front().query.at("order_time"), std::to_string(start.days() * 86400));
}

TEST_F(BrickOwlTest, OrderThatDoesNotAddUpIsRecordedWholeAndSplitLater) {
    // sub_total plus ship_total is 35.00, but the total says 40.00, so the breakdown does not
    // match.
    const json whole = {{"order_id", "2001"}, {"status", "Shipped"}, {"order_date", "2024-06-01"},
                        {"base_order_total", "40.00"}, {"sub_total", "30.00"}, {"ship_total", "5.00"}};
    json edited = whole;
    edited["order_id"] = "2002";
    owl->put_order(whole);
    owl->put_order(edited);

    Response r = sync();
    ASSERT_EQ(r.status, 200) << r.text;
    // Both orders are booked whole at 4000 each, giving 8000 of income and no postage. The resplit
    // key is left out entirely when nothing was split again.
    EXPECT_EQ(r.body["unsplit"], 2);
    EXPECT_EQ(r.body["income_cents"], 8000);
    EXPECT_EQ(r.body["shipping_cents"], 0);
    EXPECT_FALSE(r.body.contains("resplit"));
    const json goods = entry("2001:goods");
    EXPECT_EQ(goods["amount_cents"], 4000);
    EXPECT_EQ(goods["status"], "needs_review");
    EXPECT_EQ(goods["notes"], REVIEW_NOTE);
    EXPECT_TRUE(entry("2001:shipping").is_null());
    const json order = stored_order("2001");
    EXPECT_EQ(order["items_cents"], 4000);
    EXPECT_EQ(order["shipping_cents"], 0);
    EXPECT_EQ(order["tax_cents"], 0);
    EXPECT_EQ(order["grand_total_cents"], 4000);

    // The person edits one of them: from then on it is theirs.
    const int64_t edited_id = entry("2002:goods")["id"].get<int64_t>();
    // Changing the description through the API marks 2002 as edited by the person, and the
    // connector must leave it alone from then on.
    ASSERT_EQ(patch("/api/transactions/" + std::to_string(edited_id), {{"description", "Brick Owl 2002, checked"}})
                  .status,
              200);

    // Brick Owl's figures now add up for both.
    for (const char* id : {"2001", "2002"}) {
        json fixed = whole;
        fixed["order_id"] = id;
        fixed["sub_total"] = "35.00";
        // With sub_total at 35.00 the figures now add up to 40.00 for both orders.
        owl->set_detail(id, fixed);
    }
    const size_t views_of_edited = owl->view_count("2002");
    // Both orders are already stored. Only 2001, still unedited and flagged, is fetched again and
    // split, and the notes report that one split.
    r = sync();
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["already_had"], 2);
    EXPECT_EQ(r.body["resplit"], 1);
    EXPECT_EQ(r.body["notes"],
              json({"1 earlier Brick Owl order was recorded as one lump of goods income. Now split into goods and "
                    "postage, and no longer flagged."}));

    // The lump entry is reused: its amount drops to the goods share, it is confirmed again and its
    // review note is cleared.
    const json split = entry("2001:goods");
    EXPECT_EQ(split["amount_cents"], 3500);
    EXPECT_EQ(split["status"], "confirmed");
    EXPECT_TRUE(split["notes"].is_null());
    const json postage = entry("2001:shipping");
    ASSERT_FALSE(postage.is_null());
    EXPECT_EQ(postage["amount_cents"], 500);
    EXPECT_EQ(postage["category_code"], "INC-SHIP");
    // The new postage entry copies its account and date from the order's existing entry.
    EXPECT_EQ(postage["account_name"], split["account_name"]);
    EXPECT_EQ(postage["txn_date"], "2024-06-01");
    const json resplit_order = stored_order("2001");
    EXPECT_EQ(resplit_order["items_cents"], 3500);
    EXPECT_EQ(resplit_order["shipping_cents"], 500);
    EXPECT_EQ(json::parse(resplit_order["raw_json"].get<std::string>())["sub_total"], "35.00");
    // The re-split leaves an audit row holding the totals it used, so the change can be traced.
    const json audit = db::one("SELECT detail FROM audit_log WHERE entity = 'sales_order' AND action = 'resplit' "
                               "AND entity_id = ?",
                               {resplit_order["id"]});
    ASSERT_FALSE(audit.is_null());
    EXPECT_EQ(json::parse(audit["detail"].get<std::string>()),
              json({{"by", "brickowl connector"}, {"total", 4000}, {"goods", 3500}, {"shipping", 500},
                    {"tax", 0}, {"coupon", 0}, {"ok", true}}));

    EXPECT_EQ(entry("2002:goods")["status"], "needs_review");
    EXPECT_TRUE(entry("2002:shipping").is_null());
    // The edited order is not viewed again, so its view count is unchanged.
    EXPECT_EQ(owl->view_count("2002"), views_of_edited);  // not even asked about again

    // With nothing left flagged, a third sync reports no resplit.
    r = sync();
    EXPECT_FALSE(r.body.contains("resplit")) << r.text;
}

TEST_F(BrickOwlTest, RefusalsWriteNothingAndNeverShowTheKey) {
    owl->put_order({{"order_id", "5"}, {"status", "Shipped"}, {"order_date", "2024-05-01"}, {"total", "5.00"}});
    // In each case a null key keeps the valid key. A list_reply replaces the list answer, and
    // nullopt restores the normal answer.
    struct Case {
        const char* name;
        const char* key;  // the key the program holds
        std::optional<json> list_reply;
        const char* detail;
    };
    const Case cases[] = {
        {"wrong key", "owl-wrong-key-1234", std::nullopt, "Brick Owl rejected the API key."},
        {"no key", "", std::nullopt,
         "Brick Owl is not set up yet. Add your Brick Owl key under Data & Imports, API Keys."},
        {"an object for the list", nullptr, json{{"error", "maintenance"}},
         "Unexpected reply from the order list: an object"},
        {"text for the list", nullptr, json("Down for maintenance"), "Unexpected reply from the order list: text"},
        {"a number for the list", nullptr, json(7), "Unexpected reply from the order list: a number"},
        {"an empty list reply", nullptr, json(""), "Unexpected reply from the order list: nothing"},
    };
    // Accounts are counted before the loop so the test can show that a refused sync creates none.
    const int64_t accounts = count("SELECT COUNT(*) FROM accounts");
    for (const auto& c : cases) {
        const size_t requests_before = owl->requests().size();
        // Every case resets the key variable and reloads config, so one case's key does not carry
        // into the next.
        setenv("BRICKOWL_API_KEY", c.key ? c.key : owl->key().c_str(), 1);
        config::reload();
        owl->answer_list_with(c.list_reply);
        Response r = sync();
        EXPECT_EQ(r.status, 502) << c.name;
        EXPECT_EQ(r.body["detail"], c.detail) << c.name;
        EXPECT_EQ(r.text.find("owl-wrong-key-1234"), std::string::npos) << c.name;
        EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 0) << c.name;
        EXPECT_EQ(count("SELECT COUNT(*) FROM sales_orders"), 0) << c.name;
        EXPECT_EQ(count("SELECT COUNT(*) FROM accounts"), accounts) << c.name;
        // A refused sync must not record a last sync time.
        EXPECT_TRUE(db::setting("last_sync_brickowl").is_null()) << c.name;
        if (std::string_view(c.name) == "no key") {
            // With no key the connector must stop before sending anything.
            EXPECT_EQ(owl->requests().size(), requests_before) << "no request without a key";
        }
    }

    setenv("BRICKOWL_API_KEY", "owl-wrong-key-1234", 1);
    config::reload();
    // The connection test reports a refusal as ok false with a detail in a 200-style body, not as
    // a 502.
    EXPECT_EQ(test_connection().body, json({{"ok", false}, {"detail", "Brick Owl rejected the API key."}}));

    setenv("BRICKOWL_API_KEY", owl->key().c_str(), 1);
    config::reload();
    owl->answer_list_with(std::nullopt);
    EXPECT_EQ(test_connection().body,
              json({{"ok", true}, {"detail", "Authenticated. Order list reachable (1 row sampled)."}}));
    // The connection test samples the list with a limit of 1.
    EXPECT_EQ(owl->requests().back().query.at("limit"), "1");

    // A failure whose text would carry the address: the service cannot be reached at all.
    setenv("LWK_BRICKOWL_URL", "http://127.0.0.1:1", 1);
    config::reload();
    Response r = sync();
    EXPECT_EQ(r.status, 502);
    EXPECT_EQ(r.body["detail"], "Could not reach Brick Owl. Check your internet connection and try again.");
}

// Orders 61 to 63 each fail in a different way, and 64 has odd values that are still readable.
// Every failure is counted and reported, and the sync carries on.
TEST_F(BrickOwlTest, OneOrderThatCannotBeReadSkipsOnlyThatOrder) {
    const json base = {{"status", "Shipped"}, {"order_date", "2024-05-01"}, {"total", "5.00"}, {"ship_total", "1.00"},
                       {"sub_total", "4.00"}};
    auto with_id = [&](const char* id) {
        json o = base;
        o["order_id"] = id;
        return o;
    };
    owl->put_order(with_id("61"));
    owl->fail_view("61");
    // The detail reply for 62 is a JSON array instead of an object.
    owl->put_order(with_id("62"), json::array({1, 2}));
    json undated = with_id("63");
    undated.erase("order_date");
    // Leaves no date the connector can parse, so 63 is reported rather than stored.
    undated["order_time"] = "next tuesday";
    owl->put_order(undated);
    // Odd kinds of value in an order that can be read: counts and figures read as nothing.
    json odd = with_id("64");
    // Values too large for a count, an object for the tax and an array for the buyer are all read
    // as missing. The buyer then comes from customer_username, and with no tax the figures stay at
    // 400 and 100.
    odd["total_quantity"] = 1e300;
    odd["total_lots"] = 18446744073709551615u;
    odd["tax_amount"] = json::object({{"x", 1}});
    odd["buyer_name"] = json::array();
    odd["customer_username"] = "brickfan";
    owl->put_order(odd);

    Response r = sync();
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["failed"], 3);
    EXPECT_EQ(r.body["new"], 1);
    EXPECT_EQ(r.body["mismatches"], json({"order 61: Brick Owl had a problem on its side (error 500). Try again later.",
                                          "order 62: Unexpected reply from the order view: a list",
                                          "order 63: could not read an order date"}));
    const json stored = stored_order("64");
    EXPECT_EQ(stored["buyer"], "brickfan");
    EXPECT_TRUE(stored["item_count"].is_null());
    EXPECT_TRUE(stored["lot_count"].is_null());
    EXPECT_EQ(stored["items_cents"], 400);
    EXPECT_EQ(stored["shipping_cents"], 100);
    // Only 64 is stored, showing that the three failures wrote nothing.
    EXPECT_EQ(count("SELECT COUNT(*) FROM sales_orders"), 1);
}

TEST_F(BrickOwlTest, CancelledOrderImportedEarlierIsFlaggedOnce) {
    owl->put_order({{"order_id", "3001"}, {"status", "Shipped"}, {"order_date", "2024-05-01"},
                    {"sub_total", "8.00"}, {"ship_total", "2.00"}, {"total", "10.00"}});
    // The first sync imports 3001 with goods and postage entries, so the cancellation below hits
    // an order that is already booked.
    ASSERT_EQ(sync().body["new"], 1);

    owl->set_status("3001", "Cancelled");
    // The cancelled order counts as skipped_dead like any dead order, and because it was imported
    // earlier it also counts in now_cancelled.
    Response r = sync();
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["skipped_dead"], 1);
    EXPECT_EQ(r.body["now_cancelled"], 1);
    EXPECT_EQ(r.body["notes"], json({"Brick Owl order 3001 is now cancelled. Its entries are flagged for review: "
                                     "delete them if the buyer was refunded."}));
    // The stored status is rewritten as CANCELLED, and both entries are flagged for review.
    EXPECT_EQ(stored_order("3001")["status"], "CANCELLED");
    for (const char* id : {"3001:goods", "3001:shipping"}) EXPECT_EQ(entry(id)["status"], "needs_review") << id;

    // A later sync still skips the order but does not flag it or add the note again.
    r = sync();
    EXPECT_EQ(r.body["skipped_dead"], 1);
    EXPECT_EQ(r.body["now_cancelled"], 0);
    EXPECT_EQ(r.body["notes"], json::array());
}

}  // namespace
