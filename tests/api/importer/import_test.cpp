// The spreadsheet import endpoints over HTTP: a full import with its entries, duplicates
// on re-import and on an overlapping file, the dry run that writes nothing, undo, the
// preview (CSV and workbook) with profiles and remembered layouts, a recognised eBay
// report end to end, and the refusals (file kinds, mappings, the upload limit).
#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>

#include "db/db.h"
#include "formats/xlsx_writer.h"
#include "http/server.h"
#include "support/api_server.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ApiTest;
using testing_support::Response;

// A bank export: a title, a blank line, then the headings. Row 6's description is "--".
const char* const BANK_CSV =
    "Bank statement export\n"
    "\n"
    "Date,Description,Amount,Fee,Postage,Reference\n"
    "13/01/2025,Gift from Gran,25.00,-0.80,5.00,R-1\n"
    "14/01/2025,Post office,-12.50,,,\n"
    "14/01/2025,Post office,-12.50,,,\n"
    "15/01/2025,Nothing here,0,,,\n"
    "not a date,Something,1.00,,,\n"
    "16/01/2025,Card fee only,,0.30,,\n"
    "18/01/2025,--,4.00,,,\n"
    "02/08/2025,Gift from Gran,10.00,,,\n";

// Maps each field to the BANK_CSV heading of the same name. The preview test expects exactly this
// mapping as its suggestion.
const char* const BANK_MAPPING =
    R"({"date":"Date","description":"Description","amount":"Amount","fee":"Fee","postage":"Postage",)"
    R"("reference":"Reference"})";

// A rule tried before the seeded ones.
int64_t add_rule(const std::string& pattern, const std::string& code, double business_use) {
    // Looks up the category by its code. The code must exist among the seeded categories, or
    // get<int64_t> on the result fails.
    const int64_t category = db::scalar("SELECT id FROM categories WHERE code = ?", {code}).get<int64_t>();
    const int64_t id = db::insert("category_rules", {{"match_field", "description"}, {"match_type", "contains"},
                                                     {"pattern", pattern}, {"category_id", category},
                                                     {"business_use_pct", business_use}, {"priority", 0}});
    // Committed so the rule is in place before the service's import runs.
    db::commit();
    return id;
}

// One multipart field. An empty filename makes it a plain form field rather than a file.
struct Part {
    std::string name, value, filename;
};

// Reads the whole file as bytes, so workbook and zip data reach the upload unchanged.
std::string read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A zip archive holding one text file, written through a file in `folder`.
std::string zip_with_a_note(const fs::path& folder) {
    const fs::path file = folder / "notes.zip";
    const std::string note = "Not a spreadsheet, only a note.";
    int error = 0;
    // The archive is built on disk through libzip and then read back as bytes. The 0 passed to
    // zip_source_buffer leaves the note's buffer owned by the caller, and the note outlives
    // zip_close.
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    zip_file_add(archive, "notes.txt", zip_source_buffer(archive, note.data(), note.size(), 0), 0);
    EXPECT_EQ(zip_close(archive), 0);
    return read_bytes(file);
}

// Returns a single integer from a one-value query.
int64_t count(const std::string& sql, const db::Params& params = {}) {
    return db::scalar(sql, params, 0).get<int64_t>();
}

class ImportApi : public ApiTest {
protected:
    // Builds the multipart body by hand. Every file part is labelled text/csv, even workbook and
    // zip bytes, so any tests below that pass depend on the service reading the bytes themselves
    // rather than the label.
    Response form(const std::string& path, const std::vector<Part>& parts) {
        const std::string boundary = "----lwk-import-boundary-51c9";
        std::string body;
        for (const auto& p : parts) {
            body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
            if (!p.filename.empty()) body += "; filename=\"" + p.filename + "\"\r\nContent-Type: text/csv";
            body += "\r\n\r\n" + p.value + "\r\n";
        }
        // The closing boundary, marked by the trailing "--", ends the form.
        body += "--" + boundary + "--\r\n";
        return send("POST", path, body, "multipart/form-data; boundary=" + boundary);
    }

    Response preview(const std::string& bytes, const std::string& filename = "bank.csv") {
        return form("/api/import/csv/preview", {{"file", bytes, filename}});
    }

    // The file and mapping parts always come first, followed by the extra parts. The default extra
    // part sends a day-first date order. Passing {} sends no date order at all.
    Response import(const std::string& bytes, const std::string& mapping = BANK_MAPPING,
                    std::vector<Part> extra = {{"date_order", "DMY", ""}}, const std::string& filename = "bank.csv") {
        extra.insert(extra.begin(), {{"file", bytes, filename}, {"mapping", mapping, ""}});
        return form("/api/import/csv", extra);
    }
};

