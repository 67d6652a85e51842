// The receipts archive over real HTTP: scanning indexes only the archive's documents
// (never inbox folders, desktop.ini, Office lock files), matching finds money-out entries
// of the amount within ten days, rows are settled by hand or by recording the missing
// entry, deleting a matched entry sets its row back to unmatched, and a file is served
// only from inside the receipts folder.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "config/config.h"
#include "db/db.h"
#include "fy.h"
#include "services/ledger/ledger.h"
#include "services/receipts/archive.h"
#include "services/receipts/receipts.h"
#include "fakes/fake_anthropic.h"
#include "services/receipts/reader.h"
#include "support/api_server.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ApiTest;

// Fixture for archive tests: files are written under the receipts root, ledger entries are added
// and committed directly, and the audit list is read back over HTTP keyed by file name.
class ArchiveTest : public ApiTest {
protected:
    // Read from config on every call, so a test that deletes the folder (as
    // ScanWithoutTheFolderSaysSo does) reports the same path the server uses.
    static fs::path root() { return config::receipts_root(); }

    // Parent folders are created first so nested year and month paths work; the default bytes
    // begin like a PDF, and u8path reads the relative name as UTF-8.
    static void put_file(const std::string& relative, const std::string& bytes = "%PDF-1.4 receipt") {
        const fs::path p = root() / fs::u8path(relative);
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }

    // The magnitude is passed positive; the candidate check later expects -3300 for a 3300 postage
    // entry, so the ledger stores money out with a negative sign. allow_duplicate lets several
    // tests add entries on the same date or for the same amount, and the commit makes the entry
    // visible to the server before the next request.
    static int64_t entry(const char* date, int64_t magnitude, const char* code, const char* status = "confirmed") {
        ledger::NewEntry e{.txn_date = date, .description = "Entry", .amount_cents = magnitude,
                           .category_id = ledger::category_by_code(code)["id"].get<int64_t>()};
        e.allow_duplicate = true;
        e.status = status;
        // value() throws when no id comes back, which fails the test rather than returning a bogus
        // id.
        const int64_t id = ledger::add_transaction(e).first.value();
        db::commit();
        return id;
    }

    // Index rows by file name.
    std::map<std::string, json> rows() {
        std::map<std::string, json> out;
        // status=all and a high limit are needed because the list's default view returns only
        // unmatched rows; a second row with the same file name would overwrite the first in the
        // map.
        for (const json& r : get("/api/receipt-audit/list?status=all&limit=1000").body) out[r["filename"]] = r;
        return out;
    }

    // at() throws when the name was never indexed, so a missing row fails loudly.
    int64_t id_of(const std::string& filename) { return rows().at(filename)["id"].get<int64_t>(); }
};

