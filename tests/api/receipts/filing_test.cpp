// Receipt filing over HTTP: storing a file once by its content, the refusals, the inbox
// folders (scan, copies left behind, removing them), approving into an entry and the
// archive name it gets, attaching, detaching and discarding, the fallback folder when the
// documents folder is missing, and serving a receipt's file.
#include <gtest/gtest.h>

#include <fstream>

#include "config/config.h"
#include "db/db.h"
#include "fy.h"
#include "services/ledger/ledger.h"
#include "services/receipts/receipts.h"
#include "support/api_server.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ApiTest;
using testing_support::Response;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Fixture for receipt filing: every test runs with AUD and a July year start, so a date of
// 2026-08-25 files under FY2026-2027 / 08 August, and approvals use the lowest-id expense
// category.
class ReceiptFiling : public ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        db::set_setting("currency", "AUD");
        db::set_setting("fy_start_month", 7);
        // The start month is cached, so it is cleared after the setting changes.
        fy::forget_start_month();
        category = db::scalar("SELECT id FROM categories WHERE kind = 'expense' ORDER BY id LIMIT 1").get<int64_t>();
    }

    // A multipart post with one file part and text fields; an empty `filename` is sent as
    // filename="", as a browser sends a file that has no name.
    Response form(const std::string& path, const std::string& bytes, const std::string& filename,
                  const std::vector<std::pair<std::string, std::string>>& fields = {}) {
        // The boundary must not occur inside any part; the test contents are short text or runs of
        // one letter.
        const std::string boundary = "----lwk-receipt-boundary-7f3a";
        std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"";
        body += "; filename=\"" + filename + "\"";
        body += "\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes + "\r\n";
        for (const auto& [name, value] : fields)
            body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
        body += "--" + boundary + "--\r\n";
        // The content type carries the boundary so the server can split the parts.
        return send("POST", path, body, "multipart/form-data; boundary=" + boundary);
    }

    Response upload(const std::string& bytes, const std::string& filename = "receipt.pdf") {
        return form("/api/receipts/upload", bytes, filename);
    }

    int64_t uploaded(const std::string& bytes, const std::string& filename = "receipt.pdf") {
        const Response r = upload(bytes, filename);
        EXPECT_EQ(r.status, 200) << r.text;
        return r.body["receipt"]["id"].get<int64_t>();
    }

    // Keys in extra overwrite the defaults through update(), letting a test add gst_dollars or
    // change any field.
    Response approve(int64_t id, const std::string& date, const std::string& description, double amount,
                     json extra = json::object()) {
        json body = {{"txn_date", date}, {"description", description}, {"amount_dollars", amount},
                     {"category_id", category}};
        body.update(extra);
        return post("/api/receipts/" + std::to_string(id) + "/approve", body);
    }

    // Cents are given positive for the fixture's expense category, and the entry is committed so
    // the server sees it.
    int64_t entry(const std::string& date, const std::string& description, int64_t cents,
                  std::optional<std::string> reference = std::nullopt) {
        ledger::NewEntry e;
        e.txn_date = date;
        e.description = description;
        e.amount_cents = cents;
        e.category_id = category;
        e.reference = reference;
        e.allow_duplicate = true;
        const int64_t id = *ledger::add_transaction(e).first;
        db::commit();
        return id;
    }

    // Audit rows for receipts with one action, oldest first; detail holds JSON text.
    json audits(const std::string& action) {
        return db::query("SELECT entity_id, detail FROM audit_log WHERE entity = 'receipt' AND action = ? ORDER BY id",
                         {action});
    }

    fs::path month(const fs::path& root, const std::string& year, const std::string& month_name) {
        return root / year / month_name;
    }

    int64_t category = 0;
};

