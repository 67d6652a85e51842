// Split purchases over real HTTP: the lines always add up to the purchase (amount and tax,
// to the cent), the entry that was split keeps its id, fingerprint and receipt, re-splitting
// and merging back hand receipts on, and every refusal leaves the books as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/db.h"
#include "services/ledger/ledger.h"
#include "support/api_server.h"

namespace {

using testing_support::ApiTest;

// Helpers write through db and ledger and then commit, so the server sees the rows. split posts
// the lines to the split endpoint of the given entry.
class SplitsTest : public ApiTest {
protected:
    static int64_t cat(const char* code) { return ledger::category_by_code(code)["id"].get<int64_t>(); }
    // Returns null JSON when no row has that id; the resplit and merge tests rely on this.
    static json row(int64_t id) { return db::one("SELECT * FROM transactions WHERE id = ?", {id}); }
    static json all_rows() { return db::query("SELECT * FROM transactions ORDER BY id"); }
    // Reads one integer from a query. Used for whole-table sums and counts and for sums within one
    // split group.
    static int64_t count(const std::string& sql, const db::Params& p = {}) {
        return db::scalar(sql, p, 0).get<int64_t>();
    }

    // A purchase as the bank import writes it: signed by its category, with a fingerprint.
    static int64_t purchase(int64_t cents, const char* code = "EXP-OTHER", const char* description = "Big W Joondalup") {
        ledger::NewEntry e;
        e.txn_date = "2025-08-01";
        e.description = description;
        e.amount_cents = cents;
        e.category_id = cat(code);
        // Every purchase goes to the account with the smallest id, so the split lines can be
        // checked to keep that same account.
        e.account_id = db::scalar("SELECT MIN(id) FROM accounts", {}, 0).get<int64_t>();
        e.source = "csv";
        // The key combines cents and description, so purchases in one test get distinct bank keys.
        // For example, 12000 and "Big W Joondalup" give "bank|12000Big W Joondalup".
        e.external_id = std::string("bank|") + std::to_string(cents) + description;
        auto [id, outcome] = ledger::add_transaction(e);
        db::commit();
        // The id is optional; dereferencing it assumes the add was not refused.
        return *id;
    }
    // A stored receipt filed against an entry.
    static int64_t receipt_for(int64_t entry) {
        // The receipt points at the entry and the entry points back through receipt_id. Both
        // directions are set so the tests can check that each one is carried over.
        const int64_t id = db::insert("receipts", {{"file_path", "Receipts/r.pdf"}, {"txn_id", entry}});
        db::execute("UPDATE transactions SET receipt_id = ? WHERE id = ?", {id, entry});
        db::commit();
        return id;
    }
    // A null tax, business use or description is sent as JSON null, which leaves the choice to the
    // server. The tests check those defaults.
    static json line(const char* code, int64_t cents, json tax = nullptr, json use = nullptr, json text = nullptr) {
        return {{"category_id", cat(code)}, {"amount_cents", cents}, {"gst_cents", std::move(tax)},
                {"description", std::move(text)}, {"business_use_pct", std::move(use)}};
    }
    testing_support::Response split(int64_t id, const json& lines) {
        return post("/api/transactions/" + std::to_string(id) + "/split", {{"lines", lines}});
    }
    static void register_for_tax() {
        db::set_setting("tax_registered", true);
        // At 10%, the tax inside a tax-inclusive amount is 10/110 of it.
        db::set_setting("tax_rate_pct", 10);
    }
};

TEST_F(SplitsTest, SplittingKeepsThePurchaseWhole) {
    register_for_tax();
    const int64_t id = purchase(12000, "EXP-OTHER");
    const int64_t receipt = receipt_for(id);
    const json before = row(id);
    const int64_t account_total = count("SELECT SUM(amount_cents) FROM transactions");

    // 120.00 becomes 100.00 of stock and 20.00 of personal spending. The padded description checks
    // that surrounding spaces are trimmed.
    auto r = split(id, {line("COGS-INV", 10000), line("DRW-PERSONAL", 2000, nullptr, nullptr, "  Snacks  ")});
    ASSERT_EQ(r.status, 200) << r.text;
    // The group name is "s" followed by the id of the entry that was split.
    const std::string group = "s" + std::to_string(id);
    EXPECT_EQ(r.body["group"], group);
    EXPECT_EQ(r.body["first_id"], id);
    EXPECT_EQ(r.body["total_cents"], 12000);
    // 10000 × 10 / 110 = 909.09, which gives 909; the 2000 personal line adds nothing. The tax
    // therefore follows the lines, not the purchase's own 12000.
    EXPECT_EQ(r.body["tax_cents"], 909) << "stock carries tax, personal spending none";
    EXPECT_EQ(r.body["receipt_id"], receipt);
    ASSERT_EQ(r.body["lines"].size(), 2u);

    const json first = row(id);
    const int64_t second_id = r.body["lines"][1]["id"].get<int64_t>();
    const json second = row(second_id);
    // The first line reuses the purchase's row and is stored negative, like the purchase.
    EXPECT_EQ(first["amount_cents"], -10000);
    EXPECT_EQ(first["gst_cents"], -909);
    EXPECT_EQ(first["category_id"], cat("COGS-INV"));
    // Only the first row keeps the bank fingerprint, so the purchase's identity stays on one row.
    EXPECT_EQ(first["dedupe_hash"], before["dedupe_hash"]) << "a later bank export must still skip it";
    EXPECT_EQ(first["external_id"], before["external_id"]);
    EXPECT_EQ(first["description"], "Big W Joondalup") << "a line without a description keeps the entry's";
    EXPECT_EQ(first["notes"], before["notes"]);
    EXPECT_EQ(second["amount_cents"], -2000);
    EXPECT_EQ(second["gst_cents"], 0);
    EXPECT_EQ(second["gst_treatment"], "no_gst");
    EXPECT_EQ(second["business_use_pct"], 0.0);
    EXPECT_EQ(second["notes"], "Part of a split purchase.");
    EXPECT_EQ(second["description"], "Snacks");
    // Every line shares these columns with the first, including the receipt and the split group.
    for (const char* same : {"txn_date", "account_id", "fy", "quarter", "source", "status", "receipt_id", "split_group"})
        EXPECT_EQ(second[same], first[same]) << same;
    EXPECT_TRUE(second["dedupe_hash"].is_null());
    EXPECT_TRUE(second["external_id"].is_null());
    // The lines add up to -12000, the purchase's old amount, so the total over all entries does
    // not change.
    EXPECT_EQ(count("SELECT SUM(amount_cents) FROM transactions"), account_total) << "no balance moves";

    const json audit = db::one("SELECT * FROM audit_log WHERE action = 'split'");
    ASSERT_FALSE(audit.is_null());
    const json detail = json::parse(audit["detail"].get<std::string>());
    EXPECT_EQ(audit["entity_id"], id);
    EXPECT_EQ(detail["lines"], 2);
    EXPECT_EQ(detail["ids"], json::array({id, second_id}));
    EXPECT_EQ(detail["group"], group);
    // detail.before holds the rows as they were before the split, with the purchase at -12000.
    EXPECT_EQ(detail["before"][0]["amount_cents"], -12000);

    ledger::NewEntry again;
    again.txn_date = "2025-08-01";
    again.description = "Big W Joondalup";
    again.amount_cents = 12000;
    again.category_id = cat("EXP-OTHER");
    again.source = "csv";
    // This entry has no external_id but the same date, description, amount, category and source.
    // It must still be reported as "duplicate", which depends on the first line keeping the
    // purchase's fingerprint.
    EXPECT_EQ(ledger::add_transaction(again).second, "duplicate") << "the same bank row imported again";
}

TEST_F(SplitsTest, AmountsAndTaxAddUpToTheCent) {
    register_for_tax();
    struct Case {
        const char* name;
        int64_t total;
        std::vector<int64_t> parts;
    };
    // 29 lines of 7 cents plus a last line of 3001 − 203 = 2798, which adds up to 3001.
    std::vector<int64_t> thirty(29, 7);
    thirty.push_back(3001 - 29 * 7);
    const Case cases[] = {
        {"thirds of ten dollars", 1000, {333, 333, 334}},
        {"thirds of a hundred", 10000, {3333, 3334, 3333}},
        {"thirds of ten cents", 10, {3, 3, 4}},
        {"odd amounts", 99999, {1, 11111, 22222, 33333, 33332}},
        {"thirty lines", 3001, thirty},
    };
    for (const auto& c : cases) {
        const std::vector<int64_t>& parts = c.parts;
        const int64_t id = purchase(c.total, "EXP-OTHER", c.name);
        // The purchase's own tax, made positive, before the split.
        const int64_t tax_before = -row(id)["gst_cents"].get<int64_t>();
        json lines = json::array();
        for (int64_t p : parts) lines.push_back(line("EXP-PRINT", p));
        auto r = split(id, lines);
        ASSERT_EQ(r.status, 200) << c.name << ": " << r.text;
        EXPECT_EQ(r.body["total_cents"], c.total) << c.name;
        // The lines' taxes must add up to exactly the purchase's tax, so any cent left over from
        // rounding has to land on some line.
        EXPECT_EQ(r.body["tax_cents"], tax_before) << c.name << ": no cent of tax lost to rounding";
        const std::string group = "s" + std::to_string(id);
        EXPECT_EQ(count("SELECT -SUM(amount_cents) FROM transactions WHERE split_group = ?", {group}), c.total)
            << c.name;
        EXPECT_EQ(count("SELECT -SUM(gst_cents) FROM transactions WHERE split_group = ?", {group}), tax_before)
            << c.name;
        for (const json& l : r.body["lines"]) {
            // own is the line's tax by integer division; for example, 333 gives 30. Each line may
            // differ from its own tax by at most one cent, so leftover cents are spread across the
            // lines instead of being piled onto one.
            const int64_t own = l["amount_cents"].get<int64_t>() * 10 / 110;
            EXPECT_LE(std::abs(l["gst_cents"].get<int64_t>() - own), 1) << c.name << ": each line near its own tax";
        }
    }
}

TEST_F(SplitsTest, GivenTaxAndTheRegistrationDate) {
    register_for_tax();
    const int64_t id = purchase(3000);
    auto r = split(id, {line("EXP-PRINT", 1000, -150), line("EXP-BANK", 1000), line("EXP-POSTAGE", 1000, 0)});
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["lines"][0]["gst_cents"], 150) << "a given tax is taken as its size";
    EXPECT_EQ(r.body["lines"][1]["gst_cents"], 0) << "input-taxed";
    EXPECT_EQ(r.body["lines"][2]["gst_cents"], 0) << "a tax of 0 given stays 0";
    // The first line's row stores the tax with the amount's sign, even though the reply shows 150.
    EXPECT_EQ(row(id)["gst_cents"], -150) << "stored with the amount's sign";