// BANK_CSV has 8 data rows. Two are counted as skipped: one without a usable date and one without
// an amount. The fee-only row adds a fee entry but no amount entry. Stored entries come to 8: the
// 6 imported lines plus the 2 fees.
TEST_F(ImportApi, ImportsEveryLineKindAndCountsWhatItSkipped) {
    const int64_t rule = add_rule("post office", "EXP-POSTAGE", 50);
    auto r = import(BANK_CSV);
    ASSERT_EQ(r.status, 200) << r.text;
    const json& b = r.body;
    EXPECT_EQ(b["rows_total"], 8);
    EXPECT_EQ(b["imported"], 6);  // four amounts below, the postage line, and the "--" row
    EXPECT_EQ(b["fees"], 2);
    EXPECT_EQ(b["duplicates"], 0);
    EXPECT_EQ(b["skipped"], 2);
    EXPECT_EQ(b["no_date"], 1);
    EXPECT_EQ(b["no_amount"], 1);
    EXPECT_EQ(b["failed"], 0);
    // The added rule files the two "Post office" rows, which makes 2 auto-categorised lines.
    EXPECT_EQ(b["auto_categorised"], 2);
    EXPECT_EQ(b["problems"], json::array());
    // years counts every stored entry by financial year. 02/08/2025 falls in 2025-26. The other 7
    // entries, fees and postage included, are dated in January 2025 and fall in 2024-25.
    EXPECT_EQ(b["years"].dump(), R"({"2025-26":1,"2024-25":7})");
    ASSERT_TRUE(b["batch_id"].is_number_integer());
    const int64_t batch = b["batch_id"].get<int64_t>();

    const json rows = db::query(
        "SELECT t.txn_date, t.description, t.amount_cents, t.status, t.external_id, t.notes, t.reference, "
        "t.business_use_pct, "
        "c.code FROM transactions t LEFT JOIN categories c ON c.id = t.category_id WHERE t.batch_id = ? "
        "ORDER BY t.id",
        {batch});
    // One entry per amount line, plus a postage entry and two fee entries. They are sorted by id,
    // in the order they were written.
    ASSERT_EQ(rows.size(), 8u);
    // The first 16 characters of an external id are shared by every entry from this file. The rest
    // is the data row's zero-based index, with "|postage" or "|fee" added for the split-out
    // entries.
    const std::string file = rows[0]["external_id"].get<std::string>().substr(0, 16);
    struct Want {
        const char *date, *description;
        int64_t cents;
        const char *status, *external, *code;
    };
    // The two identical "Post office" rows are both imported, as occurrences 1 and 2. The "--"
    // description is stored as "Imported line". Split-out postage and fee entries arrive
    // confirmed, while amount lines need review.
    const Want want[] = {
        {"2025-01-13", "Gift from Gran", 2500, "needs_review", "|0", "INC-OTHER"},
        {"2025-01-13", "Postage - Gift from Gran", 500, "confirmed", "|0|postage", "INC-SHIP"},
        {"2025-01-13", "Fee - Gift from Gran", -80, "confirmed", "|0|fee", "EXP-PAYFEES"},
        {"2025-01-14", "Post office", -1250, "needs_review", "|1", "EXP-POSTAGE"},
        {"2025-01-14", "Post office", -1250, "needs_review", "|2", "EXP-POSTAGE"},
        {"2025-01-16", "Fee - Card fee only", -30, "confirmed", "|5|fee", "EXP-PAYFEES"},
        {"2025-01-18", "Imported line", 400, "needs_review", "|6", "INC-OTHER"},
        {"2025-08-02", "Gift from Gran", 1000, "needs_review", "|7", "INC-OTHER"},
    };
    for (size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(rows[i]["txn_date"], want[i].date) << i;
        EXPECT_EQ(rows[i]["description"], want[i].description) << i;
        EXPECT_EQ(rows[i]["amount_cents"], want[i].cents) << i;
        EXPECT_EQ(rows[i]["status"], want[i].status) << i;
        EXPECT_EQ(rows[i]["external_id"], file + want[i].external) << i;
        EXPECT_EQ(rows[i]["code"], want[i].code) << i;
    }
    // Split-out entries carry a note naming the column they came from, and they keep the row's
    // reference.
    EXPECT_EQ(rows[1]["notes"], "Postage column from the imported file.");
    EXPECT_EQ(rows[2]["notes"], "Fee column from the imported file.");
    EXPECT_EQ(rows[1]["reference"], "R-1");
    EXPECT_EQ(rows[3]["business_use_pct"], 50.0);  // the rule's share
    EXPECT_EQ(rows[0]["business_use_pct"], 100.0);
    // The rule's hit count is 2, one for each Post office row it filed.
    EXPECT_EQ(count("SELECT hits FROM category_rules WHERE id = ?", {rule}), 2);

    const json stored = db::one("SELECT * FROM import_batches WHERE id = ?", {batch});
    EXPECT_EQ(stored["source"], "csv");
    EXPECT_EQ(stored["filename"], "bank.csv");
    EXPECT_EQ(stored["rows_total"], 8);
    // The batch row counts all 8 stored entries. The reply's imported figure of 6 counts only
    // amount and postage lines.
    EXPECT_EQ(stored["rows_imported"], 8);
    EXPECT_EQ(stored["rows_skipped"], 2);
    EXPECT_EQ(stored["rows_failed"], 0);
    EXPECT_TRUE(stored["finished_at"].is_string());
    EXPECT_EQ(json::parse(stored["log_json"].get<std::string>())["imported"], 6);
}

// A bank file's deposit that reads like a purchase keeps its direction: the seeded Brick Owl
// purchase rule is passed over for it, while the real purchase beside it is filed by the rule.
TEST_F(ImportApi, MoneyInNeverBecomesMoneyOutThroughARule) {
    // The deposit's description matches a seeded purchase rule, but its sign says money in.
    const char* mapping = R"({"date":"Date","description":"Description","amount":"Amount"})";
    const std::string bank =
        "Date,Description,Amount\n"
        "03/02/2025,Brick Owl order 54267 payout,212.40\n"
        "04/02/2025,Brick Owl order 54301 parts,-30.00\n";
    // Sums the hits of the rule whose pattern matches both lines, so the test can tell which line
    // it filed.
    const auto hits = [] { return count("SELECT SUM(hits) FROM category_rules WHERE pattern = 'brick owl order'"); };
    const int64_t hits_before = hits();

    // A dry run already reports the kept direction and the sentence explaining it.
    auto dry = import(bank, mapping, {{"dry_run", "true", ""}, {"date_order", "DMY", ""}});
    ASSERT_EQ(dry.status, 200) << dry.text;
    EXPECT_EQ(dry.body["kept_direction"], 1);
    EXPECT_EQ(dry.body["direction_note"],
              "1 line matched a rule that would have turned money coming in into money going out, or the reverse. "
              "It would be filed under Other Income or Other Expenses by its own sign and marked for review: check "
              "it, and the rule.");

    auto r = import(bank, mapping);
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["imported"], 2);
    EXPECT_EQ(r.body["auto_categorised"], 1);
    EXPECT_EQ(r.body["kept_direction"], 1);
    const json rows = db::query(
        "SELECT t.amount_cents, t.status, c.code FROM transactions t JOIN categories c ON c.id = t.category_id "
        "ORDER BY t.id");
    // The deposit is filed as Other Income for review. The purchase goes to the rule's category
    // but still needs review.
    EXPECT_EQ(rows, json::parse(R"([
        {"amount_cents":21240,"status":"needs_review","code":"INC-OTHER"},
        {"amount_cents":-3000,"status":"needs_review","code":"COGS-BO"}])"));
    EXPECT_EQ(hits(), hits_before + 1) << "only the purchase counts as the rule's hit";

    // The same file again files nothing, so there is nothing to say about directions.
    auto again = import(bank, mapping);
    ASSERT_EQ(again.status, 200) << again.text;
    EXPECT_EQ(again.body["duplicates"], 2);
    EXPECT_EQ(again.body["kept_direction"], 0);
    EXPECT_TRUE(again.body["direction_note"].is_null());
}