// Nine files are written but only two qualify: a name in the dated convention and an ISO date with
// a description. Inbox folders (at the root or inside a year folder), desktop.ini, Thumbs.DB in
// any letter case, "~$" lock files, dot files and plain text are all passed over.
TEST_F(ArchiveTest, ScanIndexesOnlyTheArchivesDocumentsOnce) {
    put_file("FY2025-2026/08 August/250826_A1B2C_$54.99_Printer Ink.jpg");
    put_file("FY2026/2025-08-14 Post office.PDF");
    put_file("Receipts Inbox/140825_X_$1.00_Dropped.pdf");
    put_file("FY2025-2026/Receipts Inbox/140825_X_$2.00_Year inbox.pdf");
    put_file("FY2025-2026/desktop.ini", "[.ShellClassInfo]");
    put_file("Thumbs.DB", "x");
    put_file("FY2025-2026/~$lock.pdf");
    put_file(".hidden.pdf");
    put_file("notes.txt", "not a receipt");

    const auto first = post("/api/receipt-audit/scan");
    ASSERT_EQ(first.status, 200) << first.text;
    // "seen" counts only the qualifying documents, not every file on disk.
    EXPECT_EQ(first.body["seen"], 2);
    EXPECT_EQ(first.body["indexed"], 2);
    EXPECT_EQ(first.body["already"], 0);
    EXPECT_EQ(first.body["by_kind"], (json{{"convention", 1}, {"isodate_desc", 1}}));
    EXPECT_TRUE(first.body["match"].is_object());

    // A second plain scan finds the same two files and counts them as already indexed instead of
    // adding them again.
    const auto again = post("/api/receipt-audit/scan");
    EXPECT_EQ(again.body["seen"], 2);
    EXPECT_EQ(again.body["indexed"], 0);
    EXPECT_EQ(again.body["already"], 2);

    auto indexed = rows();
    ASSERT_EQ(indexed.size(), 2u);
    const json& ink = indexed.at("250826_A1B2C_$54.99_Printer Ink.jpg");
    EXPECT_EQ(ink["folder"], "FY2025-2026/08 August");
    // The name's date is read as day, month, two-digit year (250826 becomes 2026-08-25). The year
    // guess follows that date rather than the FY2025-2026 folder it sits in.
    EXPECT_EQ(ink["parsed_date"], "2026-08-25");
    EXPECT_EQ(ink["parsed_amount_cents"], 5499);
    EXPECT_EQ(ink["parsed_ref"], "A1B2C");
    EXPECT_EQ(ink["fy_guess"], "2026-27");
    EXPECT_EQ(ink["read_status"], "not_read");
    EXPECT_TRUE(ink["bytes"].is_number_integer());
    // Here too the date in the name, 2025-08-14, decides the year (2025-26), not the FY2026
    // folder.
    EXPECT_EQ(indexed.at("2025-08-14 Post office.PDF")["fy_guess"], "2025-26");

    // A rescan forgets every row, including what the person settled.
    const int64_t id = ink["id"].get<int64_t>();
    // The ignore settles the row first, so the rescan below shows that even a settled status does
    // not survive.
    ASSERT_EQ(post("/api/receipt-audit/" + std::to_string(id) + "/resolve", {{"action", "ignore"}}).status, 200);
    // rescan=true re-indexes both files from scratch: they count as indexed again, not as already
    // present.
    const auto fresh = post("/api/receipt-audit/scan?rescan=true");
    EXPECT_EQ(fresh.body["indexed"], 2);
    EXPECT_NE(rows().at("250826_A1B2C_$54.99_Printer Ink.jpg")["match_status"], "ignored");
}

// A missing folder is still answered with 200; the body carries the error with the absolute path,
// nothing is indexed and no matching runs.
TEST_F(ArchiveTest, ScanWithoutTheFolderSaysSo) {
    fs::remove_all(root());
    const auto r = post("/api/receipt-audit/scan");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body["error"], "Receipts folder not found: " + root().string());
    EXPECT_EQ(r.body["indexed"], 0);
    EXPECT_FALSE(r.body.contains("match"));
}

