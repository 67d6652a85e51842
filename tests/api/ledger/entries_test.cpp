// The entry routes over real HTTP: adding, opening, editing (with rule learning),
// deleting, the list's bounds, and the bulk tools with their refusals and safety backup.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config/config.h"
#include "db/db.h"
#include "services/ledger/ledger.h"
#include "support/api_server.h"

namespace {

using testing_support::ApiTest;

// Drives the entry routes through ApiTest's HTTP helpers. Rows are seeded either through the
// ledger service with a csv source, as an import would write them (imported), or over HTTP
// (posted). Tests then read the tables directly with row() and count() to check what the routes
// wrote, kept or left alone: transactions, contacts, receipts, category_rules and audit_log.
// Amounts go in as positive dollars and are stored as cents signed by category, so an expense of
// 12.5 reads back as -1250. The bulk-delete tests also reach the backup folders from config, and
// one of them replaces the local backup folder with a plain file.
class EntriesTest : public ApiTest {
protected:
    static int64_t cat(const char* code) { return ledger::category_by_code(code)["id"].get<int64_t>(); }
    // Yields null once the entry is gone, which the delete tests check with is_null().
    static json row(int64_t id) { return db::one("SELECT * FROM transactions WHERE id = ?", {id}); }
    static int64_t count(const char* sql) { return db::scalar(sql, {}, 0).get<int64_t>(); }

    // An entry as the importer writes it (with a fingerprint), straight through the service.
    static int64_t imported(const char* code, int64_t cents, const char* description) {
        ledger::NewEntry e;
        e.txn_date = "2025-08-01";
        e.description = description;
        e.amount_cents = cents;
        e.category_id = cat(code);
        e.source = "csv";
        auto [id, outcome] = ledger::add_transaction(e);
        db::commit();
        return *id;
    }
    // Posts over HTTP and returns the new id. A non-200 fails the current test without stopping
    // it.
    int64_t posted(const json& body) {
        auto r = post("/api/transactions", body);
        EXPECT_EQ(r.status, 200) << r.text;
        return r.body["transaction"]["id"].get<int64_t>();
    }
};

TEST_F(EntriesTest, AddingAnEntry) {
    const json body = {{"txn_date", "2025-03-14"},
                       {"description", "Satchels"},
                       {"amount_dollars", 12.5},
                       {"category_id", cat("EXP-POSTAGE")},
                       {"contact_name", "  Acme  "}};
    auto r = post("/api/transactions", body);
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["outcome"], "inserted");
    const json& t = r.body["transaction"];
    EXPECT_EQ(t["amount_cents"], -1250);
    EXPECT_EQ(t["category_code"], "EXP-POSTAGE");
    EXPECT_EQ(t["contact_name"], "Acme");
    EXPECT_TRUE(t["dedupe_hash"].is_null()) << "typed entries carry no fingerprint";

    json again = body;
    // Suppliers are matched without regard to case, so "acme" reuses the contact made for "Acme".
    again["contact_name"] = "acme";
    auto second = post("/api/transactions", again);
    EXPECT_EQ(second.body["outcome"], "inserted") << "the same entry typed twice is two entries";
    EXPECT_EQ(second.body["transaction"]["contact_id"], t["contact_id"]) << "the supplier is reused";
    EXPECT_EQ(count("SELECT COUNT(*) FROM contacts"), 1);

    // A blank name sent together with a contact_id leaves the entry with no supplier.
    json blank = body;
    blank["contact_name"] = " ";
    blank["contact_id"] = t["contact_id"];
    EXPECT_TRUE(post("/api/transactions", blank).body["transaction"]["contact_id"].is_null())
        << "a blank supplier name wins over contact_id";

    // With registration on at 10%, gst_dollars 1.1 on an expense is stored as -110 cents, signed
    // like the amount.
    json taxed = body;
    taxed.erase("contact_name");
    taxed["gst_dollars"] = 1.1;
    db::set_setting("tax_registered", true);
    db::set_setting("tax_rate_pct", 10);
    EXPECT_EQ(post("/api/transactions", taxed).body["transaction"]["gst_cents"], -110);
}

