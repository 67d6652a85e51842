// The BrickLink connector over real HTTP against a local stand-in that checks each request's
// OAuth signature: the connection test, splitting paid orders into goods and postage,
// re-syncs, refusals, one sync at a time, failures part way and cancelled orders.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "config/config.h"
#include "connectors/bricklink.h"
#include "db/db.h"
#include "fakes/fake_bricklink.h"
#include "support/api_server.h"

namespace {

using fakes::FakeBrickLink;
using testing_support::ApiTest;
using testing_support::Response;

// Payment blocks: paid with a payment date, received but without a date, and unpaid.
const json PAID = {{"method", "Stripe"}, {"status", "Completed"}, {"date_paid", "2026-03-02T12:00:00.000Z"}};
const json RECEIVED_NO_DATE = {{"method", "Stripe"}, {"status", "Received"}};
const json UNPAID = {{"method", "Stripe"}, {"status", "None"}};
// A cost block whose parts agree: 20 + 5 = 25.
const json SIMPLE_COST = {{"subtotal", "20.0000"}, {"shipping", "5.0000"}, {"grand_total", "25.0000"}};

// Expected whether the fake refuses in its reply body or with HTTP 401.
const std::string SIGNATURE_REFUSAL =
    "BrickLink recognised the keys but the sign-in did not match. The Consumer Secret or the Token Secret is "
    "most likely wrong. (BrickLink said: SIGNATURE_INVALID: the signature does not match)";

class BrickLinkTest : public ApiTest {
protected:
    FakeBrickLink fake;

    // Points the program at the fake through the environment before the server starts.
    void before_start() override { fake.use_in_environment(); }

    // Defaults to syncing from 2026-01-01, so orders dated earlier are not listed.
    Response sync(json body = {{"since", "2026-01-01"}}) { return post("/api/connectors/bricklink/sync", body); }
    Response test() { return post("/api/connectors/bricklink/test"); }

