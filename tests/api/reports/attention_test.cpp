// The attention list over real HTTP: every kind of item in its order with its sentence and
// link, the singular and plural sentences, and when the stocktake, backup, business-number
// and balances items come and go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/db.h"
#include "fy.h"
#include "services/ledger/ledger.h"
#include "support/api_server.h"

namespace {

using testing_support::ApiTest;

class AttentionTest : public ApiTest {
protected:
    // The financial-year label `back` years before today's. A negative `back` gives a later year,
    // as year(-1) does below.
    static std::string year(int back) { return fy::fy_label(fy::fy_start_year(fy::current_fy()) - back); }
    // Twenty days after that year's first day, safely inside the year.
    static std::string day_in(int back) {
        return fy::Date::from_days(fy::fy_bounds(year(back)).first.days() + 20).iso();
    }
    // `n` entries in the year `back` years before today's.
    static void entries(int back, int n, const char* code, int64_t cents, const char* status = "confirmed",
                        json receipt = nullptr) {
        db::execute(
            "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < ?1) "
            "INSERT INTO transactions (txn_date, description, amount_cents, gst_cents, business_use_pct, "
            "category_id, fy, quarter, source, status, receipt_id) "
            "SELECT ?2, 'Entry ' || i, ?3, 0, 100, (SELECT id FROM categories WHERE code = ?4), ?5, 1, "
            "'manual', ?6, ?7 FROM k",
            {n, day_in(back), cents, code ? json(code) : json(), year(back), status, receipt});
        db::commit();
    }
    // A receipt row with only a path, a link and a reading status. A null `txn_id` leaves it
    // unattached to any transaction.
    static void receipt(json txn_id, const char* ocr_status) {
        db::insert("receipts", {{"file_path", "r.pdf"}, {"txn_id", txn_id}, {"ocr_status", ocr_status}});
        db::commit();
    }
    // Takes json so that null clears the setting, as in the never-backed-up cases.
    static void backed_up(json when) { db::set_setting("last_backup_at", when); }
    static std::string days_ago(int days) { return fy::Date::from_days(fy::today().days() - days).iso(); }

