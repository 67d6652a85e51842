// The backup endpoints over HTTP: status, Back Up Now (and its 507), uploading a backup
// file, inspecting, and restoring with and without confirmation.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <vector>

#include "config/config.h"
#include "db/db.h"
#include "fy.h"
#include "support/api_server.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ApiTest;

// The refusal sentence the API gives for an upload that is not one of its backups.
const char* const NOT_OURS = "That file is not a Ledgerwick backup.";

// Binary mode returns the file's bytes unchanged, which matters for database files.
std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Percent-encodes text for a query string. Letters, digits, '-', '_', '.' and '/' pass through;
// every other byte becomes '%' plus two upper-case hex digits, e.g. a space becomes %20 and ':'
// becomes %3A.
std::string encoded(const std::string& text) {
    static const char* HEX = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

// Inserts one confirmed manual entry. Its financial year and quarter are worked out from the date,
// which must be ISO because the parse result is dereferenced. The commit lets the server's
// connections see the entry.
void add_entry(const std::string& date, int64_t cents) {
    const auto d = *fy::Date::from_iso(date);
    db::insert("transactions", {{"txn_date", date}, {"description", "Entry"}, {"amount_cents", cents},
                                {"fy", fy::fy_of(d)}, {"quarter", fy::quarter_of(d)}, {"source", "manual"},
                                {"status", "confirmed"}});
    db::commit();
}

// Adds a multipart upload helper to the API fixture for the add-file endpoint.
class BackupApi : public ApiTest {
protected:
    // A multipart upload of one file, with an optional modification time.
    testing_support::Response upload(const std::string& filename, const std::string& bytes,
                                     std::optional<int64_t> modified_ms = std::nullopt) {
        // The boundary separates the parts, so it must not occur inside the uploaded bytes.
        const std::string boundary = "----lwk-test-boundary-7f3a";
        std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                           filename + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes + "\r\n";
        // modified_ms goes as a separate form field only when given. The upload test relies on it
        // to set the file's place in the restorable list.
        if (modified_ms)
            body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"modified_ms\"\r\n\r\n" +
                    std::to_string(*modified_ms) + "\r\n";
        // The closing boundary carries the trailing "--" that ends the body.
        body += "--" + boundary + "--\r\n";
        return send("POST", "/api/backup/add-file", body, "multipart/form-data; boundary=" + boundary);
    }
};

TEST_F(BackupApi, StatusFollowsEachBackup) {
    // New books have no backups yet, but the database file already has a size and the docs folder
    // exists.
    auto before = get("/api/backup");
    ASSERT_EQ(before.status, 200);
    EXPECT_TRUE(before.body["last_backup_at"].is_null());
    EXPECT_EQ(before.body["local_count"], 0);
    EXPECT_TRUE(before.body["local_latest"].is_null());
    EXPECT_EQ(before.body["docs_available"], true);
    EXPECT_EQ(before.body["backup_dir"], config::backup_dir().string());
    EXPECT_GT(before.body["database_size_kb"].get<int64_t>(), 0);

    // With to_docs=false only the local copy is written, so the reply's docs is null and
    // docs_count stays 0.
    auto local_only = post("/api/backup?to_docs=false");
    ASSERT_EQ(local_only.status, 200) << local_only.text;
    EXPECT_TRUE(local_only.body["docs"].is_null());
    auto mid = get("/api/backup");
    EXPECT_EQ(mid.body["local_count"], 1);
    EXPECT_EQ(mid.body["docs_count"], 0);
    // Backup files are named "ledgerwick-" + stamp + ".db", with the stamp returned by the backup
    // call.
    EXPECT_EQ(mid.body["local_latest"], "ledgerwick-" + local_only.body["stamp"].get<std::string>() + ".db");
    EXPECT_TRUE(mid.body["last_backup_at"].is_string());

    // Without the query flag the backup also goes to the docs folder and writes a spreadsheet
    // export, and both paths exist.
    auto both = post("/api/backup");
    ASSERT_EQ(both.status, 200) << both.text;
    EXPECT_TRUE(fs::exists(both.body["docs"].get<std::string>()));
    EXPECT_TRUE(fs::exists(both.body["xlsx"].get<std::string>()));
    auto after = get("/api/backup");
    EXPECT_EQ(after.body["docs_count"], 1);
    EXPECT_EQ(after.body["docs_latest"], "ledgerwick-" + both.body["stamp"].get<std::string>() + ".db");

    // Removing the docs folder makes status report it unavailable with no docs backups, rather
    // than failing.
    fs::remove_all(books->docs);
    auto gone = get("/api/backup");
    EXPECT_EQ(gone.body["docs_available"], false);
    EXPECT_EQ(gone.body["docs_count"], 0);
    EXPECT_TRUE(gone.body["docs_latest"].is_null());
}

// Fresh writes sit in the write-ahead log until a checkpoint, so the main file alone says
// the books are far smaller than the backup that copies them.
TEST_F(BackupApi, TheBooksSizeCountsWhatIsStillInTheWriteAheadLog) {
    // 120 rows with descriptions of about 900 characters add roughly 108 KB. That is enough to
    // exceed the 64 KB margin asserted below while the rows still sit in the log.
    const std::string words(900, 'x');
    for (int i = 0; i < 120; ++i)
        db::insert("transactions", {{"txn_date", "2025-01-10"}, {"description", words + std::to_string(i)},
                                    {"amount_cents", 100 + i}, {"fy", 2025}, {"quarter", 3},
                                    {"source", "manual"}, {"status", "confirmed"}});
    db::commit();

    // Status is read before the backup, so its size reflects the books with the log not yet
    // merged.
    auto status = get("/api/backup");
    ASSERT_EQ(status.status, 200);
    const uintmax_t main_file = fs::file_size(config::db_path());
    auto made = post("/api/backup?to_docs=false");
    ASSERT_EQ(made.status, 200) << made.text;
    const uintmax_t copied = fs::file_size(made.body["local"].get<std::string>());
    ASSERT_LT(main_file + 64 * 1024, copied) << "the fixture's writes should still be in the log, not the main file";
    // database_size_kb rounds bytes to the nearest KB, because adding 512 before dividing rounds
    // halves up. For example, 110,100 bytes gives (110100 + 512) / 1024 = 108.
    EXPECT_EQ(status.body["database_size_kb"], (copied + 512) / 1024);
}

TEST_F(BackupApi, ABackupThatCannotBeSavedAnswers507) {
    // A plain file standing where the local backup folder should be makes saving the backup fail.
    fs::remove_all(config::local_backup_dir());
    std::ofstream(config::local_backup_dir()) << "in the way";
    auto r = post("/api/backup");
    EXPECT_EQ(r.status, 507);
    const std::string detail = r.body["detail"];
    const std::string start =
        "Ledgerwick could not save the backup. The disk may be full, or the folder may not be writable. (";
    // The detail must be the fixed sentence followed by a non-empty cause in parentheses.
    EXPECT_TRUE(detail.starts_with(start) && detail.ends_with(")") && detail.size() > start.size() + 1) << detail;
    // The blocking file is removed so that status can be read again.
    fs::remove(config::local_backup_dir());
    auto status = get("/api/backup");
    ASSERT_EQ(status.status, 200);
    EXPECT_TRUE(status.body["last_backup_at"].is_null()) << "nothing was recorded";
}

TEST_F(BackupApi, UploadInspectAndRestoreABackupFromElsewhere) {
    // The backup holds one entry and the second entry comes after it, so the books have two
    // entries and the backup has one.
    add_entry("2025-01-10", 1000);
    auto made = post("/api/backup?to_docs=false");
    ASSERT_EQ(made.status, 200);
    const std::string bytes = read_file(made.body["local"].get<std::string>());
    add_entry("2025-02-10", 2000);

    // A fixed modification time in milliseconds. The upload's place in the restorable list comes
    // from this time, not from the moment it was added.
    const int64_t when_ms = 1614816000000;
    auto added = upload("books from the old laptop.db", bytes, when_ms);
    ASSERT_EQ(added.status, 200) << added.text;
    EXPECT_EQ(added.body["from"], "books from the old laptop.db");
    EXPECT_EQ(added.body["transactions"], 1);
    const std::string path = added.body["path"];
    // An uploaded backup is stored in the local backup folder, which makes it restorable.
    EXPECT_EQ(fs::path(path).parent_path(), config::local_backup_dir());

    auto list = get("/api/backup/restorable");
    ASSERT_EQ(list.status, 200);
    ASSERT_EQ(list.body.size(), 2u);
    EXPECT_EQ(list.body[1]["path"], path) << "the upload sorts by its own age";
    EXPECT_EQ(list.body[1]["where"], "this computer");

    auto seen = get("/api/backup/inspect?path=" + encoded(path));
    ASSERT_EQ(seen.status, 200) << seen.text;
    EXPECT_EQ(seen.body["transactions"], 1);

    // Without confirm the restore is refused with 400, and health still counts both entries.
    auto unconfirmed = post("/api/backup/restore", {{"path", path}});
    EXPECT_EQ(unconfirmed.status, 400);
    EXPECT_EQ(unconfirmed.body["detail"], "A restore has to be confirmed.");
    EXPECT_EQ(get("/api/health").body["transactions"], 2);

    auto restored = post("/api/backup/restore", {{"path", path}, {"confirm", true}});
    ASSERT_EQ(restored.status, 200) << restored.text;
    EXPECT_EQ(restored.body["restored_from"], fs::path(path).filename().string());
    // Health runs on the server's own threads, so this count shows their connections now read the
    // restored file.
    EXPECT_EQ(get("/api/health").body["transactions"], 1) << "the server's threads see the restored books";
    // The books being replaced are saved first, and the reply gives that copy's path.
    EXPECT_TRUE(fs::exists(restored.body["replaced_copy"].get<std::string>()));
}

TEST_F(BackupApi, RefusalsAnswer400WithTheirSentence) {
    // Text that is not a backup is refused, and no partial file stays in the local backup folder.
    auto text = upload("notes.db", "Dear diary, today I sorted bricks.");
    EXPECT_EQ(text.status, 400);
    EXPECT_EQ(text.body["detail"], NOT_OURS);
    EXPECT_TRUE(fs::is_empty(config::local_backup_dir())) << "nothing left behind";

    // Three refusals give the same sentence: a path in the books' root but outside the backup
    // folders, a restore of that path, and a relative path that climbs out.
    const std::string outside = (books->root / "elsewhere.db").string();
    for (const auto& r : {get("/api/backup/inspect?path=" + encoded(outside)),
                          post("/api/backup/restore", {{"path", outside}, {"confirm", true}}),
                          post("/api/backup/restore", {{"path", "../../etc/passwd"}, {"confirm", true}})}) {
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.body["detail"],
                  "That file is not in one of Ledgerwick's backup folders. Add it as a backup file first, then "
                  "choose it from the list.");
    }
    // A missing required part answers 422: inspect without a path, and an upload with only
    // modified_ms and no file part.
    EXPECT_EQ(get("/api/backup/inspect").status, 422);
    const std::string no_file = "--b\r\nContent-Disposition: form-data; name=\"modified_ms\"\r\n\r\n5\r\n--b--\r\n";
    EXPECT_EQ(send("POST", "/api/backup/add-file", no_file, "multipart/form-data; boundary=b").status, 422);
}