    // Sets the variable and reloads the configuration, so the running server uses the new key on
    // its next call.
    static void use_keys(const std::string& name, const std::string& value) {
        setenv(name.c_str(), value.c_str(), 1);
        config::reload();
    }
    // BrickLink-sourced entries with category code and account name, in insertion order, for exact
    // comparison.
    static json entries() {
        return db::query(
            "SELECT t.external_id, t.txn_date, t.description, t.amount_cents, c.code, a.name AS account, "
            "t.reference, t.notes, t.status, t.order_id FROM transactions t "
            "LEFT JOIN categories c ON c.id = t.category_id LEFT JOIN accounts a ON a.id = t.account_id "
            "WHERE t.source = 'bricklink' ORDER BY t.id");
    }
    static int64_t count(const char* table) {
        return db::scalar(std::string("SELECT COUNT(*) FROM ") + table, {}, 0).get<int64_t>();
    }
    // Paths of order details asked for, in order.
    std::vector<std::string> detail_requests() const {
        std::vector<std::string> out;
        for (const auto& seen : fake.requests())
            if (seen.path.rfind("/api/store/v1/orders/", 0) == 0) out.push_back(seen.path.substr(21));
        return out;
    }
};

TEST_F(BrickLinkTest, APaidOrderBecomesGoodsAndPostage) {
    // Goods income is subtotal 10.00 minus the 1.00 coupon, which gives 9.00, and postage is 3.00.
    // The 0.90 of tax inside the 12.90 grand total is stored on the order but counted as neither.
    fake.put(FakeBrickLink::order(1001, "PAID",
                                  {{"subtotal", "10.0000"}, {"shipping", "3.0000"}, {"coupon", "1.0000"},
                                   {"salesTax_collected_by_BL", "0.9000"}, {"grand_total", "12.9000"}},
                                  PAID));
    auto r = sync();
    ASSERT_EQ(r.status, 200) << r.text;
    // The order sits only on the unfiled list, which the fake uses unless told otherwise.
    const json expected = {{"channel", "bricklink"}, {"listed", 1}, {"filed", 0}, {"unfiled", 1}, {"new", 1},
                           {"skipped_dead", 0}, {"skipped_unpaid", 0}, {"already_had", 0}, {"failed", 0},
                           {"now_cancelled", 0}, {"income_cents", 900}, {"shipping_cents", 300},
                           {"mismatches", json::array()}, {"unpaid_examples", json::array()},
                           {"notes", json::array()}, {"since", "2026-01-01"}};
    EXPECT_EQ(r.body, expected);

    const json order = db::one("SELECT * FROM sales_orders");
    EXPECT_EQ(order["channel"], "bricklink");
    EXPECT_EQ(order["external_order_id"], "1001");
    EXPECT_EQ(order["order_date"], "2026-03-02");
    EXPECT_EQ(order["buyer"], "minifan");
    EXPECT_EQ(order["currency"], "AUD");
    EXPECT_EQ(order["items_cents"], 1000);
    EXPECT_EQ(order["shipping_cents"], 300);
    EXPECT_EQ(order["coupon_cents"], 100);
    EXPECT_EQ(order["tax_cents"], 90);
    EXPECT_EQ(order["grand_total_cents"], 1290);
    // Buyer, currency and the item and lot counts come from the fake's order builder, not from the
    // cost block above.
    EXPECT_EQ(order["item_count"], 12);
    EXPECT_EQ(order["lot_count"], 3);
    EXPECT_EQ(order["status"], "PAID");
    EXPECT_EQ(json::parse(order["raw_json"].get<std::string>())["order_id"], 1001);

    const json rows = entries();
    ASSERT_EQ(rows.size(), 2u);
    // The goods entry's external id is "<order>:goods" and its account is named from the payment
    // method. Postage becomes a separate ":shipping" entry.
    const json goods = {{"external_id", "1001:goods"}, {"txn_date", "2026-03-02"},
                        {"description", "BrickLink order 1001 - minifan"}, {"amount_cents", 900},
                        {"code", "INC-BL"}, {"account", "Stripe"}, {"reference", "1001"},
                        {"notes", "Goods total after any discounts, coupons or credits have been subtracted."},
                        {"status", "confirmed"}, {"order_id", order["id"]}};
    const json postage = {{"external_id", "1001:shipping"}, {"txn_date", "2026-03-02"},
                          {"description", "Postage charged - BrickLink order 1001"}, {"amount_cents", 300},
                          {"code", "INC-SHIP"}, {"account", "Stripe"}, {"reference", "1001"},
                          {"notes", "Postage the buyer paid. Assessable income; the postage you pay out is the "
                                    "matching cost."},
                          {"status", "confirmed"}, {"order_id", order["id"]}};
    EXPECT_EQ(rows[0], goods);
    EXPECT_EQ(rows[1], postage);
    // The account named after the payment method is created on the first sync that needs it.
    const json stripe = db::one("SELECT kind, notes FROM accounts WHERE name = 'Stripe'");
    EXPECT_EQ(stripe["kind"], "stripe");
    EXPECT_EQ(stripe["notes"], "Created automatically the first time Stripe was synced.");

    const auto seen = fake.requests();
    // The unfiled list, then the filed list, then one detail per new order, each correctly signed.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].query, (std::map<std::string, std::string>{{"direction", "in"}, {"filed", "false"}}));
    EXPECT_EQ(seen[1].query, (std::map<std::string, std::string>{{"direction", "in"}, {"filed", "true"}}));
    EXPECT_EQ(seen[2].path, "/api/store/v1/orders/1001");
    for (const auto& s : seen) EXPECT_TRUE(s.signed_ok) << s.path;

    // Without a start date the sync looks back 60 days from the newest stored order.
    EXPECT_EQ(bricklink::default_since(), fy::Date::from_days(fy::Date{2026, 3, 2}.days() - 60));
    // An empty body uses that default, finds 1001 again and counts it as already held.
    r = sync(json::object());
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["already_had"], 1);
}