TEST_F(EntriesTest, AddingIsRefusedWithTheRightAnswer) {
    struct Case {
        const char* name;
        json body;
        int status;
        const char* detail;
    };
    // A minimal valid body; each case changes one field through with(), or drops the amount.
    const json ok = {{"txn_date", "2025-03-14"}, {"description", "x"}, {"amount_dollars", 1}};
    auto with = [&](const char* key, json value) {
        json b = ok;
        b[key] = std::move(value);
        return b;
    };
    json no_amount = ok;
    no_amount.erase("amount_dollars");
    // The 400s carry a sentence compared exactly; the 422s are shape errors with the detail left
    // unchecked (nullptr).
    const Case cases[] = {
        {"unreadable date", with("txn_date", "soon"), 400, "Unparseable date: 'soon'"},
        {"supplier name too long", with("contact_name", std::string(81, 'a')), 400,
         "A supplier name can be at most 80 characters."},
        {"missing amount", no_amount, 422, nullptr},
        {"amount as words", with("amount_dollars", "twelve"), 422, nullptr},
        {"unknown status", with("status", "deleted"), 422, nullptr},
        {"business use over 100", with("business_use_pct", 120), 422, nullptr},
    };
    for (const auto& c : cases) {
        auto r = post("/api/transactions", c.body);
        EXPECT_EQ(r.status, c.status) << c.name;
        if (c.detail) {
            EXPECT_EQ(r.body["detail"], c.detail) << c.name;
        }
    }
    // No refused request may leave an entry or a contact behind, the over-long supplier name
    // included.
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM contacts"), 0);
}

// A day outside 1900 to 2200 is refused wherever a date comes in, naming the field; the
// first and last days of that span are taken.
TEST_F(EntriesTest, DatesOutsideTheBooksSpanAreRefused) {
    const int64_t id = imported("EXP-POSTAGE", 1000, "one");
    const int64_t bank = db::insert("accounts", {{"name", "Trading"}, {"kind", "bank"}});
    db::commit();
    // The expected refusal is the field label, the date in ISO form, then the shared sentence. So
    // "31/12/1899", read as day/month/year, is reported as 1899-12-31.
    auto outside = [](const char* field, const char* iso) {
        return std::string(field) + " " + iso +
               " is outside the dates the books take (1 January 1900 to 31 December 2200). Check the year; the "
               "books were not changed.";
    };
    struct Case {
        const char* name;
        const char* method;
        std::string path;
        json body;
        std::string detail;
    };
    // Dates arrive in ISO, day/month/year and "1 Jan 2201" forms. Each route with a date is
    // covered: new and edited entry, account opening date on create and edit, and the set-up
    // balance's as_at.
    const Case cases[] = {
        {"new entry in 9999", "POST", "/api/transactions",
         {{"txn_date", "9999-12-31"}, {"description", "x"}, {"amount_dollars", 1}}, outside("Date", "9999-12-31")},
        {"new entry in 1899", "POST", "/api/transactions",
         {{"txn_date", "31/12/1899"}, {"description", "x"}, {"amount_dollars", 1}}, outside("Date", "1899-12-31")},
        {"edited into 2201", "PATCH", "/api/transactions/" + std::to_string(id), {{"txn_date", "1 Jan 2201"}},
         outside("Date", "2201-01-01")},
        {"account opened in 9999", "POST", "/api/accounts", {{"name", "Savings"}, {"opening_date", "9999-12-31"}},
         outside("Opening date", "9999-12-31")},
        {"account edited to open in 1000", "PATCH", "/api/accounts/" + std::to_string(bank),
         {{"opening_date", "1000-01-01"}}, outside("Opening date", "1000-01-01")},
        {"opening balance as at 2201", "POST", "/api/setup/opening-balance",
         {{"account_id", bank}, {"balance_dollars", 5}, {"as_at", "31/12/2201"}}, outside("Date", "2201-12-31")},
    };
    const json entries_before = db::query("SELECT * FROM transactions ORDER BY id");
    const json accounts_before = db::query("SELECT * FROM accounts ORDER BY id");
    for (const auto& c : cases) {
        auto r = send(c.method, c.path, c.body.dump(), "application/json");
        EXPECT_EQ(r.status, 400) << c.name << ": " << r.text;
        EXPECT_EQ(r.body["detail"], c.detail) << c.name;
    }
    EXPECT_EQ(db::query("SELECT * FROM transactions ORDER BY id"), entries_before);
    EXPECT_EQ(db::query("SELECT * FROM accounts ORDER BY id"), accounts_before);

    // Both end days are taken and returned as sent.
    for (const char* day : {"1900-01-01", "2200-12-31"}) {
        auto r = post("/api/transactions", {{"txn_date", day}, {"description", "x"}, {"amount_dollars", 1}});
        ASSERT_EQ(r.status, 200) << day << ": " << r.text;
        EXPECT_EQ(r.body["transaction"]["txn_date"], day);
    }
    // August 2025 is labelled 2025-26: the start year, then the last two digits of the next. By
    // that rule 31 December 2200 is 2200-01.
    EXPECT_EQ(row(id)["fy"], "2025-26");
    auto last = post("/api/transactions", {{"txn_date", "2200-12-31"}, {"description", "x"}, {"amount_dollars", 1}});
    EXPECT_EQ(last.body["transaction"]["fy"], "2200-01") << "the last day's year is labelled as any other";
}