// Files a crash left behind, as a start-up after a kill finds them.
class BackupLeftoversAtStart : public BackupApi {
protected:
    std::vector<fs::path> leftovers;
    fs::path kept;

    // Before the server starts, this plants files an interrupted run could leave: a partial backup
    // and its journal, a partial spreadsheet, a partial replaced copy, and a half-done restore
    // file beside the database.
    void before_start() override {
        leftovers = {config::local_backup_dir() / "ledgerwick-2025-01-01-0930.db.partial",
                     config::local_backup_dir() / "ledgerwick-2025-01-01-0930.db.partial-journal",
                     config::backup_dir() / "ledgerwick-2025-01-01-0930.xlsx.partial",
                     config::data_dir() / "before-restore" / "replaced-2025-01-01-093000.db.partial",
                     fs::path(config::db_path().string() + ".restoring")};
        // A .partial file not named like the program's own output, so start-up must leave it.
        kept = config::backup_dir() / "notes.xlsx.partial";
        for (const auto& file : leftovers) {
            fs::create_directories(file.parent_path());
            std::ofstream(file) << "unfinished";
        }
        std::ofstream(kept) << "the person's own";
    }
};

// After start-up every planted leftover is gone, the person's own file remains, and the books open
// empty.
TEST_F(BackupLeftoversAtStart, AreGoneOnceTheProgramHasStarted) {
    for (const auto& file : leftovers) EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_TRUE(fs::exists(kept));
    auto health = get("/api/health");
    EXPECT_EQ(health.status, 200) << health.text;
    EXPECT_EQ(health.body["transactions"], 0);
}

}  // namespace