TEST_F(BrickLinkTest, EachListedOrderIsSortedOnce) {
    auto paid = [](int64_t id, const json& cost, const json& payment = PAID) {
        return FakeBrickLink::order(id, "PAID", cost, payment);
    };
    // Order 2001 is on both lists. Order 2002 is only on the filed list and is received without a
    // payment date, so its own order date, 2026-02-10, is used.
    fake.put(paid(2001, SIMPLE_COST), FakeBrickLink::Lists::Both);
    fake.put(FakeBrickLink::order(2002, "Completed", SIMPLE_COST, RECEIVED_NO_DATE, "2026-02-10T12:00:00.000Z"),
             FakeBrickLink::Lists::Filed);
    fake.put(FakeBrickLink::order(2003, "Pending", SIMPLE_COST, UNPAID));
    fake.put(FakeBrickLink::order(2004, "", SIMPLE_COST, UNPAID));
    fake.put(FakeBrickLink::order(2005, "NPB", SIMPLE_COST, UNPAID));
    fake.put(FakeBrickLink::order(2006, "Cancelled", SIMPLE_COST, PAID));
    // Its parts add to 12.00 against a 20.00 grand total, which produces a mismatch note.
    fake.put(paid(2007, {{"subtotal", "10.0000"}, {"shipping", "2.0000"}, {"grand_total", "20.0000"}}));
    // Dated before the start date, so it is never listed.
    fake.put(FakeBrickLink::order(2008, "PAID", SIMPLE_COST, PAID, "2025-12-31T12:00:00.000Z"));
    fake.put(paid(2009, SIMPLE_COST));
    fake.set_detail(2009, json::object());  // an empty detail: the summary is used

    // Of the nine orders, eight are listed (2008 is too early), and 2001 is counted once under
    // unfiled. With limit 2 only 2001 (new) and 2003 (unpaid) are handled, and only 2001's detail
    // is fetched.
    auto r = sync({{"since", "2026-01-01"}, {"limit", 2}});
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["listed"], 8);
    EXPECT_EQ(r.body["filed"], 1);
    EXPECT_EQ(r.body["unfiled"], 7);
    EXPECT_EQ(r.body["new"], 1);  // the unfiled list comes first: 2001, then unpaid 2003
    EXPECT_EQ(r.body["skipped_unpaid"], 1);
    EXPECT_EQ(detail_requests(), (std::vector<std::string>{"2001"}));

    r = sync();
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["new"], 3);
    EXPECT_EQ(r.body["already_had"], 1);
    // Pending and a blank status count as unpaid, while NPB and Cancelled count as dead.
    EXPECT_EQ(r.body["skipped_unpaid"], 2);
    EXPECT_EQ(r.body["skipped_dead"], 2);
    EXPECT_EQ(r.body["now_cancelled"], 0);
    EXPECT_EQ(r.body["failed"], 0);
    EXPECT_EQ(r.body["notes"], json::array());
    EXPECT_EQ(r.body["unpaid_examples"],
              json({"order 2003 (PENDING) - not paid yet", "order 2004 (no status) - not paid yet"}));
    EXPECT_EQ(r.body["mismatches"],
              json({"order 2007: parts sum to $12.00 but BrickLink's final total is $20.00"}));
    // Income: 2007's 10.00 plus 20.00 each for 2009 and 2002. 2007 is stored at its parts despite
    // the mismatch.
    EXPECT_EQ(r.body["income_cents"], 1000 + 2000 + 2000);
    EXPECT_EQ(r.body["shipping_cents"], 200 + 500 + 500);
    // Details are fetched in list order, unfiled before filed, after 2001 from the first sync.
    EXPECT_EQ(detail_requests(), (std::vector<std::string>{"2001", "2007", "2009", "2002"}));

    const json stored = db::query("SELECT external_order_id, order_date, status FROM sales_orders ORDER BY id");
    EXPECT_EQ(stored, json::parse(R"([
        {"external_order_id":"2001","order_date":"2026-03-02","status":"PAID"},
        {"external_order_id":"2007","order_date":"2026-03-02","status":"PAID"},
        {"external_order_id":"2009","order_date":"2026-03-02","status":"PAID"},
        {"external_order_id":"2002","order_date":"2026-02-10","status":"COMPLETED"}])"));
    // Goods and postage for each of the four stored orders.
    EXPECT_EQ(count("transactions"), 8);

    // A later sync asks for no detail again and writes nothing new.
    const size_t asked = fake.request_count();
    r = sync();
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["already_had"], 4);
    EXPECT_EQ(r.body["new"], 0);
    // Only the two list requests are made; orders already held need no detail.
    EXPECT_EQ(fake.request_count(), asked + 2);
    EXPECT_EQ(count("transactions"), 8);
}