// The second run of the same file is caught line by line, and no entry is added.
TEST_F(ImportApi, ReimportingBringsOnlyNewRows) {
    ASSERT_EQ(import(BANK_CSV).status, 200);
    auto again = import(BANK_CSV);
    ASSERT_EQ(again.status, 200) << again.text;
    EXPECT_EQ(again.body["imported"], 0);
    EXPECT_EQ(again.body["fees"], 0);
    EXPECT_EQ(again.body["duplicates"], 5);  // the amount lines; postage and fee lines are just not counted
    // Nothing new was written, so years is an empty object.
    EXPECT_EQ(again.body["years"], json::object());
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 8);

    // A later export overlapping the first: the two known rows keep their occurrence
    // numbers and are caught; the third identical row is new.
    const std::string later =
        "Date,Description,Amount,Fee,Postage,Reference\n"
        "14/01/2025,Post office,-12.50,,,\n14/01/2025,Post office,-12.50,,,\n14/01/2025,Post office,-12.50,,,\n";
    // Against the two stored "Post office" rows, the first two identical lines of this file are
    // duplicates and the third is new: 2 duplicates and 1 imported.
    auto overlap = import(later);
    ASSERT_EQ(overlap.status, 200) << overlap.text;
    EXPECT_EQ(overlap.body["duplicates"], 2);
    EXPECT_EQ(overlap.body["imported"], 1);
}