// Each receipt name is dated 14/08/25. Only money-out, non-void entries of the same amount
// qualify, within ten days either way: 2025-08-04 is exactly ten days before and counts, while
// 2025-08-25 is eleven days after and does not. A name with no date falls back to its folder's
// year.
TEST_F(ArchiveTest, MatchesMoneyOutEntriesOfTheAmountWithinTenDays) {
    const int64_t early = entry("2025-08-10", 5499, "EXP-POSTAGE");
    const int64_t late = entry("2025-08-20", 5499, "EXP-POSTAGE");
    const int64_t paper = entry("2025-08-10", 3300, "EXP-POSTAGE");
    entry("2025-08-14", 2100, "INC-BL");  // money in
    entry("2025-08-25", 1200, "EXP-POSTAGE");  // eleven days after
    const int64_t edge = entry("2025-08-04", 1300, "EXP-POSTAGE");  // ten days before
    entry("2025-08-14", 4400, "EXP-POSTAGE", "void");
    const int64_t by_year = entry("2026-03-01", 700, "EXP-POSTAGE");
    put_file("FY2025-2026/140825_R_$54.99_Ink.pdf");
    put_file("FY2025-2026/140825_R_$33.00_Paper.pdf");
    put_file("FY2025-2026/140825_R_$21.00_Sale.pdf");
    put_file("FY2025-2026/140825_R_$12.00_Box.pdf");
    put_file("FY2025-2026/140825_R_$13.00_Tape.pdf");
    put_file("FY2025-2026/140825_R_$44.00_Voided.pdf");
    put_file("FY2025-2026/Stamps $7.00.pdf");
    put_file("FY2025-2026/Stamps.pdf");

    const auto scan = post("/api/receipt-audit/scan");
    ASSERT_EQ(scan.status, 200) << scan.text;
    // Eight rows considered: matched are Paper, Tape and "Stamps $7.00"; Ink is ambiguous with two
    // entries; Sale, Box and Voided are unmatched; Stamps.pdf has no amount. fy is null because
    // the scan matched every year.
    EXPECT_EQ(scan.body["match"],
              (json{{"considered", 8}, {"matched", 3}, {"ambiguous", 1}, {"unmatched", 3}, {"no_amount", 1}, {"fy", nullptr}}));

    // txn is the expected matched_txn_id (null unless matched), and candidate_ids is null when the
    // row lists no candidates.
    struct Case {
        const char* name;
        const char* file;
        const char* status;
        json txn;
        json candidate_ids;
    };
    const Case cases[] = {
        {"two within the window", "140825_R_$54.99_Ink.pdf", "ambiguous", nullptr, {early, late}},
        {"one within the window", "140825_R_$33.00_Paper.pdf", "matched", paper, {paper}},
        {"money in never matches", "140825_R_$21.00_Sale.pdf", "unmatched", nullptr, nullptr},
        {"eleven days away", "140825_R_$12.00_Box.pdf", "unmatched", nullptr, nullptr},
        {"ten days away", "140825_R_$13.00_Tape.pdf", "matched", edge, {edge}},
        {"void entry", "140825_R_$44.00_Voided.pdf", "unmatched", nullptr, nullptr},
        {"no date: the folder's year", "Stamps $7.00.pdf", "matched", by_year, {by_year}},
        {"no amount", "Stamps.pdf", "unknown", nullptr, nullptr},
    };
    auto indexed = rows();
    for (const Case& c : cases) {
        const json& row = indexed.at(c.file);
        EXPECT_EQ(row["match_status"], c.status) << c.name;
        EXPECT_EQ(row["matched_txn_id"], c.txn) << c.name;
        // json's empty() is true for both null and [], so either form of "no candidates" compares
        // equal to a null expectation.
        json ids = nullptr;
        if (!row["candidates"].empty()) {
            ids = json::array();
            for (const json& cand : row["candidates"]) ids.push_back(cand["id"]);
        }
        EXPECT_EQ(ids, c.candidate_ids) << c.name;
    }
    // Candidates carry the entry's stored signed amount, so the 3300 postage entry shows as -3300.
    const json& cand = indexed.at("140825_R_$33.00_Paper.pdf")["candidates"][0];
    EXPECT_EQ(cand["txn_date"], "2025-08-10");
    EXPECT_EQ(cand["amount_cents"], -3300);
    EXPECT_TRUE(cand["category_name"].is_string());

    // With the second entry gone, the ambiguous receipt has one candidate left.
    ASSERT_EQ(del("/api/transactions/" + std::to_string(late)).status, 200);
    // Matching runs again for 2025-26 only; with the later entry deleted, Ink has one candidate
    // left and is linked to the earlier one.
    post("/api/receipt-audit/match?fy=2025-26");
    EXPECT_EQ(rows().at("140825_R_$54.99_Ink.pdf")["matched_txn_id"], early);

    // The summary's figures for the year.
    const auto s = get("/api/receipt-audit?fy=2025-26");
    ASSERT_EQ(s.status, 200) << s.text;
    // After the rematch: matched 4 (the earlier three plus Ink), unknown 1 (Stamps.pdf, no amount)
    // and unmatched 3; nothing is ambiguous any more.
    EXPECT_EQ(s.body["total_files"], 8);
    EXPECT_EQ(s.body["by_status"], (json{{"matched", 4}, {"unknown", 1}, {"unmatched", 3}}));
    // needs_reading counts the single row whose name gave no amount.
    EXPECT_EQ(s.body["needs_reading"], 1);
    // The unmatched value adds the amounts parsed from the three unmatched names: $21.00, $12.00
    // and $44.00.
    EXPECT_EQ(s.body["unmatched_value_cents"], 2100 + 1200 + 4400);
    ASSERT_EQ(s.body["by_fy"].size(), 1u);
    // In the per-year figures the row without an amount is counted as unreadable.
    EXPECT_EQ(s.body["by_fy"][0], (json{{"fy", "2025-26"}, {"n", 8}, {"matched", 4}, {"unmatched", 3}, {"unreadable", 1}}));
    EXPECT_TRUE(s.body["last_scan"].is_string());

    // With no status given the list returns three rows, the same number as the unmatched ones;
    // status=needs_reading returns just the row lacking an amount.
    const auto unmatched = get("/api/receipt-audit/list?fy=2025-26");
    EXPECT_EQ(unmatched.body.size(), 3u);
    EXPECT_EQ(get("/api/receipt-audit/list?fy=2025-26&status=needs_reading").body.size(), 1u);
}