    // Each call also checks that `total` agrees with the number of items returned.
    json items(const std::string& query = "") {
        const auto r = get("/api/stats/attention" + query);
        EXPECT_EQ(r.status, 200) << r.text;
        EXPECT_EQ(r.body["total"], r.body["items"].size());
        return r.body["items"];
    }
    // The first item of that kind, or null when the list has none.
    json item(const char* kind, const std::string& query = "") {
        for (const auto& it : items(query))
            if (it["kind"] == kind) return it;
        return nullptr;
    }
};

TEST_F(AttentionTest, EveryItemInItsOrder) {
    entries(1, 20, "INC-BL", 500);                     // last year, no stock count
    entries(1, 1, "INC-BL", 500, "needs_review");
    entries(0, 2, "EXP-OTHER", -12000, "needs_review");  // two large purchases with no receipt
    entries(0, 1, nullptr, -500);                      // uncategorised
    entries(12, 2, "INC-BL", 100);                     // stray dates
    // Both receipts are unattached, which gives the receipts count of 2. Only the failed one
    // counts toward the `ocr` item's 1.
    receipt(nullptr, "failed");
    receipt(nullptr, "done");
    // With this label set, the setup sentence says "company number".
    db::set_setting("business_number_label", "Company Number");
    backed_up(days_ago(20));

    // The list is for last year, yet this year's review item still comes first, so review items
    // are not limited to the asked-for year.
    const json list = items("?fy=" + year(1));
    std::vector<std::string> kinds;
    for (const auto& it : list) kinds.push_back(it["kind"].get<std::string>());
    EXPECT_EQ(kinds, (std::vector<std::string>{"review", "review", "receipts", "ocr", "uncategorised", "stock",
                                               "setup", "bad_dates", "backup", "balances"}));
    struct Case {
        size_t at;
        json expected;
    };
    // Shared by several items, so the exact link objects are compared whole.
    const json receipts_link = {{"kind", "screen"}, {"hash", "#/receipts"}, {"cta", "Go to Receipts"}};
    const json setup_link = {{"kind", "screen"}, {"hash", "#/setup"}, {"cta", "Go to Set Up"}};
    // Worked counts: the backup's 26 is every entry added above, 20 + 1 + 2 + 1 + 2, with none
    // void. Review items are per year, newest first: two entries give "are"/"Open them" and one
    // gives "is"/"Open it". The stray dates are 2 entries in a year twelve back.
    const Case cases[] = {
        {0,
         {{"kind", "review"}, {"severity", "warn"}, {"count", 2},
          {"message", "2 transactions are flagged for review in " + year(0) + "."},
          {"link", {{"kind", "transactions"}, {"fy", year(0)}, {"filters", {{"status", "needs_review"}}},
                    {"cta", "Open them"}}},
          {"fy", year(0)}}},
        {1,
         {{"kind", "review"}, {"severity", "warn"}, {"count", 1},
          {"message", "1 transaction is flagged for review in " + year(1) + "."},
          {"link", {{"kind", "transactions"}, {"fy", year(1)}, {"filters", {{"status", "needs_review"}}},
                    {"cta", "Open it"}}},
          {"fy", year(1)}}},
        {2,
         {{"kind", "receipts"}, {"severity", "info"}, {"count", 2},
          {"message", "2 receipts are waiting to be recorded."}, {"link", receipts_link}}},
        {3,
         {{"kind", "ocr"}, {"severity", "warn"}, {"count", 1}, {"message", "1 receipt could not be read."},
          {"link", receipts_link}}},
        {4,
         {{"kind", "uncategorised"}, {"severity", "warn"}, {"count", 1}, {"message", "1 entry has no category."},
          {"link", {{"kind", "transactions"}, {"filters", {{"uncategorised", true}}}, {"cta", "Open them"}}}}},
        {5,
         {{"kind", "stock"}, {"severity", "info"}, {"count", 0},
          {"message", "No closing stock value recorded for " + year(1) +
                          ". Until there is one, inventory is treated as fully expensed and the profit is "
                          "understated."},
          {"link", {{"kind", "screen"}, {"hash", "#/stocktake"}, {"cta", "Enter the Stocktake"}}}}},
        {6,
         {{"kind", "setup"}, {"severity", "info"}, {"count", 0},
          {"message", "No company number recorded yet. It goes on the pack your accountant gets."},
          {"link", setup_link}}},
        {7,
         {{"kind", "bad_dates"}, {"severity", "warn"}, {"count", 2},
          {"message", "2 transactions have dates in " + year(12) +
                          ", years with almost nothing else in them. These are almost certainly typos in the "
                          "original spreadsheet. Fix the dates and they will move to the right year."},
          {"link", {{"kind", "transactions"}, {"fy", year(12)}, {"filters", json::object()}, {"cta", "See them"}}}}},
        {8,
         {{"kind", "backup"}, {"severity", "info"}, {"count", 20},
          {"message", "The last backup was 20 days ago. 26 entries have only one copy."},
          {"link", {{"kind", "screen"}, {"hash", "#/settings?tab=data"}, {"cta", "Back Up Now"}}}}},
        {9,
         {{"kind", "balances"}, {"severity", "info"}, {"count", 0},
          {"message", "No account has an opening balance yet, so In Your Accounts on the Dashboard cannot be "
                      "worked out. Add today's bank balance under Set Up \u2192 Where Your Money Is."},
          {"link", setup_link}}},
    };
    // Checked before indexing so that list[c.at] stays in range.
    ASSERT_EQ(list.size(), std::size(cases));
    for (const auto& c : cases) EXPECT_EQ(list[c.at], c.expected) << "item " << c.at;

    // The year's own items: this year's purchases of 100.00 or more without a receipt.
    const json bare = item("no_receipt");
    ASSERT_FALSE(bare.is_null());
    EXPECT_EQ(bare["count"], 2);
    EXPECT_EQ(bare["message"],
              "2 purchases over $100.00 have no receipt attached. The larger ones are especially worth checking.");
    EXPECT_EQ(bare["link"], receipts_link);
}

TEST_F(AttentionTest, PurchasesWithoutAReceipt) {
    struct Case {
        const char* name;
        const char* code;
        int64_t cents;
        bool with_receipt;
        int back;
        bool counted;
    };
    // The threshold is 10000 cents inclusive and goes by size, so a +10000 refund counts and −9999
    // does not. Expense, stock and equipment codes count, while drawings and sales do not. A
    // purchase with a receipt or in another year is also left out.
    const Case cases[] = {
        {"an expense of exactly 100.00", "EXP-OTHER", -10000, false, 0, true},
        {"stock bought", "COGS-INV", -25000, false, 0, true},
        {"equipment", "AST-EQUIP", -99900, false, 0, true},
        {"a refund from a supplier counts by its size", "EXP-OTHER", 10000, false, 0, true},
        {"just under the threshold", "EXP-OTHER", -9999, false, 0, false},
        {"with its receipt", "EXP-OTHER", -50000, true, 0, false},
        {"drawings are not purchases", "DRW-PERSONAL", -50000, false, 0, false},
        {"a sale", "INC-BL", 50000, false, 0, false},
        {"another year", "EXP-OTHER", -50000, false, 1, false},
    };
    for (const auto& c : cases) {
        // Each case starts from empty tables, so at most one entry can be counted.
        db::execute("DELETE FROM transactions");
        db::execute("DELETE FROM receipts");
        db::commit();
        json receipt_id = nullptr;
        // The link checked here is the transaction's `receipt_id`, passed through `entries`.
        if (c.with_receipt) receipt_id = db::insert("receipts", {{"file_path", "r.pdf"}, {"txn_id", 1}});
        entries(c.back, 1, c.code, c.cents, "confirmed", receipt_id);
        const json bare = item("no_receipt", "?fy=" + year(0));
        EXPECT_EQ(!bare.is_null(), c.counted) << c.name;
        if (!bare.is_null())
            EXPECT_EQ(bare["message"],
                      "1 purchase over $100.00 has no receipt attached. Larger purchases are especially worth "
                      "checking.")
                << c.name;
    }
}

TEST_F(AttentionTest, WhenTheBackupItemComes) {
    struct Case {
        const char* name;
        json last_backup;
        int live_entries;
        json expected;  // severity, count and message; null: no item
    };
    // The item appears at 14 days and not at 13. When there has never been a backup and there are
    // live entries, it is a warning with count 0. There is no item when there are no live entries
    // or when the stored date cannot be read. Counts are printed with thousands separators.
    const Case cases[] = {
        {"no entries, never backed up", nullptr, 0, nullptr},
        {"never backed up", nullptr, 1,
         {"warn", 0,
          "Your books have not been backed up yet. They live in one file on this computer, with no separate backup "
          "copy."}},
        {"13 days ago", days_ago(13) + "T09:30:00", 1, nullptr},
        {"14 days ago", days_ago(14) + "T09:30:00", 1, {"info", 14, "The last backup was 14 days ago. 1 entries have "
                                                                   "only one copy."}},
        {"many entries, thousands marked", days_ago(30), 1234,
         {"info", 30, "The last backup was 30 days ago. 1,234 entries have only one copy."}},
        {"an unreadable date", "last tuesday", 1, nullptr},
    };
    for (const auto& c : cases) {
        db::execute("DELETE FROM transactions");
        db::commit();
        if (c.live_entries) entries(0, c.live_entries, "INC-BL", 100);
        // Three void entries are added in every case. The "1 entries" sentences show these are not
        // counted as live.
        entries(0, 3, "INC-BL", 100, "void");
        backed_up(c.last_backup);
        const json got = item("backup");
        if (c.expected.is_null()) {
            EXPECT_TRUE(got.is_null()) << c.name << ": " << got.dump();
            continue;
        }
        ASSERT_FALSE(got.is_null()) << c.name;
        EXPECT_EQ(got["severity"], c.expected[0]) << c.name;
        EXPECT_EQ(got["count"], c.expected[1]) << c.name;
        EXPECT_EQ(got["message"], c.expected[2]) << c.name;
    }
}

// Each fix removes its item: a stock count for the year removes stock, a business number removes
// setup, and an opening date on an account removes balances.
TEST_F(AttentionTest, ItemsThatGoAwayWhenDone) {
    entries(1, 5, "INC-BL", 100);
    ASSERT_FALSE(item("stock", "?fy=" + year(1)).is_null());
    ASSERT_FALSE(item("setup").is_null());
    ASSERT_FALSE(item("balances").is_null());
    db::insert("stock_counts", {{"fy", year(1)}, {"value_cents", 1000}, {"as_at", day_in(0)}});
    db::set_setting("business_number", "51 824 753 556");
    db::execute("UPDATE accounts SET opening_date = '2024-07-01' WHERE name = 'Cash'");
    db::commit();
    EXPECT_TRUE(item("stock", "?fy=" + year(1)).is_null());
    EXPECT_TRUE(item("setup").is_null());
    EXPECT_TRUE(item("balances").is_null());
    // Deactivating the only account with an opening date brings the balances item back.
    db::execute("UPDATE accounts SET is_active = 0 WHERE name = 'Cash'");
    db::commit();
    EXPECT_FALSE(item("balances").is_null()) << "only active accounts count";

    // Today's year is reminded of its stocktake only once three quarters of it have passed.
    const bool late = get("/api/year-progress").body["progress"].get<double>() > 0.75;
    EXPECT_EQ(!item("stock").is_null(), late);
    // Any year other than today's is reminded of its stocktake at once.
    EXPECT_FALSE(item("stock", "?fy=" + year(-1)).is_null()) << "a year that is not today's";
}

}  // namespace