// Snapshots the settings and rule hits, so the dry run can be shown to change neither.
TEST_F(ImportApi, DryRunCountsButWritesNothing) {
    const json settings_before = db::all_settings();
    const int64_t hits_before = count("SELECT SUM(hits) FROM category_rules");
    // save_as is sent, yet the closing check shows that no profile or layout is saved during a dry
    // run.
    auto dry = import(BANK_CSV, BANK_MAPPING,
                      {{"dry_run", "true", ""}, {"save_as", "Bank", ""}, {"date_order", "DMY", ""}});
    ASSERT_EQ(dry.status, 200) << dry.text;
    EXPECT_EQ(dry.body["imported"], 6);
    EXPECT_EQ(dry.body["fees"], 2);
    EXPECT_EQ(dry.body["auto_categorised"], 2);
    // There is no batch, so the reply has no batch_id and no years.
    EXPECT_FALSE(dry.body.contains("batch_id"));
    EXPECT_FALSE(dry.body.contains("years"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM import_batches"), 0);
    EXPECT_EQ(count("SELECT SUM(hits) FROM category_rules"), hits_before);
    EXPECT_EQ(db::all_settings(), settings_before);  // no profile, no layout

    // After a real run a dry run still reports every line: it does not look for duplicates.
    ASSERT_EQ(import(BANK_CSV).status, 200);
    // The batch from the real run is in place, but the dry run still counts all 6 lines and finds
    // no duplicates.
    auto after = import(BANK_CSV, BANK_MAPPING, {{"dry_run", "true", ""}, {"date_order", "DMY", ""}});
    EXPECT_EQ(after.body["imported"], 6);
    EXPECT_EQ(after.body["duplicates"], 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM import_batches"), 1);
}

TEST_F(ImportApi, ALineTheBooksRefuseIsNotedAndTheRunGoesOn) {
    // The trigger aborts only the single insert it fires on, and the open transaction stays
    // usable.
    db::execute_script(
        "CREATE TRIGGER refuse_boom BEFORE INSERT ON transactions WHEN NEW.description LIKE '%Boom%' "
        "BEGIN SELECT RAISE(ABORT, 'The bank refused this line'); END;");
    std::string csv = "Date,Description,Amount,Fee,Postage\n13/01/2025,Gift,5.00,,\n";
    // Each Boom row yields an amount, a postage and a fee entry. All of them carry "Boom" in their
    // description, so all three are refused.
    for (int i = 1; i <= 35; ++i) csv += "14/01/2025,Boom " + std::to_string(i) + ",1.00,-0.10,2.00\n";
    csv += "15/01/2025,Gift again,6.00,,\n";
    auto r = import(
        csv, R"({"date":"Date","description":"Description","amount":"Amount","fee":"Fee","postage":"Postage"})");
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["imported"], 2);
    EXPECT_EQ(r.body["failed"], 35);  // amount lines only; postage and fee failures are described
    // 35 rows times 3 refused inserts makes 105 problems. The reply keeps only the first 30.
    ASSERT_EQ(r.body["problems"].size(), 30u);
    // Row numbers count file lines from the heading at 1, so the first Boom row is Row 3. Its
    // problems follow the order amount, postage, fee.
    EXPECT_EQ(r.body["problems"][0], "Row 3: The bank refused this line");
    EXPECT_EQ(r.body["problems"][1], "Row 3 postage: The bank refused this line");
    EXPECT_EQ(r.body["problems"][2], "Row 3 fee: The bank refused this line");
    // Only the two gift rows are stored.
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 2);
}

TEST_F(ImportApi, AFailureThatUndoesTheRunIsNeverReportedAsAnImport) {
    // The trigger stands for a full disk: SQLite undoes the whole open transaction.
    db::execute_script(
        "CREATE TRIGGER melt BEFORE INSERT ON transactions WHEN NEW.description = 'Meltdown' "
        "BEGIN SELECT RAISE(ROLLBACK, 'The disk is full'); END;");
    // The trigger fires on the second data line, after the first gift has already been written. A
    // 500 with no rows left proves the earlier write was undone with it.
    auto r = import("Date,Description,Amount\n13/01/2025,Gift one,5.00\n14/01/2025,Meltdown,1.00\n"
                    "15/01/2025,Gift two,6.00\n",
                    R"({"date":"Date","description":"Description","amount":"Amount"})");
    EXPECT_EQ(r.status, 500) << r.text;
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM import_batches"), 0) << "the batch row goes with the run";
    // The batch list is empty too, so no batch row survives.
    EXPECT_EQ(get("/api/import/batches").body, json::array());
}

// A run cut off under an earlier version left its batch row behind with no entries; the
// next import clears such rows and keeps every finished one.
TEST_F(ImportApi, BatchRowsLeftUnfinishedAreClearedByTheNextImport) {
    const char* mapping = R"({"date":"Date","description":"Description","amount":"Amount"})";
    auto first = import("Date,Description,Amount\n13/01/2025,Gift one,5.00\n", mapping);
    ASSERT_EQ(first.status, 200) << first.text;
    // Inserts a batch row with no finished_at, the state an interrupted run leaves behind.
    db::insert("import_batches", {{"started_at", "2025-01-01T10:00:00+11:00"}, {"source", "csv"},
                                  {"filename", "cut-off.csv"}});
    db::commit();
    auto second = import("Date,Description,Amount\n14/01/2025,Gift two,6.00\n", mapping);
    ASSERT_EQ(second.status, 200) << second.text;
    const json listed = get("/api/import/batches").body;
    ASSERT_EQ(listed.size(), 2u) << listed.dump();
    // The list puts the newest batch first.
    EXPECT_EQ(listed[0]["id"], second.body["batch_id"]);
    EXPECT_EQ(listed[1]["id"], first.body["batch_id"]);
    // After the second import, every batch row has a finished_at.
    EXPECT_EQ(count("SELECT COUNT(*) FROM import_batches WHERE finished_at IS NULL"), 0);
}

TEST_F(ImportApi, UndoRemovesTheBatchAndUnlinksWhatPointedAtIt) {
    auto r = import(BANK_CSV);
    ASSERT_EQ(r.status, 200) << r.text;
    const int64_t batch = r.body["batch_id"].get<int64_t>();
    const int64_t entry = count("SELECT MIN(id) FROM transactions WHERE batch_id = ?", {batch});
    // A typed-in entry that belongs to no batch, to show that undo leaves it alone.
    db::insert("transactions", {{"txn_date", "2025-01-20"}, {"description", "Typed in"}, {"amount_cents", -500},
                                {"fy", "2024-25"}, {"quarter", 3}, {"source", "manual"}, {"status", "confirmed"}});
    // The receipt, the sales order and the receipt index entry all point at the batch's first
    // entry. Undo must unlink each of them rather than leave it pointing at a removed entry.
    const int64_t receipt = db::insert("receipts", {{"file_path", "Receipts/r.pdf"}, {"txn_id", entry}});
    const int64_t order =
        db::insert("sales_orders", {{"channel", "bricklink"}, {"external_order_id", "1"}, {"txn_id", entry}});
    const int64_t archived = db::insert(
        "receipt_index", {{"path", "Receipts/r.pdf"}, {"matched_txn_id", entry}, {"match_status", "matched"}});
    db::commit();

    auto listed = get("/api/import/batches");
    ASSERT_EQ(listed.status, 200);
    ASSERT_EQ(listed.body.size(), 1u);
    EXPECT_EQ(listed.body[0]["id"], batch);
    // rows_imported shows all 8 stored entries, fees and postage included.
    EXPECT_EQ(listed.body[0]["rows_imported"], 8);

    auto undo = del("/api/import/batches/" + std::to_string(batch));
    ASSERT_EQ(undo.status, 200) << undo.text;
    EXPECT_EQ(undo.body, json({{"batch_id", batch}, {"transactions_removed", 8}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 1);  // the typed-in entry stays
    EXPECT_EQ(count("SELECT COUNT(*) FROM import_batches"), 0);
    EXPECT_TRUE(db::one("SELECT txn_id FROM receipts WHERE id = ?", {receipt})["txn_id"].is_null());
    EXPECT_TRUE(db::one("SELECT txn_id FROM sales_orders WHERE id = ?", {order})["txn_id"].is_null());
    const json index = db::one("SELECT matched_txn_id, match_status FROM receipt_index WHERE id = ?", {archived});
    EXPECT_TRUE(index["matched_txn_id"].is_null());
    // The receipt index entry loses its match and goes back to unmatched.
    EXPECT_EQ(index["match_status"], "unmatched");
    const json audit = db::one("SELECT * FROM audit_log WHERE entity = 'import_batch' AND action = 'undo'");
    EXPECT_EQ(audit["entity_id"], batch);
    EXPECT_EQ(json::parse(audit["detail"].get<std::string>()), json({{"transactions_removed", 8}}));

    // Undoing an unknown batch id is not an error: it answers 200 and removes nothing.
    auto unknown = del("/api/import/batches/9999");
    EXPECT_EQ(unknown.status, 200);
    EXPECT_EQ(unknown.body["transactions_removed"], 0);
}

TEST_F(ImportApi, PreviewFindsHeadingsAndOffersWhatWasRememberedAndSaved) {
    auto first = preview(BANK_CSV);
    ASSERT_EQ(first.status, 200) << first.text;
    const json& p = first.body;
    EXPECT_EQ(p["headers"], json({"Date", "Description", "Amount", "Fee", "Postage", "Reference"}));
    // header_row counts from 0. The headings sit on the third line, below the title and the blank
    // line.
    EXPECT_EQ(p["header_row"], 2);  // under the title and the blank line
    EXPECT_EQ(p["rows"].size(), 8u);
    EXPECT_EQ(p["rows"][0][1], "Gift from Gran");
    EXPECT_EQ(p["delimiter"], ",");
    EXPECT_EQ(p["suggested"], json::parse(BANK_MAPPING));
    EXPECT_TRUE(p["recognised"].is_null());
    EXPECT_EQ(p["date_order"]["order"], "DMY");
    EXPECT_EQ(p["date_order"]["certain"], true);
    // Six of the dates have a first part above 12 (13 to 18), which only a day-first reading
    // allows. 02/08/2025 fits either order.
    EXPECT_EQ(p["date_order"]["evidence"], 6);
    EXPECT_EQ(p["row_estimate"], 8);  // the rows under the headings, not the lines of the file
    EXPECT_EQ(p["kind"], "csv");
    EXPECT_TRUE(p["sheet"].is_null());
    EXPECT_EQ(p["sheets"], json::array());
    EXPECT_EQ(p["filename"], "bank.csv");
    EXPECT_EQ(p["profiles"], json::array());
    EXPECT_TRUE(p["remembered"].is_null());

    // Saves a profile under "My bank" with month-first dates and inversion.
    auto run = import(BANK_CSV, BANK_MAPPING,
                      {{"save_as", "My bank", ""}, {"date_order", "MDY", ""}, {"invert", "true", ""}});
    ASSERT_EQ(run.status, 200) << run.text;
    auto profiles = get("/api/import/csv/profiles");
    EXPECT_EQ(profiles.body["My bank"],
              json({{"mapping", json::parse(BANK_MAPPING)},
                    {"delimiter", ","},
                    {"account_id", nullptr},
                    {"invert", true}}));

    // Saved again under the same name with an account: the profile keeps the account.
    const int64_t account = db::insert("accounts", {{"name", "Everyday"}, {"kind", "bank"}});
    db::commit();
    // The same name is saved again with an account and without invert. The profile now has the
    // account, and invert is false.
    auto again = import(BANK_CSV, BANK_MAPPING,
                        {{"save_as", "My bank", ""}, {"date_order", "MDY", ""},
                         {"account_id", std::to_string(account), ""}});
    ASSERT_EQ(again.status, 200) << again.text;
    EXPECT_EQ(get("/api/import/csv/profiles").body["My bank"]["account_id"], account);
    EXPECT_EQ(get("/api/import/csv/profiles").body["My bank"]["invert"], false);

    // The same headings in another order and case: the layout is offered with only the
    // columns this file spells the same way; a file spelling none of them gets nothing.
    auto second = preview("date,DESCRIPTION,Amount,Reference,Fee,Postage\n01/02/2025,Tea,-4,,,\n", "march.csv");
    ASSERT_EQ(second.status, 200) << second.text;
    EXPECT_EQ(second.body["profiles"], json({"My bank"}));
    const json& remembered = second.body["remembered"];
    EXPECT_EQ(remembered["mapping"],
              json({{"amount", "Amount"}, {"fee", "Fee"}, {"postage", "Postage"}, {"reference", "Reference"}}));
    // The remembered layout also brings back the last run's date order and the file name it came
    // from.
    EXPECT_EQ(remembered["date_order"], "MDY");
    EXPECT_EQ(remembered["filename"], "bank.csv");
    // Every heading is in capitals here, so none matches and nothing is remembered.
    auto third = preview("DATE,DESCRIPTION,AMOUNT,FEE,POSTAGE,REFERENCE\n01/02/2025,Tea,-4,,,\n");
    EXPECT_TRUE(third.body["remembered"].is_null());

    // The profile name is percent-encoded in the path. Deleting it, or a name that was never
    // saved, answers 200.
    auto deleted = del("/api/import/csv/profiles/My%20bank");
    ASSERT_EQ(deleted.status, 200) << deleted.text;
    EXPECT_EQ(deleted.body, json::object());
    EXPECT_EQ(del("/api/import/csv/profiles/Nobody").status, 200);
}

// A bank file of `rows` data rows under one heading row, each line ended by `eol`.
std::string bank_file(int rows, const std::string& eol) {
    // One heading line, then rows numbered from 1, all on the same day with the same amount.
    std::string text = "Date,Description,Amount" + eol;
    for (int i = 1; i <= rows; ++i) text += "13/01/2025,Tea " + std::to_string(i) + ",-4.50" + eol;
    return text;
}

TEST_F(ImportApi, PreviewEstimatesTheDataRowsWithoutHeadingsOrLineEnds) {
    struct Case {
        const char* name;
        std::string csv;
        int rows;
    };
    const std::string fifty = bank_file(50, "\n");
    // Each case checks that the estimate counts data rows only. A missing final line end, Windows
    // line ends, trailing blank or whitespace lines and a title block must not change the count.
    // Headings alone give 0.
    const Case cases[] = {
        {"fifty rows, each line ended", fifty, 50},
        {"fifty rows, the last line not ended", fifty.substr(0, fifty.size() - 1), 50},
        {"fifty rows with Windows line ends", bank_file(50, "\r\n"), 50},
        {"blank lines after the last row", bank_file(3, "\n") + "\n\n  \r\n", 3},
        {"a title and a blank line above the headings", "Statement\n\n" + bank_file(8, "\n"), 8},
        {"headings only", "Date,Description,Amount\n", 0},
    };
    for (const auto& c : cases) {
        auto p = preview(c.csv);
        ASSERT_EQ(p.status, 200) << c.name << ": " << p.text;
        EXPECT_EQ(p.body["row_estimate"], c.rows) << c.name;
    }
}

TEST_F(ImportApi, PreviewTakesTheRegionDefaultForAmbiguousDates) {
    // Both dates could be read either way, so the order comes from the setting, not from the
    // dates.
    const std::string ambiguous = "Date,Amount\n01/02/2025,1\n03/04/2025,2\n";
    EXPECT_EQ(preview(ambiguous).body["date_order"]["order"], "DMY");
    // With this country setting, the default becomes month-first and is marked uncertain.
    db::set_setting("country", "U.S.A.");
    const json verdict = preview(ambiguous).body["date_order"];
    EXPECT_EQ(verdict["order"], "MDY");
    EXPECT_EQ(verdict["certain"], false);
    // An explicit date_format setting takes precedence over the country.
    db::set_setting("date_format", "dmy");
    EXPECT_EQ(preview(ambiguous).body["date_order"]["order"], "DMY");
    EXPECT_EQ(preview("Date,Amount\n13/01/2025,1\n").body["date_order"]["order"], "DMY");  // evidence wins

    // An empty upload still previews. It has no headings, no header row and no row estimate, and
    // date order does not matter.
    auto empty = preview("");
    ASSERT_EQ(empty.status, 200) << empty.text;
    EXPECT_EQ(empty.body["headers"], json::array());
    EXPECT_TRUE(empty.body["header_row"].is_null());
    EXPECT_EQ(empty.body["date_order"]["irrelevant"], true);
    EXPECT_FALSE(empty.body.contains("row_estimate"));
}

TEST_F(ImportApi, ReadsAWorkbookSheetByItsCellTypes) {
    const fs::path file = books->root / "bank.xlsx";
    {
        xlsx::Workbook book(file);
        book.add_sheet("Notes").text(0, 0, "Exported by the bank");
        auto sheet = book.add_sheet("Transactions");
        // A date number format, so the first column holds date cells rather than text.
        const auto as_date = book.style({.number_format = "dd/mm/yyyy"});
        sheet.text(0, 0, "Date");
        sheet.text(0, 1, "Details");
        sheet.text(0, 2, "Amount");
        sheet.date(1, 0, 2025, 1, 13, as_date);
        sheet.text(1, 1, "Gift from Gran");
        sheet.number(1, 2, 25);
        sheet.date(2, 0, 2025, 1, 14, as_date);
        sheet.text(2, 1, "Post office");
        sheet.number(2, 2, -12.5);
        book.close();
    }
    const std::string bytes = read_bytes(file);
    auto p = preview(bytes, "bank.xlsx");
    ASSERT_EQ(p.status, 200) << p.text;
    EXPECT_EQ(p.body["kind"], "xlsx");
    // The Notes sheet holds one filled row and is passed over.
    EXPECT_EQ(p.body["sheet"], "Transactions");  // the first sheet with two filled rows
    EXPECT_EQ(p.body["sheets"], json({"Notes", "Transactions"}));
    EXPECT_EQ(p.body["delimiter"], "");
    EXPECT_EQ(p.body["header_row"], 0);
    // Date cells come out as ISO dates, which is why the date order is marked irrelevant. The
    // number 25 is shown as "25".
    EXPECT_EQ(p.body["rows"][0], json({"2025-01-13", "Gift from Gran", "25"}));
    EXPECT_EQ(p.body["row_estimate"], 2);
    EXPECT_EQ(p.body["date_order"]["irrelevant"], true);

    // The empty extra list sends no date order, and the workbook's date cells need none.
    auto r = import(bytes, R"({"date":"Date","description":"Details","amount":"Amount"})", {}, "bank.xlsx");
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["imported"], 2);
    EXPECT_EQ(db::query("SELECT txn_date, amount_cents FROM transactions ORDER BY id"),
              json::parse(R"([{"txn_date":"2025-01-13","amount_cents":2500},)"
                          R"({"txn_date":"2025-01-14","amount_cents":-1250}])"));

    const char* nothing =
        "There was nothing to import in that spreadsheet. Check you saved the sheet with your transactions on it.";
    // The sheet part picks the Notes sheet. It has no rows under its heading, so the import is
    // refused with the sentence above.
    auto notes_only = form("/api/import/csv/preview", {{"file", bytes, "bank.xlsx"}, {"sheet", "Notes", ""}});
    EXPECT_EQ(notes_only.status, 400);
    EXPECT_EQ(notes_only.body["detail"], nothing);
}

// The rows are read and written as the file is read, in one transaction: a workbook found
// to be unreadable after thousands of rows were written leaves no entry and no batch.
TEST_F(ImportApi, AFileRefusedPartWayLeavesNothingBehind) {
    const fs::path file = books->root / "long.xlsx";
    const int rows = 30'000;  // several pieces of the sheet are read before its last row
    {
        xlsx::Workbook book(file);
        auto sheet = book.add_sheet("Transactions");
        sheet.text(0, 0, "Date");
        sheet.text(0, 1, "Details");
        sheet.text(0, 2, "Amount");
        // The dates are plain text cells in ISO form, and every amount is -1.25.
        for (int r = 1; r <= rows; ++r) {
            sheet.text(r, 0, "2025-01-13");
            sheet.text(r, 1, "Item " + std::to_string(r));
            sheet.number(r, 2, -1.25);
        }
        // A single cell at zero-based column 600, past the 512-column limit, sits below the last
        // row. It is reached only after the earlier rows have been read.
        sheet.text(rows + 1, 600, "a note far out to the right");
        book.close();
    }
    auto r = import(read_bytes(file), R"({"date":"Date","description":"Details","amount":"Amount"})", {}, "long.xlsx");
    ASSERT_EQ(r.status, 400) << r.text.substr(0, 300);
    EXPECT_EQ(r.body["detail"],
              "That file has more than 512 columns, far more than any bank or marketplace export. Nothing was "
              "imported. Check it is the right file, or remove the extra columns and save it again.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM import_batches"), 0);

    // A CSV padded far to the right with empty cells reads as the columns it fills.
    const std::string padding(1'000'000, ',');
    const std::string padded = "Date,Details,Amount" + padding + "\n13/01/2025,Tea,-2.00" + padding + "\n";
    auto p = preview(padded);
    ASSERT_EQ(p.status, 200) << p.text.substr(0, 300);
    // The preview shows 512 headings but does not refuse the file, and the import below still
    // brings in its one row.
    EXPECT_EQ(p.body["headers"].size(), 512u);
    auto ok = import(padded, R"({"date":"Date","description":"Details","amount":"Amount"})");
    ASSERT_EQ(ok.status, 200) << ok.text.substr(0, 300);
    EXPECT_EQ(ok.body["imported"], 1);
}

// A figure the books cannot take is a problem of its row, named in the reply; the row is
// not stored, and never as a 0 or some other number.
TEST_F(ImportApi, AFigureBeyondTheBooksRangeIsARowProblem) {
    // The shared tail of the sentence for a figure out of range. Each case's sentence starts with
    // the name of the column or columns.
    const char* too_large =
        " is too large: the books take figures up to 100,000,000,000.00 either way. Enter a smaller figure; the "
        "books were not changed.";
    struct Case {
        const char* name;
        std::string file;
        const char* mapping;
        std::string problem;  // of row 3; the other row imports
    };
    // The fee of -1e300 gets the "not an amount" sentence, not the "too large" one. In the credit
    // and debit case, each column is within range (99,999,999,999.00), but credit less debit comes
    // to -199,999,999,998.00, which is beyond it.
    const Case cases[] = {
        {"an amount", "Date,Details,Amount\n13/01/2025,Tea,-2.00\n14/01/2025,Huge,123456789012345678\n",
         R"({"date":"Date","description":"Details","amount":"Amount"})", std::string("Row 3: Amount") + too_large},
        {"a fee beside a fine amount", "Date,Details,Amount,Fee\n13/01/2025,Tea,-2.00,\n14/01/2025,Sale,5.00,-1e300\n",
         R"({"date":"Date","description":"Details","amount":"Amount","fee":"Fee"})",
         "Row 3: Fee is not an amount. Write it as a plain number such as 12.50; the books were not changed."},
        {"credit less debit, each within range",
         "Date,Details,Paid in,Paid out\n13/01/2025,Tea,,2.00\n14/01/2025,Both,-99999999999.00,99999999999.00\n",
         R"({"date":"Date","description":"Details","credit":"Paid in","debit":"Paid out"})",
         std::string("Row 3: Paid in less Paid out") + too_large},
        {"an eBay sale", 
         "Transaction creation date,Type,Order number,Item title,Item subtotal,Net amount\n"
         "2025-01-13,Order,11-1,Bricks,20.00,20.00\n2025-01-14,Order,11-2,Castle,9999999999999999.00,1.00\n",
         R"({"date":"Transaction creation date","description":"Item title","amount":"Item subtotal",)"
         R"("reference":"Order number","notes":"Type"})",
         std::string("Row 3: Item subtotal") + too_large},
    };
    for (const auto& c : cases) {
        // Clears entries between cases so each case's good row is counted against an empty table.
        db::execute("DELETE FROM transactions");
        db::commit();
        auto r = import(c.file, c.mapping);
        ASSERT_EQ(r.status, 200) << c.name << ": " << r.text;
        EXPECT_EQ(r.body["rows_total"], 2) << c.name;
        EXPECT_EQ(r.body["failed"], 1) << c.name;
        EXPECT_EQ(r.body["problems"], json::array({c.problem})) << c.name;
        // Only the row with the valid figure is stored in the batch.
        EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE batch_id = ?", {r.body["batch_id"]}), 1) << c.name;
        // No entry holds a zero or anything beyond 10,000.00, so the refused figure was not stored
        // in some altered form.
        EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE amount_cents = 0 OR ABS(amount_cents) > 1000000"), 0)
            << c.name;
    }
}

// A PayPal activity file is read twice (what to keep, then keeping it): one payment listed
// pending then completed comes in once, at its completed amount, with its fee.
TEST_F(ImportApi, APaypalActivityFileComesInThroughItsAdapter) {
    const std::string activity =
        "Date,Time,Name,Type,Status,Currency,Gross,Fee,Net,Transaction ID,Reference Txn ID,Item Title\n"
        "13/01/2025,10:00,Ann,Website Payment,Pending,AUD,30.00,-1.20,28.80,T1,,Red bricks\n"
        "13/01/2025,10:05,Ann,Website Payment,Completed,AUD,30.00,-1.20,28.80,T1,,Red bricks\n"
        "14/01/2025,09:00,,General Withdrawal,Completed,AUD,-28.80,0.00,-28.80,T2,,\n"
        "15/01/2025,09:00,Bob,Website Payment,Pending,AUD,12.00,-0.50,11.50,T3,,Blue plates\n";
    // The preview recognises the payment activity layout and suggests its mapping, which the
    // import then uses as it is.
    auto p = preview(activity, "paypal.csv");
    ASSERT_EQ(p.status, 200) << p.text;
    EXPECT_EQ(p.body["recognised"]["channel"], "paypal");
    auto r = import(activity, p.body["suggested"].dump(), {{"date_order", "DMY", ""}}, "paypal.csv");
    ASSERT_EQ(r.status, 200) << r.text;
    // The withdrawal counts as moved. The second listing of T1 counts as a repeat. T3 is only ever
    // pending, so it counts as not final.
    EXPECT_EQ(r.body["moved"], 1);
    EXPECT_EQ(r.body["repeats"], 1);
    EXPECT_EQ(r.body["not_final"], 1);
    EXPECT_EQ(r.body["imported"], 1);
    EXPECT_EQ(r.body["fees"], 1);
    // The payment is stored at its gross of 30.00, with the 1.20 fee as a separate entry. The net
    // figure is not used.
    EXPECT_EQ(db::query("SELECT t.description, t.amount_cents, c.code FROM transactions t "
                        "JOIN categories c ON c.id = t.category_id ORDER BY t.id"),
              json::parse(R"([{"description":"Red bricks","amount_cents":3000,"code":"INC-OTHER"},
                              {"description":"Fee - Red bricks","amount_cents":-120,"code":"EXP-PAYFEES"}])"));
}

TEST_F(ImportApi, AnEbayReportComesInThroughItsAdapter) {
    const std::string report =
        "Transaction creation date,Type,Order number,Item title,Item subtotal,Shipping and handling,"
        "Final Value Fee - fixed,Final Value Fee - variable,Net amount\n"
        "2025-01-13,Order,11-111,Red bricks lot,20.00,5.00,-0.30,-2.00,22.70\n"
        "2025-01-14,Payout,,,,,,,-22.70\n"
        "2025-01-15,Shipping label,,,,,,,-4.50\n";
    // The report's layout is recognised. The suggestion maps the amount to the item subtotal and
    // the notes to the Type column.
    auto p = preview(report, "ebay.csv");
    ASSERT_EQ(p.status, 200) << p.text;
    EXPECT_EQ(p.body["recognised"]["channel"], "ebay");
    EXPECT_EQ(p.body["suggested"]["amount"], "Item subtotal");
    EXPECT_EQ(p.body["suggested"]["notes"], "Type");

    auto r = import(report, p.body["suggested"].dump(), {}, "ebay.csv");
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["rows_total"], 2);
    EXPECT_EQ(r.body["moved"], 1);  // the payout
    // Three lines are imported: the item, its shipping as a postage line, and the shipping label.
    EXPECT_EQ(r.body["imported"], 3);
    EXPECT_EQ(r.body["fees"], 1);
    EXPECT_EQ(r.body["auto_categorised"], 0);
    const json rows = db::query(
        "SELECT t.description, t.amount_cents, t.status, c.code FROM transactions t "
        "JOIN categories c ON c.id = t.category_id ORDER BY t.id");
    // The fee entry joins the two final value fees: -0.30 + -2.00 = -2.30, stored as -230. Lines
    // from this report arrive confirmed, with no rule needed.
    EXPECT_EQ(rows, json::parse(R"([
        {"description":"Red bricks lot","amount_cents":2000,"status":"confirmed","code":"INC-EB"},
        {"description":"Postage - Red bricks lot","amount_cents":500,"status":"confirmed","code":"INC-SHIP"},
        {"description":"Fee - Red bricks lot","amount_cents":-230,"status":"confirmed","code":"EXP-FEES"},
        {"description":"Shipping label","amount_cents":-450,"status":"confirmed","code":"EXP-POSTAGE"}])"));
}