    // A registration date after the purchase's date of 2025-08-01 means no tax at all, even on a
    // line that gives 150. The same entry is split again.
    db::set_setting("tax_registered_from", "2025-09-01");
    r = split(id, {line("EXP-PRINT", 1000, 150), line("EXP-PRINT", 2000)});
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["tax_cents"], 0) << "no tax before the business was registered";
}

TEST_F(SplitsTest, ResplittingAndMergingBackHandReceiptsOn) {
    const int64_t id = purchase(12000);
    const int64_t receipt = receipt_for(id);
    auto r = split(id, {line("COGS-INV", 5000), line("EXP-PRINT", 4000), line("DRW-PERSONAL", 3000)});
    ASSERT_EQ(r.status, 200) << r.text;
    const int64_t second = r.body["lines"][1]["id"].get<int64_t>();
    const int64_t third = r.body["lines"][2]["id"].get<int64_t>();
    // A second receipt and a matched scanned receipt are put on the third line. That line is
    // removed next, so both must be handed to a line that remains.
    const int64_t extra = db::insert("receipts", {{"file_path", "Receipts/extra.pdf"}, {"txn_id", third}});
    const int64_t matched = db::insert("receipt_index", {{"path", "Receipts/x.pdf"}, {"matched_txn_id", third}});
    db::commit();

    // Opening the split from the second line must return the whole group, headed by the first id.
    auto opened = get("/api/transactions/" + std::to_string(second) + "/split");
    ASSERT_EQ(opened.status, 200);
    EXPECT_EQ(opened.body["first_id"], id) << "any line opens the whole purchase";
    EXPECT_EQ(opened.body["lines"].size(), 3u);

    // The group is re-split from its second line into two lines. This deletes the third line's
    // row.
    r = split(second, {line("COGS-INV", 9000), line("EXP-PRINT", 3000)});
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["group"], "s" + std::to_string(id)) << "the group keeps its id";
    EXPECT_TRUE(row(third).is_null()) << "the third line is gone";
    // Both records that pointed at the deleted line now point at the first entry.
    EXPECT_EQ(db::scalar("SELECT txn_id FROM receipts WHERE id = ?", {extra}), id);
    EXPECT_EQ(db::scalar("SELECT matched_txn_id FROM receipt_index WHERE id = ?", {matched}), id);
    // The new second line shares the original receipt.
    EXPECT_EQ(row(r.body["lines"][1]["id"].get<int64_t>())["receipt_id"], receipt);

    // Saving a single line merges the group back. The split group is cleared and the line's
    // description becomes the entry's.
    r = split(id, json::array({line("EXP-OTHER", 12000, nullptr, nullptr, "Big W, all of it")}));
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_TRUE(r.body["group"].is_null());
    // This test made one purchase, so one row in the table proves the merge removed the other
    // lines.
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 1) << "merged back into one entry";
    EXPECT_TRUE(row(id)["split_group"].is_null());
    EXPECT_EQ(row(id)["amount_cents"], -12000);
    EXPECT_EQ(row(id)["description"], "Big W, all of it");
    EXPECT_EQ(count("SELECT COUNT(*) FROM receipts WHERE txn_id = ?", {id}), 2) << "both receipts on the entry";
}