// The same bytes uploaded twice under different names yield one row, found by content.
TEST_F(ReceiptFiling, StoresEachContentOnceInStaging) {
    const Response first = upload("%PDF-1 one", "Shop Receipt.PDF");
    ASSERT_EQ(first.status, 200) << first.text;
    EXPECT_EQ(first.body["duplicate"], false);
    const json row = first.body["receipt"];
    EXPECT_EQ(row["ocr_status"], "skipped");  // no reader key in tests
    EXPECT_EQ(row["source"], "upload");
    EXPECT_EQ(row["mime"], "application/pdf");
    // Ten is the byte length of "%PDF-1 one".
    EXPECT_EQ(row["bytes"], 10);
    EXPECT_EQ(row["original_name"], "Shop Receipt.PDF");
    const std::string sha = row["sha256"];
    ASSERT_EQ(sha.size(), 64u);
    const fs::path staged = row["file_path"].get<std::string>();
    // The staged name is the first 16 hex characters of the SHA-256 plus the lowercased extension,
    // so "Shop Receipt.PDF" is staged as .pdf.
    EXPECT_EQ(staged, receipts::staging_dir() / (sha.substr(0, 16) + ".pdf"));
    EXPECT_EQ(slurp(staged), "%PDF-1 one");

    const Response again = upload("%PDF-1 one", "renamed.jpg");
    ASSERT_EQ(again.status, 200) << again.text;
    EXPECT_EQ(again.body["duplicate"], true);
    EXPECT_EQ(again.body["receipt"]["id"], row["id"]);
    // The duplicate answer returns the existing row without any internal "_duplicate" marker in
    // it.
    EXPECT_FALSE(again.body["receipt"].contains("_duplicate"));
    EXPECT_EQ(db::scalar("SELECT COUNT(*) FROM receipts"), 1);

    const Response one = get("/api/receipts/" + row["id"].dump());
    EXPECT_EQ(one.status, 200);
    EXPECT_EQ(one.body["sha256"], sha);
    EXPECT_EQ(get("/api/receipts/999").body["detail"], "No such receipt");
}

// Upward, backslash and absolute parts of an upload's name are dropped, so every file lands
// directly in staging while the given name is still recorded.
TEST_F(ReceiptFiling, FolderPartsOfANameNeverLeaveStaging) {
    for (const char* name : {"../../x.pdf", "..\\..\\y.png", "/etc/z.gif"}) {
        const Response r = upload(std::string("content of ") + name, name);
        ASSERT_EQ(r.status, 200) << name << r.text;
        const fs::path stored = r.body["receipt"]["file_path"].get<std::string>();
        EXPECT_EQ(stored.parent_path(), receipts::staging_dir()) << name;
        EXPECT_EQ(r.body["receipt"]["original_name"], name) << name;
    }
    // Nothing appears where "../" steps from the books root or the data folder would have led.
    EXPECT_FALSE(fs::exists(books->root / "x.pdf"));
    EXPECT_FALSE(fs::exists(config::data_dir().parent_path() / "x.pdf"));
}

// The extension is checked before the content, so an empty .txt and an oversize .mp4 are refused
// for their type; a missing extension or a trailing dot gets the general type message; emptiness
// comes next, and one byte over MAX_BYTES gets the 40 MB message.
TEST_F(ReceiptFiling, RefusalsComeInOrderAndStoreNothing) {
    const std::string too_large(receipts::MAX_BYTES + 1, 'x');
    struct Case {
        const char* name;
        std::string bytes;
        std::string filename;
        const char* detail;
    } cases[] = {
        {"type is checked before content", "", "notes.TXT", ".txt is not a receipt this app accepts."},
        {"type before size", too_large, "movie.mp4", ".mp4 is not a receipt this app accepts."},
        {"no extension", "abc", "receipt", "This file type is not a receipt this app accepts."},
        {"a trailing dot", "abc", "scan.", "This file type is not a receipt this app accepts."},
        {"empty", "", "a.pdf",
         "That file is empty, so there is nothing to file. Try saving or photographing the receipt again."},
        {"one byte over 40 MB", too_large, "big.jpg",
         "That file is larger than 40 MB, which is more than a receipt should need. Try a smaller photo or a PDF "
         "with fewer pages."},
    };
    for (const auto& c : cases) {
        const Response r = upload(c.bytes, c.filename);
        EXPECT_EQ(r.status, 400) << c.name;
        EXPECT_EQ(r.body["detail"], c.detail) << c.name;
    }
    // A part with no file name is not a file at all: refused before anything is looked at.
    EXPECT_EQ(upload("abc", "").status, 422);
    // None of the refusals stored a row.
    EXPECT_EQ(db::scalar("SELECT COUNT(*) FROM receipts"), 0);

    // Exactly the limit goes through the server and is filed.
    const Response at_limit = upload(std::string(receipts::MAX_BYTES, 'y'), "big.pdf");
    // Only the start of the answer is printed, keeping a failure message short.
    EXPECT_EQ(at_limit.status, 200) << at_limit.text.substr(0, 300);
}