// Files that are untidy but readable: each imports what it holds, with nothing refused.
TEST_F(ImportApi, UntidyFilesImportWhatTheyHold) {
    // The byte sequence these cases expect to find in place of each unreadable byte.
    const std::string fffd = "\xEF\xBF\xBD";
    const char* mapping = R"({"date":"Date","description":"Description","amount":"Amount","reference":"Reference"})";
    struct Case {
        const char* name;
        std::string bytes;
        json stored;  // description -> reference of each entry, in file order
    };
    // An empty upload imports nothing and still answers 200. The short row has no reference. The
    // long row's extra cells are dropped. A line holding only a date stores nothing and is not
    // counted as failed.
    const Case cases[] = {
        {"a file of no bytes", "", json::object()},
        {"stray Latin-1 bytes in UTF-8 text",
         "Date,Description,Amount,Reference\n13/01/2025,Caf\xC3\xA9 cr\xE8me,-4.50,\xA3-1\n",
         {{"Caf\u00e9 cr" + fffd + "me", fffd + "-1"}}},
        {"rows shorter and longer than the headings",
         "Date,Description,Amount,Reference\n14/01/2025,Short row,-2.00\n15/01/2025,Long row,-3.00,R-2,extra,cells\n"
         "16/01/2025\n",
         {{"Short row", nullptr}, {"Long row", "R-2"}}},
        {"a byte-order mark and Windows line ends",
         "\xEF\xBB\xBF" "Date,Description,Amount,Reference\r\n17/01/2025,Tea,-1.00,R-3\r\n", {{"Tea", "R-3"}}},
    };
    for (const auto& c : cases) {
        auto r = import(c.bytes, mapping);
        ASSERT_EQ(r.status, 200) << c.name << ": " << r.text;
        // c.stored has one key per stored description, so its size is the expected import count.
        EXPECT_EQ(r.body["imported"], c.stored.size()) << c.name;
        EXPECT_EQ(r.body["failed"], 0) << c.name;
        json stored = json::object();
        for (const auto& row : db::query("SELECT description, reference FROM transactions WHERE batch_id = ? "
                                         "ORDER BY id",
                                         {r.body["batch_id"]}))
            stored[row["description"].get<std::string>()] = row["reference"];
        EXPECT_EQ(stored, c.stored) << c.name;
    }
}