TEST_F(SplitsTest, DescriptionsAndBusinessUse) {
    const int64_t id = purchase(3000);
    // Two spaces plus 450 two-byte characters make 902 bytes. The expected 800 bytes is 400
    // characters after trimming, cut on a character boundary.
    std::string long_text = "  ";
    for (int i = 0; i < 450; ++i) long_text += "\xC3\xA9";  // é, two bytes each
    auto r = split(id, {line("EXP-STORAGE", 1000, nullptr, nullptr, "   "), line("EXP-STORAGE", 1000, nullptr, 75),
                        line("EXP-PRINT", 1000, nullptr, 12.5, long_text)});
    ASSERT_EQ(r.status, 200) << r.text;
    const json& lines = r.body["lines"];
    EXPECT_EQ(lines[0]["description"], "Big W Joondalup") << "a blank description keeps the entry's";
    EXPECT_EQ(lines[1]["description"], "Big W Joondalup") << "further lines take the entry's";
    EXPECT_EQ(lines[2]["description"].get<std::string>().size(), 800u) << "400 characters, none cut in half";
    // A null business use takes the category's default, which is 50 for EXP-STORAGE.
    EXPECT_EQ(lines[0]["business_use_pct"], 50.0) << "the category's default";
    EXPECT_EQ(lines[1]["business_use_pct"], 75.0);
    EXPECT_EQ(lines[2]["business_use_pct"], 12.5);
}

