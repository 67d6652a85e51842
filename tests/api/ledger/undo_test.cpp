// Undoing entry actions over real HTTP: every row an action changed comes back exactly (same
// id, every column), the rows it made go, the undo is audited and used once, and an undo is
// refused with nothing changed once any of those rows has moved on. Dry runs write nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "db/db.h"
#include "db/undo.h"
#include "services/ledger/ledger.h"
#include "support/api_server.h"

namespace {

using testing_support::ApiTest;
using testing_support::Response;

// The fixture builds three imported purchases, with receipt, scanned-receipt and order links on a.
// books() snapshots every table an undo restores, so the tests can compare the books whole before
// and after.
class UndoTest : public ApiTest {
protected:
    static int64_t cat(const char* code) { return ledger::category_by_code(code)["id"].get<int64_t>(); }
    static json row(int64_t id) { return db::one("SELECT * FROM transactions WHERE id = ?", {id}); }

    // Every row of every table an undo can put back, by table, in id order.
    static json books() {
        json all = json::object();
        // Reads every table in undo::TABLES in id order, so equal snapshots mean equal rows with
        // the same ids.
        for (const char* table : undo::TABLES)
            all[table] = db::query(std::string("SELECT * FROM ") + table + " ORDER BY id");
        return all;
    }
    static json audit_rows() { return db::query("SELECT * FROM audit_log ORDER BY id"); }

    // A spending entry as the bank import writes it: with a fingerprint.
    static int64_t imported(int64_t cents, const char* description) {
        ledger::NewEntry e;
        e.txn_date = "2025-08-01";
        e.description = description;
        e.amount_cents = cents;
        e.category_id = cat("EXP-POSTAGE");
        e.account_id = db::scalar("SELECT MIN(id) FROM accounts", {}, 0).get<int64_t>();
        e.source = "csv";
        // The key depends only on the description. Importing "Post office" again therefore
        // reproduces a's bank row.
        e.external_id = std::string("bank|") + description;
        auto [id, outcome] = ledger::add_transaction(e);
        db::commit();
        return *id;
    }

    // Three purchases; the first has a receipt, a matched scanned receipt and an order
    // pointing at it, the last has the highest id.
    void SetUp() override {
        // The base setup runs first, and the links are committed so the server sees them.
        ApiTest::SetUp();
        a = imported(4000, "Post office");
        b = imported(2500, "Stationery");
        c = imported(1200, "Tape");
        receipt = db::insert("receipts", {{"file_path", "Receipts/a.pdf"}, {"txn_id", a}});
        db::execute("UPDATE transactions SET receipt_id = ? WHERE id = ?", {receipt, a});
        db::insert("receipt_index", {{"path", "Receipts/a.pdf"}, {"matched_txn_id", a}, {"match_status", "matched"}});
        db::insert("sales_orders", {{"channel", "ebay"}, {"external_order_id", "E-1"}, {"txn_id", a}});
        db::commit();
    }

    // Two split lines, COGS-INV then EXP-PRINT. An optional description goes on the first line.
    static json split_lines(int64_t first, int64_t second, json first_text = nullptr) {
        return json::array({{{"category_id", cat("COGS-INV")}, {"amount_cents", first}, {"description", first_text}},
                            {{"category_id", cat("EXP-PRINT")}, {"amount_cents", second}}});
    }
    // The undo number from an action's reply goes into the path as JSON text.
    Response undo_of(const json& reply) { return post("/api/undo/" + reply["undo_id"].dump()); }