TEST_F(EntriesTest, OpeningAndDeletingOne) {
    const int64_t id = posted({{"txn_date", "2025-03-14"}, {"description", "Ink"}, {"amount_dollars", 3}});
    // The receipt is linked both ways: receipts.txn_id here, and transactions.receipt_id on the
    // next line.
    const int64_t receipt = db::insert("receipts", {{"file_path", "Receipts/ink.pdf"}, {"original_name", "ink.pdf"}, {"txn_id", id}});
    db::execute("UPDATE transactions SET receipt_id = ? WHERE id = ?", {receipt, id});
    db::commit();
    auto r = get("/api/transactions/" + std::to_string(id));
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body["receipt_path"], "Receipts/ink.pdf");
    EXPECT_EQ(r.body["receipt_original_name"], "ink.pdf");

    // GET answers a missing entry with "There is no entry 999.", while DELETE and PATCH use "No
    // such transaction". A non-numeric id is a 422.
    EXPECT_EQ(get("/api/transactions/999").body["detail"], "There is no entry 999.");
    EXPECT_EQ(get("/api/transactions/999").status, 404);
    EXPECT_EQ(get("/api/transactions/abc").status, 422);

    auto gone = del("/api/transactions/" + std::to_string(id));
    EXPECT_EQ(gone.status, 200);
    EXPECT_EQ(gone.body["deleted"], id);
    EXPECT_TRUE(db::scalar("SELECT txn_id FROM receipts WHERE id = ?", {receipt}).is_null())
        << "the receipt goes back to the review queue";
    auto again = del("/api/transactions/" + std::to_string(id));
    EXPECT_EQ(again.status, 404);
    EXPECT_EQ(again.body["detail"], "No such transaction");
}

TEST_F(EntriesTest, EditingCountsOnlyWhatWasSent) {
    // Tax is on at 10% and the imported amount includes it, so 22.00 carries 200 cents of tax, one
    // eleventh, stored as -200.
    db::set_setting("tax_registered", true);
    db::set_setting("tax_rate_pct", 10);
    const int64_t id = imported("EXP-POSTAGE", 2200, "Post office Perth");
    const json before = row(id);
    const std::string path = "/api/transactions/" + std::to_string(id);

    // A notes-only edit keeps the fingerprint, since nothing that identifies the entry changed.
    auto r = patch(path, {{"notes", "for the March parcels"}});
    ASSERT_EQ(r.status, 200) << r.text;
    const json& t = r.body["transaction"];
    EXPECT_EQ(t["notes"], "for the March parcels");
    EXPECT_EQ(t["description"], "Post office Perth") << "absent fields are not cleared";
    EXPECT_EQ(t["amount_cents"], -2200);
    EXPECT_EQ(t["gst_cents"], -200);
    EXPECT_EQ(t["dedupe_hash"], before["dedupe_hash"]);

    // A null amount or tax leaves the stored value as it is, unlike contact_name, where null
    // clears it.
    r = patch(path, {{"gst_dollars", nullptr}, {"amount_dollars", nullptr}});
    EXPECT_EQ(r.body["transaction"]["gst_cents"], -200) << "a null tax or amount changes nothing";
    EXPECT_EQ(r.body["transaction"]["amount_cents"], -2200);

    // The new amount recomputes the tax (3300 / 11 = 300) and drops the fingerprint.
    r = patch(path, {{"amount_dollars", 33}, {"contact_name", "Australia Post"}});
    EXPECT_EQ(r.body["transaction"]["amount_cents"], -3300);
    EXPECT_EQ(r.body["transaction"]["gst_cents"], -300);
    EXPECT_EQ(r.body["transaction"]["contact_name"], "Australia Post");
    EXPECT_TRUE(r.body["transaction"]["dedupe_hash"].is_null());

    r = patch(path, {{"contact_name", nullptr}});
    EXPECT_TRUE(r.body["transaction"]["contact_id"].is_null()) << "a null supplier name clears it";

    // The missing entry is caught before the supplier name is handled, so no contact named Nobody
    // is created.
    auto missing = patch("/api/transactions/999", {{"notes", "x"}, {"contact_name", "Nobody"}});
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body["detail"], "No such transaction");
    EXPECT_EQ(count("SELECT COUNT(*) FROM contacts WHERE name = 'Nobody'"), 0);
    EXPECT_EQ(patch(path, {{"txn_date", "someday"}}).body["detail"], "Unparseable date: 'someday'");
}