TEST_F(SplitsTest, ThePurchaseKeepsItsOwnDescription) {
    const int64_t id = purchase(3000);
    auto r = split(id, {line("COGS-INV", 2000, nullptr, nullptr, "Lego sets"), line("EXP-PRINT", 1000)});
    ASSERT_EQ(r.status, 200) << r.text;
    // The reply's description is the purchase as entered. The first row now holds its line's text,
    // so the purchase's description is kept apart from it.
    EXPECT_EQ(r.body["description"], "Big W Joondalup") << "the purchase as the person wrote it";
    EXPECT_EQ(r.body["lines"][0]["description"], "Lego sets");
    EXPECT_EQ(r.body["lines"][1]["description"], "Big W Joondalup");
    EXPECT_EQ(row(id)["description"], "Lego sets") << "the first line keeps its own";

    const int64_t second = r.body["lines"][1]["id"].get<int64_t>();
    // The group is re-split from the second line. The reply must still show "Big W Joondalup", not
    // "Duplo" or the "Lego sets" text that was on the first row.
    r = split(second, {line("COGS-INV", 1500, nullptr, nullptr, "Duplo"), line("EXP-PRINT", 1500)});
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["description"], "Big W Joondalup") << "saving again, from any line";
    EXPECT_EQ(get("/api/transactions/" + std::to_string(second) + "/split").body["description"], "Big W Joondalup");

    // A merge without a description restores the purchase's own description and removes its
    // split_purchases record.
    r = split(id, json::array({line("EXP-OTHER", 3000)}));
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(row(id)["description"], "Big W Joondalup") << "merged back without a description: the purchase's";
    EXPECT_EQ(count("SELECT COUNT(*) FROM split_purchases"), 0);
}