// Three inboxes are scanned: the local one, the documents folder's and a year folder's. Five files
// qualify; dot files, lock files, text files and anything in a subfolder are passed over, and the
// empty broken.gif is reported while the scan goes on.
TEST_F(ReceiptFiling, InboxScanFilesNewDocumentsAndLeavesDuplicates) {
    const fs::path local = config::local_inbox();
    const fs::path docs_inbox = config::receipts_root() / config::INBOX_FOLDER;
    const fs::path year_inbox = config::receipts_root() / "FY2026-2027" / config::INBOX_FOLDER;
    write(local / "b.jpg", "photo b");
    write(local / "a.pdf", "pdf a");
    write(docs_inbox / "c.png", "png c");
    write(year_inbox / "d.heic", "heic d");
    for (const char* skipped : {".hidden.pdf", "~$lock.pdf", "notes.txt", "sub/e.pdf"}) write(local / skipped, skipped);
    write(docs_inbox / "broken.gif", "");  // refused as empty: reported, the scan goes on

    const Response scan = post("/api/receipts/scan-inbox?auto_read=false");
    ASSERT_EQ(scan.status, 200) << scan.text;
    EXPECT_EQ(scan.body["found"], 5);
    EXPECT_EQ(scan.body["added"], 4);
    EXPECT_EQ(scan.body["duplicates"], 0);
    ASSERT_EQ(scan.body["errors"].size(), 1u);
    EXPECT_EQ(scan.body["errors"][0],
              "broken.gif: That file is empty, so there is nothing to file. Try saving or photographing the receipt again.");
    // Folders are listed in the order they are scanned.
    EXPECT_EQ(scan.body["folders"], json({local.string(), docs_inbox.string(), year_inbox.string()}));
    // Local inbox first, each folder in name order.
    const json names = db::query("SELECT original_name, source FROM receipts ORDER BY id");
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0]["original_name"], "a.pdf");
    EXPECT_EQ(names[1]["original_name"], "b.jpg");
    EXPECT_EQ(names[2]["original_name"], "c.png");
    EXPECT_EQ(names[3]["original_name"], "d.heic");
    EXPECT_EQ(names[0]["source"], "inbox");
    // Filed files are removed from the inbox; passed-over ones stay where they are.
    EXPECT_FALSE(fs::exists(local / "a.pdf"));
    EXPECT_TRUE(fs::exists(local / ".hidden.pdf"));
    EXPECT_TRUE(fs::exists(local / "sub/e.pdf"));

    // The same photo dropped again under another name stays and is listed as a copy.
    write(docs_inbox / "again.jpg", "photo b");
    // again.jpg has the same bytes as b.jpg, so it counts as a duplicate and is left in place.
    const Response second = post("/api/receipts/scan-inbox?auto_read=false");
    EXPECT_EQ(second.body["duplicates"], 1);
    EXPECT_EQ(second.body["left_behind"], json({"again.jpg"}));
    EXPECT_TRUE(fs::exists(docs_inbox / "again.jpg"));

    // Only again.jpg is listed as a leftover, not the empty broken.gif; "folders" names only the
    // folders holding leftovers.
    const Response left = get("/api/receipts/inbox-leftovers");
    ASSERT_EQ(left.status, 200);
    EXPECT_EQ(left.body["files"],
              json::parse(R"([{"name":"again.jpg","folder":")" + docs_inbox.string() + R"(","saved_in":null}])"));
    EXPECT_EQ(left.body["folder"], docs_inbox.string());
    EXPECT_EQ(left.body["folders"], json({docs_inbox.string()}));
}