// An entry on the receipt's own date and amount exists, so a later match pass could link it; the
// last step shows it does not once the row is settled.
TEST_F(ArchiveTest, ResolvingSettlesOneRowOrRefuses) {
    const int64_t txn = entry("2025-08-14", 999, "EXP-POSTAGE");
    put_file("FY2025-2026/Stamps $9.99.pdf");
    post("/api/receipt-audit/scan");
    const int64_t id = id_of("Stamps $9.99.pdf");
    const std::string path = "/api/receipt-audit/" + std::to_string(id) + "/resolve";

    struct Case {
        const char* name;
        json body;
        int status;
        const char* outcome;  // the match status, or the refusal
        json txn;
    };
    // Every case posts to the same row in order, so each one starts from the state the previous
    // case left: link sets matched with the entry, ignore and logged clear the entry, and reset
    // returns the row to unknown. A link with no txn_id is refused with the same message as an
    // unknown action.
    const Case cases[] = {
        {"link", {{"action", "link"}, {"txn_id", txn}}, 200, "matched", txn},
        {"ignore", {{"action", "ignore"}}, 200, "ignored", nullptr},
        {"logged", {{"action", "logged"}}, 200, "logged", nullptr},
        {"reset", {{"action", "reset"}}, 200, "unknown", nullptr},
        {"link without an entry", {{"action", "link"}}, 400, "Unknown action: link", nullptr},
        {"an action it does not know", {{"action", "delete"}}, 400, "Unknown action: delete", nullptr},
    };
    for (const Case& c : cases) {
        const auto r = post(path, c.body);
        ASSERT_EQ(r.status, c.status) << c.name << ": " << r.text;
        if (c.status == 200) {
            EXPECT_EQ(r.body["match_status"], c.outcome) << c.name;
            EXPECT_EQ(r.body["matched_txn_id"], c.txn) << c.name;
            // Every successful resolve stamps reviewed_at.
            EXPECT_TRUE(r.body["reviewed_at"].is_string()) << c.name;
        } else {
            EXPECT_EQ(r.body["detail"], c.outcome) << c.name;
        }
    }
    // An id with no indexed row is refused with 400, not 404.
    const auto missing = post("/api/receipt-audit/999999/resolve", {{"action", "ignore"}});
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(missing.body["detail"], "No indexed receipt 999999");

    // Matching leaves a settled row alone.
    post(path, {{"action", "ignore"}});
    // A match across all years leaves the ignored row alone, even though an entry of its amount
    // and date exists.
    post("/api/receipt-audit/match");
    EXPECT_EQ(rows().at("Stamps $9.99.pdf")["match_status"], "ignored");
}