TEST_F(ImportApi, RefusesFilesAndMappingsItCannotUseInPlainWords) {
    const char* old_xls =
        "This is the older .xls format, which this cannot read. Open it and use Save As to make it a .xlsx or a CSV, "
        "then try again.";
    const char* broken_zip =
        "That file could not be opened as a spreadsheet. If it came from another program, try opening it and saving "
        "it again as .xlsx or CSV.";
    const char* not_csv =
        "That file could not be read as a CSV. If it is a spreadsheet, save it as .xlsx or CSV first.";
    // The ole and zip strings are built with explicit bytes. The zip string and the binary string
    // are given explicit lengths, so their control and zero bytes are kept.
    const std::string ole = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") + " rest of an old workbook";
    const std::string zip = std::string("PK\x03\x04", 4) + "not really a workbook";
    const std::string binary("Date,Amount\n\0\0\x01\x02", 16);
    struct Case {
        const char* name;
        std::string bytes;
        const char* preview_sentence;
        const char* import_sentence;
    };
    // Each kind of file is refused with the same sentence by both preview and import. A genuine
    // zip that holds no workbook gets the same sentence as a damaged one.
    const Case cases[] = {
        {"old binary workbook", ole, old_xls, old_xls},
        {"broken workbook", zip, broken_zip, broken_zip},
        {"a zip that is not a workbook", zip_with_a_note(books->root), broken_zip, broken_zip},
        {"binary bytes", binary, not_csv, not_csv},
    };
    for (const auto& c : cases) {
        auto p = preview(c.bytes);
        EXPECT_EQ(p.status, 400) << c.name;
        EXPECT_EQ(p.body["detail"], c.preview_sentence) << c.name;
        auto r = import(c.bytes);
        EXPECT_EQ(r.status, 400) << c.name;
        EXPECT_EQ(r.body["detail"], c.import_sentence) << c.name;
    }

    // Mappings that parse as JSON but lack a required column are also refused with a 400, each
    // with its own sentence.
    const struct {
        const char* mapping;
        const char* sentence;
    } mappings[] = {
        {"{not json", "That column mapping could not be read. Set the columns again on the import screen."},
        {R"({"amount":"Amount"})", "A date column must be mapped."},
        {R"({"date":"Date","fee":"Fee"})", "Map either an amount column, or debit and credit columns."},
    };
    for (const auto& m : mappings) {
        auto r = import(BANK_CSV, m.mapping);
        EXPECT_EQ(r.status, 400) << m.mapping;
        EXPECT_EQ(r.body["detail"], m.sentence) << m.mapping;
    }
    // With no mapping part at all, the form itself fails validation and answers 422 rather than
    // 400.
    EXPECT_EQ(form("/api/import/csv", {{"file", BANK_CSV, "bank.csv"}}).status, 422);  // no mapping at all
    // An unknown account is refused before anything is written: no batch and no entry follow.
    auto nowhere = import(BANK_CSV, BANK_MAPPING, {{"date_order", "DMY", ""}, {"account_id", "999999", ""}});
    EXPECT_EQ(nowhere.status, 400);
    EXPECT_EQ(nowhere.body["detail"], "There is no account 999999. Choose an account from the list; the books were not changed.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM import_batches"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 0);
}

TEST_F(ImportApi, AnUploadOverTheLimitIsRefusedBeforeReading) {
    // One byte over the request limit, so the server must refuse the upload by its size.
    const std::string huge(http::MAX_REQUEST_BYTES + 1, 'a');
    auto r = import(huge);
    ASSERT_EQ(r.status, 413) << r.text.substr(0, 200);
    EXPECT_EQ(r.body["detail"],
              "That file is too large for Ledgerwick to take in one go (the limit is 64 MB). Nothing has been "
              "changed.");
    // The refusal comes before any import work, so no batch row is created.
    EXPECT_EQ(count("SELECT COUNT(*) FROM import_batches"), 0);
}

}  // namespace