// The first scan files and removes shop.jpg; written again and then uploaded, it is a duplicate,
// and the new inbox copy is listed because its content is already filed.
TEST_F(ReceiptFiling, UploadAfterTheInboxIsADuplicateAndTheInboxCopyIsListed) {
    write(config::local_inbox() / "shop.jpg", "same photo");
    post("/api/receipts/scan-inbox?auto_read=false");
    write(config::local_inbox() / "shop.jpg", "same photo");
    const Response r = upload("same photo", "shop.jpg");
    EXPECT_EQ(r.body["duplicate"], true);
    EXPECT_EQ(get("/api/receipts/inbox-leftovers").body["files"].size(), 1u);
}

// Only copy.pdf in the inbox with filed content is removed. The six others are skipped: a name
// stepping out with "../", a folder outside the inboxes, content never filed, a dot file, an empty
// name, a missing file, and a folder spelled with "/sub/.." that does not equal the inbox path as
// written.
TEST_F(ReceiptFiling, RemovingInboxCopiesChecksEveryItem) {
    const fs::path inbox = config::receipts_root() / config::INBOX_FOLDER;
    const fs::path outside = books->root / "elsewhere";
    uploaded("known content", "k.pdf");
    write(inbox / "copy.pdf", "known content");
    write(inbox / "stranger.pdf", "never filed");
    write(inbox / ".copy.pdf", "known content");
    write(outside / "copy.pdf", "known content");
    write(inbox.parent_path() / "x.pdf", "known content");
    const std::string in = inbox.string();
    const json files = json::array({
        {{"name", "../x.pdf"}, {"folder", in}},
        {{"name", "copy.pdf"}, {"folder", outside.string()}},
        {{"name", "stranger.pdf"}, {"folder", in}},
        {{"name", ".copy.pdf"}, {"folder", in}},
        {{"name", ""}, {"folder", in}},
        {{"name", "missing.pdf"}, {"folder", in}},
        {{"name", "copy.pdf"}, {"folder", in + "/sub/.."}},
    });
    const Response r = post("/api/receipts/inbox-remove", {{"files", files}});
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["removed"], 1);
    EXPECT_EQ(r.body["skipped"], 6);
    EXPECT_FALSE(fs::exists(inbox / "copy.pdf"));
    for (const fs::path& kept : {inbox / "stranger.pdf", inbox / ".copy.pdf", outside / "copy.pdf", inbox.parent_path() / "x.pdf"})
        EXPECT_TRUE(fs::exists(kept)) << kept;
}

// Only the inbox folders can be opened; any other path gets 400.
TEST_F(ReceiptFiling, OpeningAFolderThatIsNotAnInboxIsRefused) {
    const Response r = post("/api/receipts/open-inbox", {{"folder", (books->root / "elsewhere").string()}});
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body["detail"], "That is not one of the Receipts Inbox folders.");
}