TEST_F(ArchiveTest, RecordingAMissingEntryAndDeletingIt) {
    put_file("FY2025-2026/08 August/140825_INV_7_$54.99_Printer Ink.pdf");
    put_file("FY2025-2026/Stamps.pdf");
    post("/api/receipt-audit/scan");
    const int64_t ink = id_of("140825_INV_7_$54.99_Printer Ink.pdf");
    const int64_t postage = ledger::category_by_code("EXP-POSTAGE")["id"].get<int64_t>();

    // Stamps.pdf yielded neither an amount nor a date from its name and has not been read, so
    // recording is refused with no entry made.
    const auto refused = post("/api/receipt-audit/" + std::to_string(id_of("Stamps.pdf")) + "/record",
                              {{"category_id", postage}});
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body["detail"], "This receipt has no amount or date yet. Read it first, or type them in.");

    // The name supplies date 14/08/25, reference INV_7, amount $54.99 and description "Printer
    // Ink"; only the category comes from the request.
    const auto r = post("/api/receipt-audit/" + std::to_string(ink) + "/record", {{"category_id", postage}});
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["index_id"], ink);
    EXPECT_EQ(r.body["outcome"], "inserted");
    const int64_t txn = r.body["txn_id"].get<int64_t>();
    const json stored = db::one("SELECT * FROM transactions WHERE id = ?", {txn});
    // The new entry is money out, needs review, is marked manual, has a note naming the source
    // file, and the row becomes matched to it.
    EXPECT_EQ(stored["amount_cents"], -5499);
    EXPECT_EQ(stored["txn_date"], "2025-08-14");
    EXPECT_EQ(stored["description"], "Printer Ink");
    EXPECT_EQ(stored["reference"], "INV_7");
    EXPECT_EQ(stored["status"], "needs_review");
    EXPECT_EQ(stored["source"], "manual");
    EXPECT_EQ(stored["notes"], "Created from an unrecorded receipt: 140825_INV_7_$54.99_Printer Ink.pdf");
    EXPECT_EQ(rows().at("140825_INV_7_$54.99_Printer Ink.pdf")["match_status"], "matched");

    // What the person types wins over the name.
    const auto typed = post("/api/receipt-audit/" + std::to_string(id_of("Stamps.pdf")) + "/record",
                            {{"category_id", postage}, {"amount_dollars", 7.5}, {"txn_date", "2025-09-01"},
                             {"description", "Stamps from the post office"}});
    // Typed values replace what the name lacks: 7.5 dollars becomes -750 cents, and the typed date
    // and description are used.
    ASSERT_EQ(typed.status, 200) << typed.text;
    const json second = db::one("SELECT * FROM transactions WHERE id = ?", {typed.body["txn_id"]});
    EXPECT_EQ(second["amount_cents"], -750);
    EXPECT_EQ(second["description"], "Stamps from the post office");

    // Deleting the entry sets its row back to unmatched.
    ASSERT_EQ(del("/api/transactions/" + std::to_string(txn)).status, 200);
    // The row is found again by file name after the ledger delete, which also cleared its link.
    const json after = rows().at("140825_INV_7_$54.99_Printer Ink.pdf");
    EXPECT_EQ(after["match_status"], "unmatched");
    EXPECT_TRUE(after["matched_txn_id"].is_null());
}

// Three files are indexed so that one is served, one is removed from disk after indexing and one
// has its stored path rewritten.
TEST_F(ArchiveTest, ServesAFileOnlyFromInsideTheReceiptsFolder) {
    put_file("FY2025-2026/Stamps.pdf", "%PDF-1.4 stamps");
    put_file("FY2025-2026/Gone.pdf");
    put_file("FY2025-2026/Elsewhere.pdf");
    post("/api/receipt-audit/scan");
    // The id is looked up by file name on each call, reading the current audit list.
    const auto file = [&](const std::string& name) {
        return get("/api/receipt-audit/" + std::to_string(id_of(name)) + "/file");
    };

    const auto ok = file("Stamps.pdf");
    ASSERT_EQ(ok.status, 200);
    EXPECT_EQ(ok.text, "%PDF-1.4 stamps");
    // The content type comes from the .pdf extension, and the disposition header carries the
    // file's name.
    EXPECT_EQ(ok.header("Content-Type"), "application/pdf");
    EXPECT_NE(ok.header("Content-Disposition").find("Stamps.pdf"), std::string::npos);

    // The row still points at the removed file, so the answer is 404 naming the stored path.
    fs::remove(root() / "FY2025-2026" / "Gone.pdf");
    const auto gone = file("Gone.pdf");
    EXPECT_EQ(gone.status, 404);
    EXPECT_EQ(gone.body["detail"], "The file has moved: " + (root() / "FY2025-2026" / "Gone.pdf").string());

    // A row whose path points outside the receipts folder is never served.
    const fs::path outside = books->state / "secret.pdf";
    // The file is written under the books' state folder, outside the receipts root, and the row's
    // path is edited directly in the database.
    std::ofstream(outside) << "not yours";
    db::execute("UPDATE receipt_index SET path = ? WHERE filename = 'Elsewhere.pdf'", {outside.string()});
    db::commit();
    const auto escaped = file("Elsewhere.pdf");
    // The escaped path gets the same "No such file" as an unknown id, so the answer does not
    // reveal that the outside file exists.
    EXPECT_EQ(escaped.status, 404);
    EXPECT_EQ(escaped.body["detail"], "No such file");
    EXPECT_EQ(get("/api/receipt-audit/999999/file").body["detail"], "No such file");
}