TEST_F(EntriesTest, EditingCanLearnARule) {
    const int64_t id = imported("EXP-OTHER", 4500, "Officeworks  Perth WA 123");
    const int64_t print = cat("EXP-PRINT");
    // The description changes in the same PATCH, but the rule is learned from the stored one. Its
    // double space is collapsed and it is cut to the first three words, so the trailing "123" is
    // dropped.
    auto r = patch("/api/transactions/" + std::to_string(id),
                   {{"category_id", print}, {"learn_rule", true}, {"business_use_pct", 80},
                    {"description", "Changed before learning"}});
    ASSERT_EQ(r.status, 200) << r.text;
    const json rule = db::one("SELECT * FROM category_rules WHERE pattern = 'Officeworks Perth WA'");
    ASSERT_FALSE(rule.is_null()) << "the first three words of the description as it was";
    EXPECT_EQ(rule["category_id"], print);
    // The rule keeps business use as a real number.
    EXPECT_EQ(rule["business_use_pct"], 80.0);

    const int64_t other = imported("EXP-OTHER", 100, "Bunnings");
    const int64_t rules_before = count("SELECT COUNT(*) FROM category_rules");
    // learn_rule with no category_id in the request learns nothing.
    patch("/api/transactions/" + std::to_string(other), {{"notes", "x"}, {"learn_rule", true}});
    EXPECT_EQ(count("SELECT COUNT(*) FROM category_rules"), rules_before) << "no category, nothing learned";
}

TEST_F(EntriesTest, ListingIsBoundedAndTyped) {
    ledger::NewEntry e;
    e.description = "bulk";
    e.amount_cents = 100;
    e.allow_duplicate = true;
    // 2005 rows, five more than the 2000 cap, so both the cap and a short last page can be seen.
    for (int i = 0; i < 2005; ++i) {
        e.txn_date = "2025-08-01";
        ledger::add_transaction(e);
    }
    db::commit();
    auto big = get("/api/transactions?limit=5000");
    ASSERT_EQ(big.status, 200);
    // A limit over 2000 is cut to 2000 and reported back as used, while total counts every match
    // whatever the paging.
    EXPECT_EQ(big.body["rows"].size(), 2000u);
    EXPECT_EQ(big.body["limit"], 2000);
    EXPECT_EQ(big.body["total"], 2005);
    EXPECT_EQ(get("/api/transactions").body["rows"].size(), 200u) << "a page is 200 unless asked";
    // Offset 2000 leaves the last 5 of the 2005.
    EXPECT_EQ(get("/api/transactions?offset=2000&limit=10").body["rows"].size(), 5u);
    // A non-numeric id, a negative limit, a non-boolean flag and a fractional offset are each
    // parameter errors.
    for (const char* bad : {"category_id=abc", "limit=-1", "uncategorised=perhaps", "offset=1.5"})
        EXPECT_EQ(get(std::string("/api/transactions?") + bad).status, 422) << bad;
}