TEST_F(BrickLinkTest, ConnectionTest) {
    auto r = test();
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body, json({{"ok", true}, {"detail", "Authenticated. Catalogue reachable (3 colours)."}}));
    EXPECT_EQ(fake.request_count(), 1u);

    // A key one character short is refused from its length alone, and the fake's request count
    // stays at 1.
    use_keys("BRICKLINK_CONSUMER_KEY", fake.keys.consumer_key.substr(1));
    r = test();
    EXPECT_EQ(r.body, json({{"ok", false},
                            {"detail", "Consumer key is 31 characters. BrickLink's are 32 - it looks like part of "
                                       "it did not get copied, or something extra came with it."}}));
    EXPECT_EQ(fake.request_count(), 1u);

    // An empty key fails the test and the sync without any request reaching the fake.
    use_keys("BRICKLINK_CONSUMER_KEY", "");
    r = test();
    EXPECT_EQ(r.body, json({{"ok", false}, {"detail", "Not filled in: Consumer key"}}));
    r = sync();
    EXPECT_EQ(r.status, 502);
    EXPECT_EQ(r.body["detail"],
              "BrickLink is not set up yet. Add your BrickLink keys under Data & Imports, API Keys.");
    EXPECT_EQ(fake.request_count(), 1u);
}

TEST_F(BrickLinkTest, AWrongSecretIsExplainedAndNothingIsWritten) {
    fake.put(FakeBrickLink::order(4001, "PAID", SIMPLE_COST, PAID));
    // A token secret that does not match the fake's gives the signature refusal. Nothing is
    // stored, no account is created and no last-sync time is recorded.
    use_keys("BRICKLINK_TOKEN_SECRET", "0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F0F");
    for (const bool as_http_401 : {false, true}) {
        fake.refuse_with_http_401 = as_http_401;
        auto r = sync();
        EXPECT_EQ(r.status, 502) << as_http_401;
        EXPECT_EQ(r.body["detail"], SIGNATURE_REFUSAL) << as_http_401;
        EXPECT_EQ(test().body, json({{"ok", false}, {"detail", SIGNATURE_REFUSAL}})) << as_http_401;
    }
    EXPECT_EQ(count("transactions"), 0);
    EXPECT_EQ(count("sales_orders"), 0);
    EXPECT_TRUE(db::one("SELECT id FROM accounts WHERE name = 'Stripe'").is_null());
    EXPECT_TRUE(db::setting("last_sync_bricklink").is_null());
    for (const auto& s : fake.requests()) EXPECT_FALSE(s.signed_ok);
}

TEST_F(BrickLinkTest, OneSyncAtATime) {
    fake.put(FakeBrickLink::order(5001, "PAID", SIMPLE_COST, PAID));
    // Slows every fake reply by 700 ms, so the first sync is still in flight when the second one
    // arrives.
    fake.delay_ms = 700;
    auto first = std::async(std::launch::async, [this] { return sync(); });
    while (fake.request_count() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto second = sync();
    // Refused at once: the first sync is still waiting on BrickLink.
    EXPECT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_EQ(second.status, 409);
    EXPECT_EQ(second.body["detail"],
              "Another sync is still running. Wait for it to finish, then press Sync Now again.");
    auto done = first.get();
    EXPECT_EQ(done.status, 200) << done.text;
    EXPECT_EQ(done.body["new"], 1);
}

TEST_F(BrickLinkTest, FailuresPartWayKeepWhatCameBefore) {
    // The first call fails, so the whole sync fails and no last-sync time is recorded.
    fake.fail_from_call = 1;
    auto r = sync();
    EXPECT_EQ(r.status, 502);
    EXPECT_EQ(r.body["detail"], "BrickLink had a problem on its side (error 500). Try again later.");

    EXPECT_TRUE(db::setting("last_sync_bricklink").is_null());

    // Calls: the two lists, then one detail per order; from the fourth call on BrickLink fails,
    // which skips those orders only, to be tried again next time.
    for (int64_t id : {6001, 6002, 6003}) fake.put(FakeBrickLink::order(id, "PAID", SIMPLE_COST, PAID));
    fake.forget_requests();
    // Calls 1 and 2 are the lists and call 3 is 6001's detail. Calls 4 and 5, the details of 6002
    // and 6003, fail; they are counted as failed and described in mismatches.
    fake.fail_from_call = 4;
    r = sync();
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["new"], 1);
    EXPECT_EQ(r.body["failed"], 2);
    EXPECT_EQ(r.body["mismatches"],
              json({"order 6002: BrickLink had a problem on its side (error 500). Try again later.",
                    "order 6003: BrickLink had a problem on its side (error 500). Try again later."}));
    EXPECT_EQ(db::query("SELECT external_id FROM transactions ORDER BY id"),
              json::parse(R"([{"external_id":"6001:goods"},{"external_id":"6001:shipping"}])"));

    // 0 turns failures off. The next sync adds 6002 and 6003 and keeps 6001, for six entries.
    fake.fail_from_call = 0;
    r = sync();
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["already_had"], 1);
    EXPECT_EQ(r.body["new"], 2);
    EXPECT_EQ(count("transactions"), 6);
}