TEST_F(ReceiptFiling, ApprovalWritesTheEntryFilesTheDocumentAndLearnsTheSupplier) {
    const int64_t id = uploaded("ink receipt", "IMG_0001.JPG");
    const fs::path staged = receipts::get(id)["file_path"].get<std::string>();
    // The reference holds a space and the vendor has surrounding spaces, to show how each is
    // cleaned.
    db::execute("UPDATE receipts SET reference = 'A1 B2C', vendor = '  Inkwell Supplies ' WHERE id = ?", {id});
    db::commit();

    // The archived name is built from the date as day, month, two-digit year (250826), the
    // reference without spaces, the amount and the description, with the original .JPG lowercased;
    // the staged file is moved, not copied.
    const Response r = approve(id, "2026-08-25", "Printer Ink", 54.99, {{"gst_dollars", 5.0}});
    ASSERT_EQ(r.status, 200) << r.text;
    const fs::path filed = month(config::receipts_root(), "FY2026-2027", "08 August") / "250826_A1B2C_$54.99_Printer Ink.jpg";
    EXPECT_EQ(r.body["filed_to"], filed.string());
    EXPECT_EQ(r.body["outcome"], "inserted");
    EXPECT_EQ(slurp(filed), "ink receipt");
    EXPECT_FALSE(fs::exists(staged));

    const int64_t txn = r.body["txn_id"].get<int64_t>();
    const json t = db::one("SELECT * FROM transactions WHERE id = ?", {txn});
    EXPECT_EQ(t["receipt_id"], id);
    // An approved receipt becomes an ocr entry stored as money out.
    EXPECT_EQ(t["source"], "ocr");
    EXPECT_EQ(t["amount_cents"], -5499);  // an expense goes out
    const json row = receipts::get(id);
    EXPECT_EQ(row["txn_id"], txn);
    EXPECT_EQ(row["file_path"], filed.string());
    EXPECT_EQ(row["doc_date"], "2026-08-25");
    EXPECT_EQ(row["total_cents"], 5499);
    EXPECT_TRUE(row["reviewed_at"].is_string());

    // The supplier rule is learned from the trimmed vendor name, pointing at the approval's
    // category.
    const json rule = db::one("SELECT * FROM category_rules WHERE pattern = 'Inkwell Supplies'");
    ASSERT_FALSE(rule.is_null());
    EXPECT_EQ(rule["category_id"], category);
    const json approved = audits("approved");
    ASSERT_EQ(approved.size(), 1u);
    EXPECT_EQ(json::parse(approved[0]["detail"].get<std::string>()),
              json({{"txn_id", txn}, {"path", filed.string()}}));

    // A posted receipt leaves the queue, and approving it again is refused.
    EXPECT_EQ(get("/api/receipts/queue").body.size(), 0u);
    EXPECT_EQ(approve(id, "2026-08-25", "Printer Ink", 54.99).body["detail"], "That receipt has already been posted.");
}

TEST_F(ReceiptFiling, ApprovalRefusalsAndTheRuleThatIsNotLearned) {
    const int64_t id = uploaded("r", "r.pdf");
    // The approval below succeeds, yet the rule count stays the same.
    db::execute("UPDATE receipts SET vendor = 'Bob' WHERE id = ?", {id});  // too short to learn from
    db::commit();
    struct Case {
        const char* name;
        int64_t receipt;
        const char* date;
        const char* detail;
    } cases[] = {
        {"unknown receipt", 999, "2026-08-25", "No receipt 999"},
        {"date that is not a date", id, "soon", "Unparseable date: 'soon'"},
    };
    // An unknown receipt id and a date that will not parse are both refused with 400 and their own
    // message.
    for (const auto& c : cases) {
        const Response r = approve(c.receipt, c.date, "x", 1.0);
        EXPECT_EQ(r.status, 400) << c.name;
        EXPECT_EQ(r.body["detail"], c.detail) << c.name;
    }
    const auto rules_before = db::scalar("SELECT COUNT(*) FROM category_rules");
    ASSERT_EQ(approve(id, "2026-08-25", "x", 1.0).status, 200);
    EXPECT_EQ(db::scalar("SELECT COUNT(*) FROM category_rules"), rules_before);
}