TEST_F(EntriesTest, BulkEdit) {
    const int64_t a = imported("EXP-POSTAGE", 1000, "one");
    const int64_t b = imported("EXP-POSTAGE", 2000, "two");
    struct Case {
        const char* name;
        json body;
        const char* detail;
    };
    // Each refusal is a 400 with a sentence. void cannot be set in bulk, and a null status is
    // refused rather than skipped.
    const Case refusals[] = {
        {"voiding needs the single edit", {{"ids", json::array({a})}, {"status", "void"}}, "That is not a status an entry can have."},
        {"null status", {{"ids", json::array({a})}, {"status", nullptr}}, "That is not a status an entry can have."},
        {"only ids", {{"ids", json::array({a, b})}}, "Nothing to change"},
        {"supplier name too long", {{"ids", json::array({a})}, {"contact_name", std::string(90, 'z')}},
         "A supplier name can be at most 80 characters."},
    };
    for (const auto& c : refusals) {
        auto r = post("/api/transactions/bulk", c.body);
        EXPECT_EQ(r.status, 400) << c.name;
        EXPECT_EQ(r.body["detail"], c.detail) << c.name;
    }

    // 999 does not exist and is passed over. Moving into an income category re-signs each stored
    // amount, so b reads a positive 2000.
    auto r = post("/api/transactions/bulk", {{"ids", json::array({a, b, 999})}, {"category_id", cat("INC-OTHER")},
                                             {"status", "needs_review"}, {"contact_name", "Acme"}});
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["changed"], 2) << "ids that are not there are not counted";
    EXPECT_EQ(row(b)["amount_cents"], 2000) << "each entry is re-signed under the new category";
    EXPECT_EQ(row(b)["status"], "needs_review");
    EXPECT_EQ(row(a)["contact_id"], row(b)["contact_id"]);
    EXPECT_FALSE(row(a)["contact_id"].is_null());

    // Clearing the category leaves a with the positive 1000 it took under the income category.
    r = post("/api/transactions/bulk", {{"ids", json::array({a})}, {"category_id", nullptr}});
    EXPECT_EQ(r.body["changed"], 1);
    EXPECT_TRUE(row(a)["category_id"].is_null());
    EXPECT_EQ(row(a)["amount_cents"], 1000) << "uncategorised keeps the sign it had";
    EXPECT_EQ(row(a)["status"], "needs_review") << "fields not sent are kept";
}

TEST_F(EntriesTest, BulkDeleteTakesABackupFirst) {
    const int64_t a = imported("EXP-POSTAGE", 1000, "one");
    const int64_t b = imported("EXP-POSTAGE", 2000, "two");
    const int64_t keep = imported("EXP-POSTAGE", 3000, "three");
    const int64_t receipt = db::insert("receipts", {{"file_path", "r.pdf"}, {"txn_id", a}});
    db::commit();

    // An empty ids list is refused before any backup or delete.
    auto empty = post("/api/transactions/bulk-delete", {{"ids", json::array()}});
    EXPECT_EQ(empty.status, 400);
    EXPECT_EQ(empty.body["detail"], "No entries were selected.");

    // 999 is recorded in the audit detail as sent but not counted among the deleted.
    auto r = post("/api/transactions/bulk-delete", {{"ids", json::array({a, b, 999})}});
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["deleted"], 2);
    const std::string backup = r.body["backup"].get<std::string>();
    EXPECT_TRUE(std::filesystem::exists(backup)) << backup;
    // The returned path lies under config::backup_dir().
    EXPECT_EQ(backup.rfind(config::backup_dir().string(), 0), 0u) << "the copy in the documents folder is named";
    EXPECT_TRUE(row(a).is_null());
    EXPECT_FALSE(row(keep).is_null());
    // Receipts of deleted entries are unlinked, not removed.
    EXPECT_TRUE(db::scalar("SELECT txn_id FROM receipts WHERE id = ?", {receipt}).is_null());
    // Each deleted entry gets its own delete row, and one bulk_delete row with no entity id
    // records the whole request.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'delete' AND entity = 'transaction'"), 2);
    const json audit = db::one("SELECT entity_id, detail FROM audit_log WHERE action = 'bulk_delete'");
    ASSERT_FALSE(audit.is_null());
    EXPECT_TRUE(audit["entity_id"].is_null());
    const json detail = json::parse(audit["detail"].get<std::string>());
    EXPECT_EQ(detail["ids"], json::array({a, b, 999}));
    EXPECT_EQ(detail["deleted"], 2);
    // The audit's own backup path is checked separately from the one in the response.
    EXPECT_TRUE(std::filesystem::exists(detail["backup"].get<std::string>())) << "the local snapshot";
}

TEST_F(EntriesTest, BulkDeleteDeletesNothingWithoutABackup) {
    const int64_t a = imported("EXP-POSTAGE", 1000, "one");
    const auto folder = config::local_backup_dir();
    // A plain file where the local backup folder should be makes the backup fail.
    std::filesystem::remove_all(folder);
    std::ofstream(folder) << "not a folder";

    auto r = post("/api/transactions/bulk-delete", {{"ids", json::array({a})}});
    // 507 marks the failed backup; the entry must survive, and no bulk_delete audit row may be
    // written.
    EXPECT_EQ(r.status, 507);
    const std::string detail = r.body["detail"].get<std::string>();
    EXPECT_EQ(detail.rfind("Ledgerwick could not take a backup first, so nothing was deleted. (", 0), 0u) << detail;
    // The failure's own text is expected inside the closing parentheses.
    EXPECT_EQ(detail.back(), ')');
    EXPECT_FALSE(row(a).is_null());
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'bulk_delete'"), 0);
}

}  // namespace