// The base fixture configures no API key, so reading returns 200 with nothing read and an error
// message.
TEST_F(ArchiveTest, ReadingWithoutAKeySaysSo) {
    put_file("FY2025-2026/Stamps.pdf");
    post("/api/receipt-audit/scan");
    const auto r = post("/api/receipt-audit/read", {{"limit", 5}});
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body, (json{{"read", 0}, {"error", "No ANTHROPIC_API_KEY configured, so nothing can be read."}}));
}

// The fake service's address and key are set in the environment before the server starts, so the
// reader uses them.
class ArchiveReadingTest : public ArchiveTest {
protected:
    void before_start() override {
        fake = std::make_unique<fakes::FakeAnthropic>();
        setenv("LWK_ANTHROPIC_URL", fake->url().c_str(), 1);
        setenv("ANTHROPIC_API_KEY", fake->key().c_str(), 1);
    }
    // The reading worker is stopped before the base fixture's own teardown runs.
    void TearDown() override {
        reading::stop_worker();
        ArchiveTest::TearDown();
    }
    std::unique_ptr<fakes::FakeAnthropic> fake;
};

TEST_F(ArchiveReadingTest, ReadsFilesWithoutAnAmountKeepsFailuresAndMatchesWhatItRead) {
    const int64_t txn = entry("2025-08-15", 1240, "EXP-POSTAGE");
    put_file("Scans/Stamps.pdf");
    put_file("Scans/Parcel.pdf");
    put_file("Scans/140825_R_$9.00_Named.pdf");  // its name gave an amount: never sent
    post("/api/receipt-audit/scan");
    // The fake reports a total of 12.4 dollars, 1240 cents, dated 2025-08-14; the ledger entry of
    // 1240 on 2025-08-15 lies one day away and inside the window.
    json fields = fakes::FakeAnthropic::default_fields();
    fields["vendor"] = "Post Office";
    fields["document_date"] = "2025-08-14";
    fields["total"] = 12.4;
    fake->set_fields(fields);

    // With the fake refusing, both files without an amount are tried and both fail. Parcel.pdf's
    // error comes first, a prefix checked with rfind at position 0, and no matching runs after a
    // pass where nothing was read.
    fake->set_mode(fakes::FakeAnthropic::Mode::Unauthorized);
    const auto refused = post("/api/receipt-audit/read", json::object());
    ASSERT_EQ(refused.status, 200) << refused.text;
    EXPECT_EQ(refused.body["attempted"], 2);
    EXPECT_EQ(refused.body["failed"], 2);
    ASSERT_EQ(refused.body["errors"].size(), 2u);
    EXPECT_EQ(refused.body["errors"][0].get<std::string>().rfind("Parcel.pdf: ", 0), 0u) << refused.text;
    EXPECT_FALSE(refused.body.contains("match"));
    const json failed = rows().at("Stamps.pdf");
    EXPECT_EQ(failed["read_status"], "failed");
    EXPECT_TRUE(failed["error"].is_string());
    // Failed rows still count as needing reading.
    EXPECT_EQ(get("/api/receipt-audit").body["needs_reading"], 2);

    // Failed rows are read again; a limit of one reads the first only.
    fake->set_mode(fakes::FakeAnthropic::Mode::Normal);
    // A limit of one tries Parcel.pdf only, again before Stamps.pdf; a successful read triggers
    // matching.
    const auto one = post("/api/receipt-audit/read", {{"limit", 1}});
    EXPECT_EQ(one.body["attempted"], 1);
    EXPECT_EQ(one.body["read"], 1);
    EXPECT_TRUE(one.body["match"].is_object());
    const json read = rows().at("Parcel.pdf");
    EXPECT_EQ(read["read_status"], "read");
    EXPECT_EQ(read["read_vendor"], "Post Office");
    EXPECT_EQ(read["read_date"], "2025-08-14");
    EXPECT_EQ(read["read_amount_cents"], 1240);
    // The year guess comes from the read date, since the Scans folder holds no year.
    EXPECT_EQ(read["fy_guess"], "2025-26");
    EXPECT_EQ(read["match_status"], "matched");
    EXPECT_EQ(read["matched_txn_id"], txn);
    EXPECT_EQ(rows().at("Stamps.pdf")["read_status"], "failed");
    // Three requests reached the fake: the two refused ones and the single successful read.
    EXPECT_EQ(fake->request_count(), 3u);
}