// Three approvals with the same date, description and zero amount: the first takes the plain name,
// NOREF standing in for the missing reference, and each later one gets the next counter, " (1)"
// then " (2)".
TEST_F(ReceiptFiling, ClashingNamesGetACounter) {
    const fs::path folder = month(config::receipts_root(), "FY2026-2027", "09 September");
    for (int i = 0; i < 3; ++i) {
        const int64_t id = uploaded("same day " + std::to_string(i), "p.pdf");
        ASSERT_EQ(approve(id, "2026-09-01", "Post", 0).status, 200);
    }
    EXPECT_TRUE(fs::exists(folder / "010926_NOREF_$0.00_Post.pdf"));
    EXPECT_EQ(slurp(folder / "010926_NOREF_$0.00_Post (1).pdf"), "same day 1");
    EXPECT_EQ(slurp(folder / "010926_NOREF_$0.00_Post (2).pdf"), "same day 2");
}

// A plain file sits where the FY2026-2027 folder must be created, so the move fails before any
// entry is written: no ocr entry, the receipt stays unlinked and staged, and no approval is
// audited.
TEST_F(ReceiptFiling, AFailedFilingLeavesNoEntry) {
    const int64_t id = uploaded("blocked", "b.png");
    const fs::path staged = receipts::get(id)["file_path"].get<std::string>();
    // A file where the year folder should be: the archive cannot be made.
    write(config::receipts_root() / "FY2026-2027", "in the way");
    const Response r = approve(id, "2026-08-25", "Printer Ink", 10);
    EXPECT_EQ(r.status, 400);
    EXPECT_TRUE(r.body["detail"].get<std::string>().starts_with("The receipt could not be filed in ")) << r.text;
    EXPECT_TRUE(r.body["detail"].get<std::string>().ends_with("Nothing has been recorded. Check that the documents folder can be written to and try again."));
    EXPECT_EQ(db::scalar("SELECT COUNT(*) FROM transactions WHERE source = 'ocr'"), 0);
    EXPECT_TRUE(receipts::get(id)["txn_id"].is_null());
    EXPECT_TRUE(fs::exists(staged));
    EXPECT_EQ(audits("approved").size(), 0u);
}

// The trigger fails the step that links the entry to its receipt, which runs after the file has
// moved. The answer is 500, the file is back in staging with its path unchanged, and no entry is
// left, so the same approval succeeds once the trigger is dropped.
TEST_F(ReceiptFiling, AFailureAfterTheMovePutsTheFileBack) {
    const int64_t id = uploaded("moved and back", "m.pdf");
    const fs::path staged = receipts::get(id)["file_path"].get<std::string>();
    // Linking the entry to its receipt is the step after the file is moved.
    db::execute_script(
        "CREATE TRIGGER refuse_link BEFORE UPDATE OF receipt_id ON transactions "
        "BEGIN SELECT RAISE(ABORT, 'link refused'); END;");
    const Response r = approve(id, "2026-08-25", "Printer Ink", 10);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(slurp(staged), "moved and back");
    EXPECT_FALSE(fs::exists(month(config::receipts_root(), "FY2026-2027", "08 August") / "250826_NOREF_$10.00_Printer Ink.pdf"));
    EXPECT_EQ(db::scalar("SELECT COUNT(*) FROM transactions WHERE source = 'ocr'"), 0);
    EXPECT_EQ(receipts::get(id)["file_path"], staged.string());
    db::execute_script("DROP TRIGGER refuse_link;");
    EXPECT_EQ(approve(id, "2026-08-25", "Printer Ink", 10).status, 200);
}