TEST_F(BrickLinkTest, ACancelledOrderIsFlaggedOnce) {
    fake.put(FakeBrickLink::order(7001, "PAID", SIMPLE_COST, PAID));
    // PURGED counts as dead, so this order is skipped and never stored.
    fake.put(FakeBrickLink::order(7002, "PURGED", SIMPLE_COST, PAID));  // never imported
    ASSERT_EQ(sync().body["new"], 1);

    // Putting the same id again replaces the order, now cancelled.
    fake.put(FakeBrickLink::order(7001, "Cancelled", SIMPLE_COST, PAID));
    auto r = sync();
    ASSERT_EQ(r.status, 200) << r.text;
    // Both orders are dead, but only 7001 was imported, so it alone is newly cancelled and noted.
    EXPECT_EQ(r.body["skipped_dead"], 2);
    EXPECT_EQ(r.body["now_cancelled"], 1);
    EXPECT_EQ(r.body["notes"], json({"BrickLink order 7001 is now cancelled. Its entries are flagged for review: "
                                     "delete them if the buyer was refunded."}));
    EXPECT_EQ(db::scalar("SELECT status FROM sales_orders WHERE external_order_id = '7001'"), "CANCELLED");
    // Appended to each of the order's entry notes, which are also set to needs_review.
    const std::string warning =
        " BrickLink now shows this order as cancelled. If the buyer was refunded, delete this entry or record "
        "the refund.";
    const json rows = entries();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["status"], "needs_review");
    EXPECT_EQ(rows[0]["notes"],
              "Goods total after any discounts, coupons or credits have been subtracted." + warning);
    EXPECT_EQ(rows[1]["status"], "needs_review");

    // A further sync repeats no note and leaves the flagged entries as they were.
    r = sync();
    EXPECT_EQ(r.body["skipped_dead"], 2);
    EXPECT_EQ(r.body["now_cancelled"], 0);
    EXPECT_EQ(r.body["notes"], json::array());
    EXPECT_EQ(entries(), rows);
}

TEST_F(BrickLinkTest, OddRepliesBecomeSentencesOrSafeFigures) {
    // An order list that is not a list fails the sync with a sentence and writes nothing.
    fake.put(FakeBrickLink::order(8001, "PAID", SIMPLE_COST, PAID));
    // A string, an object and a number each stand where the order list should be.
    for (const json& odd : {json("busy"), json::object({{"orders", 1}}), json(7)}) {
        fake.answer_lists_with(odd);
        auto r = sync();
        EXPECT_EQ(r.status, 502) << odd;
        EXPECT_EQ(r.body["detail"], "BrickLink sent an answer Ledgerwick could not read.") << odd;
    }
    EXPECT_EQ(count("sales_orders"), 0);
    // nullopt returns the fake to its normal lists.
    fake.answer_lists_with(std::nullopt);

    // Figures and counts of the wrong kind read as nothing; absurd amounts are held at a limit
    // rather than overflowing; the stored status is the listed one, upper-cased.
    json odd = FakeBrickLink::order(8001, "Packed", {{"subtotal", json::object({{"a", 1}})}, {"shipping", json::array({1})},
                                                     {"grand_total", true}, {"coupon", "90000000000000000"}},
                                    PAID);
    // Counts too large to hold are stored as null, and a numeric buyer is stored as the text "42".
    odd["total_count"] = 1e300;
    odd["unique_count"] = 18446744073709551615u;
    odd["buyer_name"] = 42;
    fake.set_detail(8001, odd);
    auto r = sync();
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["new"], 1);
    // Income is a subtotal of 0 minus the coupon held at 10,000,000,000,000 cents.
    EXPECT_EQ(r.body["income_cents"], -10'000'000'000'000);
    const json stored = db::one("SELECT status, items_cents, coupon_cents, item_count, lot_count, buyer "
                                "FROM sales_orders");
    // The stored status comes from the list, "PAID", not from the detail's "Packed".
    EXPECT_EQ(stored, json::parse(R"({"status":"PAID","items_cents":0,"coupon_cents":10000000000000,)"
                                  R"("item_count":null,"lot_count":null,"buyer":"42"})"));
}

}  // namespace