// For each case the name built by the filing must parse back through the archive's name parser to
// the same date, amount, reference and description, and its year and month folders must lead back
// to the date's year.
TEST_F(ArchiveTest, NamesTheFilingWritesReadBackTheSame) {
    struct Case {
        const char* name;
        const char* currency;
        int start_month;
        fy::Date date;
        const char* reference;
        std::optional<int64_t> total;
        const char* description;
    };
    const Case cases[] = {
        {"dollars", "AUD", 7, {2026, 8, 25}, "A1B2C", 5499, "Printer Ink"},
        {"no reference, thousands", "AUD", 7, {2026, 8, 25}, "", 123456, "Shelving"},
        {"reference with underscores and spaces", "AUD", 7, {2025, 7, 1}, "INV_22 / 7", 1000, "Tape & glue"},
        {"reference ending in an underscore", "AUD", 7, {2025, 7, 1}, "AB_", 1000, "Tape"},
        {"reference of digits", "AUD", 7, {2025, 7, 1}, "12_34", 1000, "Box"},
        {"pounds", "GBP", 7, {2026, 1, 31}, "R-9", 5499, "Ink"},
        {"euros", "EUR", 7, {2026, 1, 31}, "R-9", 5499, "Ink"},
        {"francs, a word and a space", "CHF", 7, {2026, 1, 31}, "R-9", 5499, "Ink"},
        {"zloty", "PLN", 7, {2026, 1, 31}, "R-9", 100000, "Biurko"},
        {"reais", "BRL", 7, {2026, 1, 31}, "R-9", 5499, "Ink"},
        {"rand", "ZAR", 7, {2026, 1, 31}, "R9", 5499, "Ink"},
        {"a code with no symbol", "XYZ", 7, {2026, 1, 31}, "R-9", 5499, "Ink"},
        {"empty description", "AUD", 7, {2026, 8, 25}, "A1", 5499, ""},
        {"description of symbols only", "AUD", 7, {2026, 8, 25}, "A1", 5499, "$$$ ..."},
        {"no total", "GBP", 7, {2026, 8, 25}, "A1", std::nullopt, "Parcel"},
        {"a January year", "AUD", 1, {2026, 3, 14}, "Q_1", 250, "Stamps"},
        {"a March year", "AUD", 3, {2026, 2, 28}, "", 250, "Stamps"},
    };
    for (const Case& c : cases) {
        // Currency and year start month change per case; forget_start_month drops the cached start
        // month so the new setting takes effect.
        db::set_setting("currency", c.currency);
        db::set_setting("fy_start_month", c.start_month);
        fy::forget_start_month();
        const std::string file = receipts::archive_name(c.date, c.reference, c.total, c.description, ".pdf");
        // Four characters are cut for ".pdf" to get the stem the parser expects.
        const std::string stem = file.substr(0, file.size() - 4);
        const archive::NameParts p = archive::parse_name(stem);
        // The expected reference is the one shortened by safe_text to 12 characters with its
        // spaces removed; an empty result means the name carries no reference.
        std::string ref = receipts::safe_text(c.reference, 12);
        std::erase(ref, ' ');
        EXPECT_EQ(p.kind, "convention") << c.name << ": " << stem;
        EXPECT_EQ(p.date, c.date) << c.name << ": " << stem;
        EXPECT_EQ(p.amount_cents, c.total) << c.name << ": " << stem;
        EXPECT_EQ(p.reference, ref.empty() ? std::nullopt : std::optional<std::string>(ref)) << c.name << ": " << stem;
        EXPECT_EQ(p.description, receipts::safe_text(c.description, 40)) << c.name << ": " << stem;
        // The year folder the filing puts it in gives the year of its date.
        const std::string folder = receipts::year_folder(c.date) + "/" + receipts::month_folder(c.date);
        // No date is passed, so the guess rests on the folder path alone and must equal the date's
        // year under that case's start month.
        EXPECT_EQ(archive::guess_year(std::nullopt, folder), fy::fy_of(c.date)) << c.name << ": " << folder;
    }
}

}  // namespace