TEST_F(ReceiptFiling, AttachDetachAndDiscard) {
    // The reference's space and the description's slash are both removed in the filed name (INV77,
    // "Printer InkToner"), and the .PDF extension is lowercased.
    const int64_t txn = entry("2026-08-25", "Printer Ink/Toner", 5499, "INV 77");
    const Response a = form("/api/transactions/" + std::to_string(txn) + "/document", "invoice", "Invoice.PDF");
    ASSERT_EQ(a.status, 200) << a.text;
    const fs::path folder = month(config::receipts_root(), "FY2026-2027", "08 August");
    EXPECT_EQ(a.body["filed_name"], "250826_INV77_$54.99_Printer InkToner.pdf");
    EXPECT_EQ(a.body["folder"], folder.string());
    EXPECT_EQ(a.body["filed_to"], (folder / "250826_INV77_$54.99_Printer InkToner.pdf").string());
    const int64_t receipt = a.body["receipt_id"].get<int64_t>();
    EXPECT_EQ(receipts::get(receipt)["source"], "attached");
    EXPECT_EQ(receipts::get(receipt)["txn_id"], txn);
    EXPECT_EQ(db::scalar("SELECT receipt_id FROM transactions WHERE id = ?", {txn}), receipt);
    EXPECT_EQ(audits("attached").size(), 1u);

    const int64_t other = entry("2026-08-26", "Other", 100);
    // Refusals: an unknown entry, an entry that already has a document, and identical bytes
    // already filed against the first entry.
    struct Case {
        const char* name;
        int64_t txn;
        const char* bytes;
        std::string detail;
    } refusals[] = {
        {"unknown entry", 999, "new", "There is no entry 999 to attach this to."},
        {"entry already has one", txn, "new", "That entry already has a document attached to it."},
        {"content filed elsewhere", other, "invoice",
         "That exact file is already filed against another entry (#" + std::to_string(txn) +
             "). Nothing has been changed."},
    };
    for (const auto& c : refusals) {
        const Response r = form("/api/transactions/" + std::to_string(c.txn) + "/document", c.bytes, "d.pdf");
        EXPECT_EQ(r.status, 400) << c.name;
        EXPECT_EQ(r.body["detail"], c.detail) << c.name;
    }
    // An empty file name is turned away with 422 here too.
    const Response unnamed = form("/api/transactions/" + std::to_string(other) + "/document", "x", "");
    EXPECT_EQ(unnamed.status, 422);

    // A receipt still attached to an entry cannot be discarded.
    const Response filed_discard = del("/api/receipts/" + std::to_string(receipt));
    EXPECT_EQ(filed_discard.status, 400);
    EXPECT_EQ(filed_discard.body["detail"], "That receipt is attached to a transaction. Delete the transaction first.");

    // Detaching clears the entry's link and puts the receipt back in the queue, with its file left
    // at the archive path it was filed to.
    const Response d = del("/api/transactions/" + std::to_string(txn) + "/document");
    ASSERT_EQ(d.status, 200) << d.text;
    EXPECT_EQ(d.body, json({{"txn_id", txn}, {"receipt_id", receipt}}));
    EXPECT_TRUE(db::scalar("SELECT receipt_id FROM transactions WHERE id = ?", {txn}).is_null());
    const json waiting = get("/api/receipts/queue").body;
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0]["file_path"], a.body["filed_to"]);  // the file stays where it was filed
    EXPECT_EQ(audits("detached").size(), 1u);
    EXPECT_EQ(del("/api/transactions/" + std::to_string(txn) + "/document").body["detail"],
              "There is no document attached to that entry.");

    // Discarding deletes the row but leaves the archived file on disk; a second discard gets 404.
    const Response gone = del("/api/receipts/" + std::to_string(receipt));
    EXPECT_EQ(gone.body, json({{"deleted", receipt}}));
    EXPECT_TRUE(fs::exists(a.body["filed_to"].get<std::string>()));
    EXPECT_EQ(audits("discarded").size(), 1u);
    const Response again = del("/api/receipts/" + std::to_string(receipt));
    EXPECT_EQ(again.status, 404);
    EXPECT_EQ(again.body["detail"], "No such receipt");
}