    // Filled in by SetUp for each test.
    int64_t a = 0, b = 0, c = 0, receipt = 0;
};

TEST_F(UndoTest, EachActionIsPutBackExactly) {
    struct Case {
        const char* name;
        const char* word;
        std::function<void()> prepare;  // books as the action finds them
        std::function<Response()> act;
        int64_t entries;  // entries the undo puts back
    };
    const auto id = [](int64_t n) { return std::to_string(n); };
    // The cases run in turn on the same books, and each undo must restore them, so every case
    // starts from the fixture's state. The re-split case first splits b into two lines, and its
    // undo must restore those two.
    const Case cases[] = {
        {"delete one entry with its links", "delete", [] {}, [&] { return del("/api/transactions/" + id(a)); }, 1},
        {"delete the newest entry", "delete", [] {}, [&] { return del("/api/transactions/" + id(c)); }, 1},
        {"bulk change that turns entries around and names a new supplier", "bulk_edit", [] {},
         [&] {
             // Id 999 does not exist and is skipped, so 2 entries are expected back. The income
             // category turns both entries around.
             return post("/api/transactions/bulk", {{"ids", json::array({a, b, 999})},
                                                    {"category_id", cat("INC-OTHER")},
                                                    {"status", "confirmed"},
                                                    {"contact_name", "Brand New Shop"}});
         },
         2},
        {"bulk delete", "bulk_delete", [] {},
         [&] { return post("/api/transactions/bulk-delete", {{"ids", json::array({a, c})}}); }, 2},
        {"split with its receipt", "split", [] {},
         [&] { return post("/api/transactions/" + id(a) + "/split", {{"lines", split_lines(3000, 1000, "Boxes")}}); },
         1},
        {"re-split into fewer lines", "split",
         [&] { post("/api/transactions/" + id(b) + "/split", {{"lines", split_lines(1500, 1000)}}); },
         [&] {
             return post("/api/transactions/" + id(b) + "/split",
                         {{"lines", json::array({{{"category_id", cat("EXP-PRINT")}, {"amount_cents", 2500}}})}});
         },
         2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        k.prepare();
        const json before = books();
        const Response r = k.act();
        ASSERT_EQ(r.status, 200) << r.text;
        ASSERT_TRUE(r.body["undo_id"].is_number_integer()) << r.text;
        // This makes sure the action changed something, so that the equality after the undo proves
        // something.
        ASSERT_NE(books(), before) << "the action changed the books";

        const Response u = undo_of(r.body);
        ASSERT_EQ(u.status, 200) << u.text;
        EXPECT_EQ(u.body["undone"], k.word);
        // restored may count more than entries, since linked rows can be put back too.
        EXPECT_GE(u.body["restored"].get<int64_t>(), k.entries);
        // The message counts entries only; for example, 2 gives "Put back 2 entries."
        EXPECT_EQ(u.body["message"], "Put back " + std::to_string(k.entries) + (k.entries == 1 ? " entry." : " entries."));
        EXPECT_EQ(books(), before) << "every row as it was, ids included; rows the action made are gone";

        const json audit = db::one("SELECT * FROM audit_log WHERE entity = 'undo' ORDER BY id DESC LIMIT 1");
        ASSERT_FALSE(audit.is_null());
        EXPECT_EQ(audit["action"], k.word);
        EXPECT_EQ(json::parse(audit["detail"].get<std::string>())["undo_id"], r.body["undo_id"]);

        const json audited = audit_rows();
        // A second undo with the same number finds nothing. It writes no row, not even an audit
        // entry.
        const Response again = undo_of(r.body);
        EXPECT_EQ(again.status, 404);
        EXPECT_EQ(again.body["detail"], "There is nothing to undo with that number.");
        EXPECT_EQ(books(), before);
        EXPECT_EQ(audit_rows(), audited);
    }
    // After every case, a and its receipt still point at each other.
    EXPECT_EQ(row(a)["receipt_id"], receipt);
    EXPECT_EQ(db::scalar("SELECT txn_id FROM receipts WHERE id = ?", {receipt}), a);
}

TEST_F(UndoTest, RefusedWithNothingChangedOnceTheRowsHaveMovedOn) {
    struct Case {
        const char* name;
        std::function<Response()> act;
        std::function<void(const json& reply)> later;  // what happens between the action and the undo
    };
    const auto id = [](int64_t n) { return std::to_string(n); };
    // Each case changes a row the undo would restore: an edited entry, an edited split line, a
    // deleted entry's number reused by a new entry, or a deleted entry's bank row imported again.
    const Case cases[] = {
        {"an entry of a bulk change edited since",
         [&] { return post("/api/transactions/bulk", {{"ids", json::array({a, b})}, {"business_use_pct", 50}}); },
         [&](const json&) { patch("/api/transactions/" + id(b), {{"notes", "checked"}}); }},
        {"a line made by a split edited since",
         [&] { return post("/api/transactions/" + id(a) + "/split", {{"lines", split_lines(3000, 1000)}}); },
         [&](const json& reply) {
             patch("/api/transactions/" + reply["lines"][1]["id"].dump(), {{"notes", "mine"}});
         }},
        {"a deleted entry's number taken by a new entry",
         [&] { return del("/api/transactions/" + db::scalar("SELECT MAX(id) FROM transactions").dump()); },
         [&](const json&) {
             post("/api/transactions", {{"txn_date", "2025-08-02"}, {"description", "Glue"}, {"amount_dollars", -3}});
         }},
        {"a deleted entry's bank row imported again",
         [&] { return del("/api/transactions/" + id(a)); },
         [&](const json&) { imported(4000, "Post office"); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Response r = k.act();
        ASSERT_EQ(r.status, 200) << r.text;
        k.later(r.body);
        const json now = books();
        const json audited = audit_rows();
        const Response u = undo_of(r.body);
        EXPECT_EQ(u.status, 409) << u.text;
        EXPECT_EQ(u.body["detail"],
                  "Some of those entries have changed since, so this can no longer be undone. Nothing was changed.");
        EXPECT_EQ(books(), now);
        EXPECT_EQ(audit_rows(), audited);
        // A refused undo leaves undone_at null, so the record is not used up.
        EXPECT_TRUE(db::scalar("SELECT undone_at FROM undo_log WHERE id = ?", {r.body["undo_id"]}).is_null())
            << "a refused undo is not used up";
    }
}

TEST_F(UndoTest, NumbersThatUndoNothing) {
    EXPECT_EQ(post("/api/undo/12345").status, 404);
    // A bulk change that matches no entry returns no undo number.
    const Response nothing = post("/api/transactions/bulk", {{"ids", json::array({999})}, {"status", "confirmed"}});
    ASSERT_EQ(nothing.status, 200) << nothing.text;
    EXPECT_EQ(nothing.body["changed"], 0);
    EXPECT_TRUE(nothing.body["undo_id"].is_null()) << "nothing changed, nothing to undo";

    // Only the newest records are kept: the oldest of one more than that can no longer be undone.
    db::execute("UPDATE transactions SET status = 'confirmed' WHERE id = ?", {a});
    db::commit();
    json first, last;
    for (int i = 0; i <= undo::KEEP; ++i) {
        const Response r = post("/api/transactions/bulk",
                                {{"ids", json::array({a})}, {"status", i % 2 == 0 ? "needs_review" : "confirmed"}});
        ASSERT_EQ(r.status, 200) << r.text;
        (i == 0 ? first : last) = r.body;
    }
    // Once one record more than KEEP has been written, the log holds KEEP. The first has been
    // dropped, so it returns 404, and the newest still undoes.
    EXPECT_EQ(db::scalar("SELECT COUNT(*) FROM undo_log").get<int64_t>(), undo::KEEP);
    EXPECT_EQ(undo_of(first).status, 404);
    EXPECT_EQ(undo_of(last).status, 200);
}

TEST_F(UndoTest, DryRunsWriteNothingAndCountDirection) {
    const json before = books();
    const json audited = audit_rows();

    Response r = patch("/api/transactions/" + std::to_string(a),
                       {{"category_id", cat("INC-OTHER")}, {"contact_name", "Someone New"}, {"dry_run", true}});
    ASSERT_EQ(r.status, 200) << r.text;
    // a is stored at -4000. Moving it to an income category would show it at 4000 in the reply.
    EXPECT_EQ(r.body["transaction"]["amount_cents"], 4000) << "money out would become money in";
    EXPECT_EQ(r.body["transaction"]["category_id"], cat("INC-OTHER"));
    EXPECT_EQ(r.body["transaction"]["contact_name"], "Someone New");

    const json change = {{"ids", json::array({a, b, c, 999})}, {"category_id", cat("INC-OTHER")}, {"dry_run", true}};
    r = post("/api/transactions/bulk", change);
    ASSERT_EQ(r.status, 200) << r.text;
    // 999 is ignored. All three entries would change, and all three would change direction.
    EXPECT_EQ(r.body, json({{"changed", 3}, {"changed_direction", 3}}));
    r = post("/api/transactions/bulk", {{"ids", json::array({a, b})}, {"status", "confirmed"}, {"dry_run", true}});
    // A status-only change turns nothing around.
    EXPECT_EQ(r.body, json({{"changed", 2}, {"changed_direction", 0}}));
    EXPECT_EQ(books(), before) << "a dry run writes nothing";
    EXPECT_EQ(audit_rows(), audited);

    // The real change turns around the entries that still point the other way.
    db::execute("UPDATE transactions SET amount_cents = 1200, category_id = ? WHERE id = ?", {cat("INC-OTHER"), c});
    db::commit();
    r = post("/api/transactions/bulk", {{"ids", json::array({a, b, c})}, {"category_id", cat("INC-OTHER")}});
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["changed"], 3);
    EXPECT_EQ(r.body["changed_direction"], 2);
    EXPECT_TRUE(r.body["undo_id"].is_number_integer());
    EXPECT_EQ(row(a)["amount_cents"], 4000);
}

}  // namespace