TEST_F(SplitsTest, EntriesThatCannotBeSplit) {
    // Each entry is unsplittable for a different reason: income, tied to an order, voided, or not
    // there.
    const int64_t income = purchase(5000, "INC-BL", "Order 1");
    const int64_t ordered = purchase(500, "EXP-FEES", "Order 2 fee");
    db::execute("UPDATE transactions SET order_id = 7 WHERE id = ?", {ordered});
    const int64_t voided = purchase(800, "EXP-OTHER", "Voided");
    db::execute("UPDATE transactions SET status = 'void' WHERE id = ?", {voided});
    db::commit();
    struct Case {
        int64_t id;
        int64_t amount;
        const char* detail;
    };
    // Each amount equals its entry's own amount, so only the entry's kind can cause the refusal.
    const Case cases[] = {
        {income, 5000, "Only money going out can be split across categories."},
        {ordered, 500, "Marketplace orders already arrive split into goods, postage and fees."},
        {voided, 800, "A voided entry cannot be split."},
        {999, 100, "That entry no longer exists."},
    };
    const json before = all_rows();
    for (const auto& c : cases) {
        auto r = split(c.id, json::array({line("EXP-OTHER", c.amount)}));
        EXPECT_EQ(r.status, 400) << c.detail;
        EXPECT_EQ(r.body["detail"], c.detail);
    }
    EXPECT_EQ(all_rows(), before);
    // Opening a missing split returns 404, while splitting a missing entry above returns 400, with
    // the same sentence.
    auto missing = get("/api/transactions/999/split");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body["detail"], "That entry no longer exists.");
}