TEST_F(ReceiptFiling, QueueShowsReadReceiptsFirstThenTheNewest) {
    const int64_t older = uploaded("1", "1.pdf");
    const int64_t read = uploaded("2", "2.pdf");
    const int64_t newer = uploaded("3", "3.pdf");
    // Each row's id is appended as the day digit, so while ids stay single digits a higher id gets
    // a later date.
    db::execute("UPDATE receipts SET added_at = '2026-01-0' || id || 'T00:00:00+00:00'");
    // The middle upload is marked as read with a suggestion, so it comes first though it is
    // neither newest nor oldest; the rest follow newest first.
    db::execute("UPDATE receipts SET ocr_status = 'done', suggested_category_id = ? WHERE id = ?", {category, read});
    db::commit();
    const json q = get("/api/receipts/queue").body;
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0]["id"], read);
    EXPECT_EQ(q[1]["id"], newer);
    EXPECT_EQ(q[2]["id"], older);
    EXPECT_EQ(q[0]["suggested_category_name"], db::scalar("SELECT name FROM categories WHERE id = ?", {category}));
    // An unread row without a suggestion has no category code.
    EXPECT_TRUE(q[1]["suggested_category_code"].is_null());
    EXPECT_EQ(get("/api/receipts/queue?limit=1").body.size(), 1u);
}

// The documents root is pointed below a plain file, so it cannot be created and is reported as
// unavailable.
TEST_F(ReceiptFiling, WithoutTheDocumentsFolderApprovalsFileUnderTheDataFolder) {
    write(config::receipts_root() / "FY2026-2027" / config::INBOX_FOLDER / "y.pdf", "year inbox");
    // A documents folder on a drive that is not there: it cannot be made again.
    write(books->root / "unplugged", "not a folder");
    config::apply_docs_root(books->root / "unplugged" / "docs");
    ASSERT_FALSE(config::docs_available());
    write(config::local_inbox() / "local.pdf", "local");

    const Response scan = post("/api/receipts/scan-inbox?auto_read=false");
    // Only the local inbox is scanned; the year inbox written under the earlier root is not among
    // the folders.
    EXPECT_EQ(scan.body["folders"], json({config::local_inbox().string()}));
    EXPECT_EQ(scan.body["added"], 1);

    const int64_t id = db::scalar("SELECT id FROM receipts").get<int64_t>();
    const Response r = approve(id, "2026-08-25", "Printer Ink", 54.99);
    ASSERT_EQ(r.status, 200) << r.text;
    // With no documents folder the approval files under the data folder's receipts, keeping the
    // same year, month and name layout.
    EXPECT_EQ(r.body["filed_to"],
              (config::data_dir() / "receipts" / "FY2026-2027" / "08 August" / "250826_NOREF_$54.99_Printer Ink.pdf").string());
}

TEST_F(ReceiptFiling, ServesTheFileInlineUnderItsOwnName) {
    const int64_t id = uploaded("%PDF-1.4 body", "Hardware Store.pdf");
    const Response r = get("/api/receipts/" + std::to_string(id) + "/file");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.text, "%PDF-1.4 body");
    EXPECT_EQ(r.header("Content-Type"), "application/pdf");
    // The file is served inline under the name it was uploaded with, not the staged name.
    EXPECT_TRUE(r.header("Content-Disposition").starts_with("inline; filename=\"Hardware Store.pdf\""))
        << r.header("Content-Disposition");

    const std::string path = receipts::get(id)["file_path"];
    fs::remove(path);
    const Response moved = get("/api/receipts/" + std::to_string(id) + "/file");
    // Once the file is gone the answer is 404 naming the stored path, while an unknown id gets "No
    // such receipt".
    EXPECT_EQ(moved.status, 404);
    EXPECT_EQ(moved.body["detail"], "The file has moved or been deleted: " + path);
    EXPECT_EQ(get("/api/receipts/999/file").body["detail"], "No such receipt");
}

}  // namespace