TEST_F(SplitsTest, WrongLinesAreRefusedAndChangeNothing) {
    const int64_t id = purchase(12000);
    // A second purchase of 1234.50, used to check thousands separators in the message.
    const int64_t big = purchase(123450, "EXP-OTHER", "Shelving");
    // The cases below are sent to a purchase that is already split, so a refused re-split must
    // leave both lines in place.
    split(id, {line("COGS-INV", 6000), line("EXP-PRINT", 6000)});
    const int64_t contra = db::insert("categories", {{"code", "EXP-REBATE"}, {"name", "Supplier Rebates"},
                                                     {"kind", "expense"}, {"is_contra", 1}});
    db::commit();
    const json before = all_rows();
    const int64_t audits = count("SELECT COUNT(*) FROM audit_log");

    const json ok = line("COGS-INV", 6000);
    auto with = [&](const char* key, json value) {
        json l = ok;
        l[key] = std::move(value);
        return json::array({ok, l});
    };
    json no_amount = ok;
    no_amount.erase("amount_cents");
    const std::string not_spending = " is not a spending category. A purchase can only be split across spending "
                                     "categories (Personal spending included).";
    struct Case {
        const char* name;
        json lines;
        std::string detail;
        // A target of 0 means the already split purchase.
        int64_t target = 0;
    };
    // For example, 10000 + 1500 = 11500 against 12000 leaves 5.00 to share out. For the absurd
    // amounts, the expected sum is exactly twice the largest 64-bit value, so the total must be
    // added up without wrapping.
    const std::vector<Case> cases = {
        {"no lines", json::array(), "Add at least one line."},
        {"31 lines", json(std::vector<json>(31, line("COGS-INV", 1))), "A purchase can be split into at most 30 lines."},
        {"amount missing", json::array({ok, no_amount}), "Line 2 needs an amount."},
        {"amount with a fraction", with("amount_cents", 12.5), "Line 2 needs an amount."},
        {"amount as text", with("amount_cents", "60"), "Line 2 needs an amount."},
        {"amount zero", with("amount_cents", 0),
         "Line 2 needs an amount above zero. Remove the line if it is not needed."},
        {"amount negative", with("amount_cents", -6000),
         "Line 2 needs an amount above zero. Remove the line if it is not needed."},
        {"no category", with("category_id", nullptr), "Choose a category for line 2."},
        {"unknown category", with("category_id", 9999), "Choose a category for line 2."},
        {"income category", with("category_id", cat("INC-BL")), "Line 2: BrickLink Sales" + not_spending},
        {"transfer category", with("category_id", cat("TRF-INTERNAL")),
         "Line 2: Transfer Between Accounts" + not_spending},
        {"contra category", with("category_id", contra), "Line 2: Supplier Rebates" + not_spending},
        {"tax as text", with("gst_cents", "ten"), "Line 2: the tax must be a number."},
        {"tax above the amount", with("gst_cents", 6001), "Line 2: the tax cannot be more than the line's amount."},
        {"negative tax above the amount", with("gst_cents", -6001),
         "Line 2: the tax cannot be more than the line's amount."},
        {"business use as text", with("business_use_pct", "half"), "Line 2: business use must be a percentage."},
        {"business use over 100", with("business_use_pct", 100.5), "Line 2: business use must be between 0 and 100%."},
        {"business use below 0", with("business_use_pct", -1), "Line 2: business use must be between 0 and 100%."},
        {"short", json::array({line("COGS-INV", 10000), line("EXP-PRINT", 1500)}),
         "The lines add up to 115.00 but the purchase is 120.00: 5.00 still to share out."},
        {"over", json::array({line("COGS-INV", 10000), line("EXP-PRINT", 2001)}),
         "The lines add up to 120.01 but the purchase is 120.00: 0.01 too much."},
        {"thousands", json::array({line("AST-EQUIP", 100000)}),
         "The lines add up to 1,000.00 but the purchase is 1,234.50: 234.50 still to share out.", big},
        {"absurd amounts", json::array({line("COGS-INV", 9223372036854775807), line("COGS-INV", 9223372036854775807)}),
         "The lines add up to 184,467,440,737,095,516.14 but the purchase is 120.00: "
         "184,467,440,737,095,396.14 too much."},
    };
    for (const auto& c : cases) {
        auto r = split(c.target ? c.target : id, c.lines);
        EXPECT_EQ(r.status, 400) << c.name << ": " << r.text;
        EXPECT_EQ(r.body["detail"], c.detail) << c.name;
    }
    // Besides the rows, the audit count is checked, so a refusal writes no audit entry either.
    EXPECT_EQ(all_rows(), before) << "nothing changed";
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), audits);

    // A body of the wrong shape gets 422 instead of a worded 400: lines that are not a list, a
    // line that is not an object, or no lines key at all.
    EXPECT_EQ(split(id, "not a list").status, 422);
    EXPECT_EQ(split(id, json::array({ok, 5})).status, 422);
    EXPECT_EQ(post("/api/transactions/" + std::to_string(id) + "/split", json::object()).status, 422);
}

}  // namespace
