// Backups: snapshots and their copies, the workbook mirror, pruning, the restorable
// list, inspecting, taking in files and restoring (with its safety copy and rollback).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <regex>
#include <set>
#include <thread>

#include "config/config.h"
#include "db/db.h"
#include "fy.h"
#include "services/backups/backups.h"
#include "services/backups/internal.h"
#include "support/temp_books.h"
#include "support/xlsx_peek.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempBooks;

// The refusal texts the backup service gives. They are compared whole, so any change of wording
// shows up here.
const std::string NO_LONGER_THERE = "That backup file is no longer there.";
const std::string NOT_OURS = "That file is not a Ledgerwick backup.";
const std::string DAMAGED = "That backup file is damaged and cannot be restored from. Try an earlier one.";
const std::string SOMETHING_ELSE = "That file is a backup from something else, not from Ledgerwick.";
const std::string OUTSIDE =
    "That file is not in one of Ledgerwick's backup folders. Add it as a backup file first, then choose it "
    "from the list.";
// This is only the start of the message. The reason and a closing parenthesis follow, so the
// message is checked by its prefix and suffix.
const std::string SWAP_FAILED = "The restore could not be completed, and your books are as they were. (";

// Creates the parent folders, so a test can place a file anywhere in one call. An existing file is
// overwritten.
void write_file(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Takes seconds since the Unix epoch through file_clock::from_sys. The tests use it to fix which
// file counts as newer.
void set_mtime(const fs::path& file, int64_t seconds_since_1970) {
    const auto sys = std::chrono::system_clock::time_point(std::chrono::seconds(seconds_since_1970));
    fs::last_write_time(file, std::chrono::file_clock::from_sys(sys));
}

// The reverse conversion, in milliseconds, for comparing with the time add_file was given.
int64_t mtime_ms(const fs::path& file) {
    const auto sys = std::chrono::file_clock::to_sys(fs::last_write_time(file));
    return std::chrono::duration_cast<std::chrono::milliseconds>(sys.time_since_epoch()).count();
}

// A missing or unreadable folder gives an empty list through the error_code instead of throwing.
// The names are sorted, so they compare the same whatever order the directory lists them in.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

int64_t category(const char* code, const char* name, const char* kind) {
    return db::insert("categories", {{"code", code}, {"name", name}, {"kind", kind}});
}

int64_t entry(const std::string& date, int64_t cents, const json& category_id = nullptr,
              const json& extra = json::object()) {
    // The fy and quarter columns are derived from the date the way the program derives them.
    // `extra` then adds or overrides columns, for example a void status.
    const auto d = *fy::Date::from_iso(date);
    json row = {{"txn_date", date},          {"description", "Entry " + date}, {"amount_cents", cents},
                {"fy", fy::fy_of(d)},        {"quarter", fy::quarter_of(d)},   {"source", "manual"},
                {"status", "confirmed"},     {"category_id", category_id}};
    row.update(extra);
    return db::insert("transactions", row);
}

int64_t entry_count() { return db::scalar("SELECT COUNT(*) FROM transactions").get<int64_t>(); }

// A SQLite database at `file` made by running `sql`.
void make_database(const fs::path& file, const char* sql) {
    // A failing ASSERT here returns only from this helper, not from the calling test, and the test
    // then fails on whatever it does next.
    fs::create_directories(file.parent_path());
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &h), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(h, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(h);
    sqlite3_close(h);
}

// Returns the text of a BadValue. Any other exception propagates and fails the test. "(no
// refusal)" makes a missing refusal show up as a readable mismatch.
std::string refusal_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const BadValue& e) {
        return e.what();
    }
    return "(no refusal)";
}

// Members are initialised in declaration order. `books` comes first, so the config paths below
// already point into this test's temporary folders.
class Backups : public ::testing::Test {
protected:
    TempBooks books;
    fs::path local = config::local_backup_dir();
    fs::path docs = config::backup_dir();
    fs::path safety = config::data_dir() / "before-restore";

    // A local backup of the books as they are now.
    fs::path backup_now() {
        // Commits first, because a snapshot leaves out uncommitted work, as
        // SnapshotLeavesOutWorkAnotherThreadHasNotCommitted shows. Only the local path of the
        // result is used.
        db::commit();
        return config::utf8_path(backups::run(false)["local"].get<std::string>());
    }
};

TEST_F(Backups, RunWritesASelfContainedSnapshotAndCopiesItWithItsTimes) {
    entry("2025-01-10", 1000);
    entry("2025-02-10", -250);
    db::commit();

    const json result = backups::run(true);
    const std::string stamp = result["stamp"];
    // A stamp is the date followed by hour and minute, for example 2025-03-01-0930.
    EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}-\d\d-\d\d-\d{4})"))) << stamp;
    const fs::path snap = local / ("ledgerwick-" + stamp + ".db");
    const fs::path copy = docs / snap.filename();
    const json expected = {{"stamp", stamp},
                           {"local", snap.string()},
                           {"docs", copy.string()},
                           {"xlsx", (docs / ("ledgerwick-" + stamp + ".xlsx")).string()},
                           {"pruned", 0},
                           {"warnings", json::array()}};
    // Comparing the dumps checks every key and value at once, including zero files pruned and an
    // empty warnings list.
    EXPECT_EQ(result.dump(), expected.dump());

    const std::string bytes = read_file(snap);
    ASSERT_GT(bytes.size(), 100u);
    // Bytes 18 and 19 of an SQLite header are the write and read format versions. 1 means rollback
    // journal and 2 would mean write-ahead log, so the snapshot needs no -wal file beside it.
    EXPECT_EQ(bytes[18], 1) << "written in rollback-journal mode";
    EXPECT_EQ(bytes[19], 1);
    EXPECT_EQ(names_in(local), std::vector<std::string>{snap.filename().string()}) << "no log or partial beside it";
    EXPECT_EQ(read_file(copy), bytes);
    // The copy in the documents folder keeps the snapshot's modification time.
    EXPECT_EQ(fs::last_write_time(copy), fs::last_write_time(snap));
    EXPECT_EQ(backups::inspect(snap.string())["transactions"], 2);

    EXPECT_TRUE(db::setting("last_backup_at").is_string());
    // The run is written to audit_log with its whole result as the detail and no entity id.
    const json audit = db::one("SELECT entity, entity_id, action, detail FROM audit_log");
    EXPECT_EQ(audit["entity"], "backup");
    EXPECT_TRUE(audit["entity_id"].is_null());
    EXPECT_EQ(audit["action"], "run");
    EXPECT_EQ(json::parse(audit["detail"].get<std::string>()), result);
}

TEST_F(Backups, SnapshotLeavesOutWorkAnotherThreadHasNotCommitted) {
    entry("2025-01-10", 1000);
    db::commit();
    // The two promises order the steps. The writer inserts and holds its open transaction, the
    // main thread snapshots, and only then does the writer roll back.
    std::promise<void> written, done;
    std::thread writer([&] {
        entry("2025-01-11", 2000);  // holds the write lock, uncommitted
        written.set_value();
        done.get_future().wait();
        db::rollback();
        // Closes the writer thread's connection so that it does not outlive the test's books.
        db::close_this_thread();
    });
    written.get_future().wait();
    const fs::path target = local / "ledgerwick-2025-01-11-0900.db";
    EXPECT_NO_THROW(backups::detail::snapshot(target)) << "a snapshot does not wait for the writer";
    done.set_value();
    writer.join();
    EXPECT_EQ(backups::inspect(target.string())["transactions"], 1);
}

TEST_F(Backups, MirrorListsLiveEntriesByDateAndTotalsEachYear) {
    db::set_setting("tax_name", "GST");
    const auto income = category("T-SALES", "Sales", "income");
    const auto cogs = category("T-STOCK", "Stock", "cogs");
    const auto expense = category("T-POST", "Postage", "expense");
    const auto drawings = category("T-OWN", "Own use", "drawings");
    const auto transfer = category("T-MOVE", "Transfer", "transfer");
    const auto bank = db::insert("accounts", {{"name", "Main bank"}, {"kind", "bank"}});
    entry("2024-08-01", 10000, income,
          {{"gst_cents", 909}, {"account_id", bank}, {"reference", "R1"}, {"notes", "first sale"}});
    entry("2024-07-15", -4000, cogs);
    entry("2024-07-15", -1250, expense, {{"gst_cents", -114}, {"business_use_pct", 50}});
    // A void entry is left out of the mirror, so seven entries give six rows.
    entry("2024-09-01", -999, expense, {{"status", "void"}});
    entry("2025-07-02", -500, drawings);
    entry("2025-07-03", -2000, transfer);
    entry("2024-07-15", 300);
    db::commit();

    const fs::path file = books.root / "mirror.xlsx";
    backups::write_xlsx_mirror(file);
    // The workbook is written under a .partial name first, and that name must not remain once it
    // is finished.
    EXPECT_FALSE(fs::exists(books.root / "mirror.xlsx.partial"));
    testing_support::XlsxPeek book(file);
    EXPECT_EQ(book.sheet_names(), (std::vector<std::string>{"Transactions", "By year"}));

    const auto rows = book.rows("Transactions");
    ASSERT_EQ(rows.size(), 7u) << "heading and six live entries";
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Date", "FY", "Quarter", "Category", "Kind", "Description",
                                                 "Reference", "Amount", "GST", "Business use %", "Account",
                                                 "Source", "Status", "Notes"}));
    // Dates are stored as serial numbers: the day count plus a fixed offset. XlsxPeek reads them
    // back as the raw number text.
    const auto serial = [](const char* iso) { return std::to_string(fy::Date::from_iso(iso)->days() + 25569); };
    // The three entries dated 2024-07-15 come first, in the order they were inserted. -4000 cents
    // shows as "-40" and no GST as "0". This row has 13 cells because an empty Notes cell is not
    // written, and XlsxPeek grows a row only to its last cell.
    EXPECT_EQ(rows[1], (std::vector<std::string>{serial("2024-07-15"), "2024-25", "1", "Stock", "cogs",
                                                 "Entry 2024-07-15", "", "-40", "0", "", "", "manual",
                                                 "confirmed"}));
    // -1250 cents becomes "-12.5" and -114 becomes "-1.14". Trailing zeros go because the amounts
    // are stored as numbers.
    EXPECT_EQ(rows[2][7], "-12.5");
    EXPECT_EQ(rows[2][8], "-1.14");
    EXPECT_EQ(rows[2][9], "50");
    EXPECT_EQ(rows[3][3], "") << "an entry without a category";
    EXPECT_EQ(rows[4], (std::vector<std::string>{serial("2024-08-01"), "2024-25", "1", "Sales", "income",
                                                 "Entry 2024-08-01", "R1", "100", "9.09", "", "Main bank",
                                                 "manual", "confirmed", "first sale"}));
    EXPECT_EQ(rows[5][0], serial("2025-07-02"));
    EXPECT_EQ(rows[6][0], serial("2025-07-03"));

    // Stored widths may have a fractional part, so they are compared after flooring.
    const int widths[] = {12, 9, 8, 26, 12, 46, 18, 12, 10, 13, 16, 13, 13, 40};
    const auto stored = book.widths("Transactions");
    for (int col = 0; col < 14; ++col)
        EXPECT_EQ(static_cast<int>(std::floor(stored.at(col))), widths[col]) << "column " << col;
    EXPECT_EQ(book.frozen_rows("Transactions"), 1);

    // For 2024-25, expenses are the full 12.5 even at 50% business use. The uncategorised 300 adds
    // to no amount column but counts among the four transactions, and the void entry is not
    // counted. For 2025-26, the drawings show as 5 personal spending, and the transfer is counted
    // but adds to no amount.
    EXPECT_EQ(book.rows("By year"),
              (std::vector<std::vector<std::string>>{
                  {"FY", "Income", "COGS", "Expenses", "Personal spending", "Transactions"},
                  {"2024-25", "100", "40", "12.5", "0", "4"},
                  {"2025-26", "0", "0", "0", "5", "2"}}));
}

TEST_F(Backups, PruningKeepsTheNewestAndNeverCopiedInFiles) {
    for (int i = 0; i < 10; ++i) {
        // The names run from 0010 to 0019, fitting the hour-minute stamp pattern.
        const fs::path old = local / fmt::format("ledgerwick-2020-01-01-00{}.db", 10 + i);
        write_file(old, "old");
        // Times rise by one minute per file, so the file named 0010 is the oldest.
        set_mtime(old, 1577836800 + i * 60);
    }
    for (const char* name : {"ledgerwick-copied-in-2019-01-01-000000.db", "ledgerwick-copied-in-2019-01-02-000000.db",
                             "notes.db"}) {
        write_file(local / name, "kept");
        // These files are older than every dated backup, yet they stay: pruning passes over
        // copied-in files and names it did not make.
        set_mtime(local / name, 1500000000);
    }
    for (int i = 0; i < 30; ++i) {
        const fs::path old = docs / fmt::format("ledgerwick-2020-02-01-00{}.xlsx", 10 + i);
        write_file(old, "old");
        set_mtime(old, 1580515200 + i * 60);
    }

    const json result = backups::run(true);
    // Ten old local backups plus the new one make eleven, and the oldest goes. Thirty old
    // workbooks plus the new one make thirty-one, and the oldest goes.
    EXPECT_EQ(result["pruned"], 2) << "the oldest local backup and the oldest workbook";
    const auto left = names_in(local);
    // 13 files remain locally: nine old backups, the new one, two copied-in files and notes.db.
    EXPECT_EQ(left.size(), 13u);
    EXPECT_FALSE(fs::exists(local / "ledgerwick-2020-01-01-0010.db"));
    EXPECT_TRUE(fs::exists(local / "ledgerwick-2020-01-01-0011.db"));
    EXPECT_TRUE(fs::exists(local / "ledgerwick-copied-in-2019-01-01-000000.db"));
    EXPECT_TRUE(fs::exists(local / "notes.db"));
    EXPECT_FALSE(fs::exists(docs / "ledgerwick-2020-02-01-0010.xlsx"));
    EXPECT_EQ(names_in(docs).size(), 31u) << "thirty workbooks and one database";
}

TEST_F(Backups, BackupsInTheSameMinuteEachKeepTheirFiles) {
    std::vector<json> made;
    std::vector<int64_t> counts;
    // Three runs in one minute would share a minute stamp, so later stamps can gain seconds, which
    // is why the pattern allows two extra digits.
    for (int i = 0; i < 3; ++i) {  // one after another: the same minute, mostly the same second
        entry("2025-03-01", 100 + i);
        db::commit();
        made.push_back(backups::run(true));
        counts.push_back(entry_count());
    }
    std::set<std::string> stamps;
    for (size_t i = 0; i < made.size(); ++i) {
        const json& r = made[i];
        const std::string stamp = r["stamp"];
        stamps.insert(stamp);
        EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}-\d\d-\d\d-\d{4}(\d\d)?)"))) << stamp;
        EXPECT_EQ(fs::path(r["local"].get<std::string>()).filename(), "ledgerwick-" + stamp + ".db");
        // Each backup holds the entry count as it was at its own run, so no later run overwrote an
        // earlier file.
        EXPECT_EQ(backups::inspect(r["local"])["transactions"], counts[i]) << "backup " << i << " is kept as made";
        EXPECT_EQ(backups::inspect(r["docs"])["transactions"], counts[i]) << "backup " << i;
        EXPECT_TRUE(fs::exists(r["xlsx"].get<std::string>())) << "backup " << i;
    }
    EXPECT_EQ(stamps.size(), made.size());
    EXPECT_EQ(names_in(local).size(), 3u);
    EXPECT_EQ(names_in(docs).size(), 6u) << "three databases and three workbooks";
    const json status = backups::status();
    const std::string newest = fs::path(made.back()["local"].get<std::string>()).filename().string();
    // The newest name must sort last. "…-0930.db" sorts before "…-093015.db" because '.' sorts
    // before '1'.
    EXPECT_EQ(status["local_latest"], newest) << "names sort in the order the backups were made";
    EXPECT_EQ(status["docs_latest"], newest);
}

TEST_F(Backups, StartUpRemovesOnlyTheUnfinishedFilesItMade) {
    const fs::path data = config::data_dir();
    struct Case {
        const char* name;
        fs::path file;
        bool removed;
    };
    // Each case says whether start-up must remove the file. Only names the program writes, in the
    // folder where it writes them, are removed; near-misses in name, suffix or folder stay.
    const Case cases[] = {
        {"an unfinished backup", local / "ledgerwick-2025-01-01-0930.db.partial", true},
        {"its journal", local / "ledgerwick-2025-01-01-0930.db.partial-journal", true},
        {"an unfinished backup stamped to the second", local / "ledgerwick-2025-01-01-093015.db.partial", true},
        {"an unfinished upload", local / "ledgerwick-copied-in-2025-01-01-093015-2.db.partial", true},
        {"an unfinished documents copy", docs / "ledgerwick-2025-01-01-0930.db.partial", true},
        {"an unfinished workbook", docs / "ledgerwick-2025-01-01-0930.xlsx.partial", true},
        {"an unfinished safety copy", safety / "replaced-2025-01-01-093015.db.partial", true},
        {"a safety copy's journal", safety / "replaced-2025-01-01-093015-2.db.partial-journal", true},
        {"a finished backup", local / "ledgerwick-2025-01-01-0930.db", false},
        {"a finished workbook", docs / "ledgerwick-2025-01-01-0930.xlsx", false},
        {"a finished safety copy", safety / "replaced-2025-01-01-093015.db", false},
        {"the person's own unfinished file", docs / "holiday photos.xlsx.partial", false},
        {"a name that only starts like ours", local / "ledgerwick-notes.db.partial", false},
        {"something after our name", local / "ledgerwick-2025-01-01-0930.db.partial.txt", false},
        {"a journal of a workbook", docs / "ledgerwick-2025-01-01-0930.xlsx.partial-journal", false},
        {"our name in the documents folder itself", books.docs / "ledgerwick-2025-01-01-0930.db.partial", false},
        {"our name in the data folder", data / "ledgerwick-2025-01-01-0930.db.partial", false},
    };
    for (const auto& c : cases) write_file(c.file, "x");
    // A folder whose name looks like an unfinished backup.
    const fs::path folder = local / "ledgerwick-2025-01-01-0931.db.partial";
    fs::create_directories(folder / "inside");

    const json done = backups::clean_up_after_crash();
    size_t removed = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(fs::exists(c.file), !c.removed) << c.name;
        removed += c.removed;
    }
    EXPECT_TRUE(fs::is_directory(folder / "inside")) << "a folder is never ours to remove";
    // The report lists exactly the removed files, eight in this table.
    EXPECT_EQ(done["removed"].size(), removed);
    EXPECT_TRUE(done["put_back_from"].is_null());
    EXPECT_EQ(backups::clean_up_after_crash()["removed"].size(), 0u) << "a second start finds nothing";
}

TEST(BackupsStartUp, ARestoreCutShortLeavesWholeBooks) {
    struct Case {
        const char* name;
        bool copy_complete;   // the restore copy beside the books was written in full
        const char* books;    // the live books: "whole", "missing" or "empty"
        int64_t entries;      // afterwards
        bool put_back;        // from the newest safety copy
    };
    const Case cases[] = {
        {"cut short while copying", false, "whole", 3, false},
        {"cut short before the rename", true, "whole", 3, false},
        {"books lost, copy unfinished", false, "missing", 2, true},
        {"books lost, copy complete", true, "empty", 2, true},
    };
    for (const auto& c : cases) {
        // Each case gets fresh books, and they are torn down at the end of the iteration.
        TempBooks books;
        const fs::path safety = backups::detail::safety_dir();
        const fs::path older = safety / "replaced-2025-01-01-090000.db";
        const fs::path newer = safety / "replaced-2025-01-01-100000.db";
        entry("2025-01-01", 1);
        db::commit();
        backups::detail::snapshot(older);
        entry("2025-01-02", 2);
        db::commit();
        backups::detail::snapshot(newer);
        // The times are set after both snapshots so that "newest" is decided by time, with `newer`
        // an hour later.
        set_mtime(older, 1700000000);
        set_mtime(newer, 1700003600);
        entry("2025-01-03", 3);
        db::commit();
        // Closes every connection so the live file can be removed or truncated with nothing
        // holding it open.
        db::close_all();

        const fs::path live = config::db_path();
        const std::string copy = read_file(older);
        // The .restoring file holds the older snapshot's bytes, either whole or cut to half.
        write_file(live.string() + ".restoring", c.copy_complete ? copy : copy.substr(0, copy.size() / 2));
        if (std::string(c.books) == "missing") fs::remove(live);
        if (std::string(c.books) == "empty") fs::resize_file(live, 0);

        // Whole live books are kept with their 3 entries. Missing or empty books are replaced from
        // the newest safety copy, which has 2 entries, and never from the .restoring file, even a
        // complete one.
        const json done = backups::clean_up_after_crash();
        EXPECT_FALSE(fs::exists(live.string() + ".restoring")) << c.name << ": a restore copy is never used";
        EXPECT_EQ(done["put_back_from"], c.put_back ? json(newer.string()) : json(nullptr)) << c.name;
        // The books that result must pass SQLite's integrity check after being reopened.
        EXPECT_EQ(db::scalar("PRAGMA integrity_check"), "ok") << c.name;
        EXPECT_EQ(entry_count(), c.entries) << c.name;
        EXPECT_TRUE(fs::exists(newer) && fs::exists(older)) << c.name << ": the safety copies stay restorable";
    }
}

TEST(BackupsDocs, DocumentsFolderTroubleOnlyAddsAWarning) {
    struct Case {
        const char* name;
        // A plain function pointer, filled from lambdas without captures.
        void (*arrange)(const TempBooks&);
        bool folder_named;  // the warning names the documents folder
        const char* warning_start;
    };
    const Case cases[] = {
        {"documents folder gone", [](const TempBooks& b) { fs::remove_all(b.docs); }, true,
         "The documents folder is not available at "},
        {"backups folder blocked by a file",
         [](const TempBooks&) {
             fs::remove_all(config::backup_dir());
             // A file in place of the backups folder makes the copy fail. The warning then carries
             // a system reason whose text varies, so only its start and a minimum length are
             // checked.
             write_file(config::backup_dir(), "not a folder");
         },
         false, "Could not write to Drive: "},
    };
    for (const auto& c : cases) {
        TempBooks books;
        c.arrange(books);
        const json result = backups::run(true);
        // Trouble with the documents folder still leaves a successful run: one warning, no
        // documents copy or workbook, a local backup, and the backup time recorded.
        ASSERT_EQ(result["warnings"].size(), 1u) << c.name;
        const std::string warning = result["warnings"][0];
        if (c.folder_named)
            EXPECT_EQ(warning, c.warning_start + books.docs.string() + ", so only a local backup was written.");
        else
            EXPECT_TRUE(warning.starts_with(c.warning_start) && warning.size() > 30) << c.name << ": " << warning;
        EXPECT_TRUE(result["docs"].is_null()) << c.name;
        EXPECT_TRUE(result["xlsx"].is_null()) << c.name;
        EXPECT_TRUE(fs::exists(result["local"].get<std::string>())) << c.name;
        EXPECT_TRUE(db::setting("last_backup_at").is_string()) << c.name;
    }
}

TEST_F(Backups, ALocalSnapshotThatCannotBeWrittenFailsAndRecordsNothing) {
    fs::remove_all(local);
    write_file(local, "a file where the folder should be");
    try {
        backups::run(true);
        FAIL() << "the backup should fail";
    } catch (const backups::SnapshotFailed& e) {
        EXPECT_FALSE(e.reason.empty());
        // The error carries status 507 and a reason, and its message embeds that reason.
        EXPECT_EQ(e.status, 507);
        EXPECT_EQ(std::string(e.what()), "Ledgerwick could not save the backup. The disk may be full, or the "
                                         "folder may not be writable. (" + e.reason + ")");
    }
    // A failed run records no backup time, writes no audit row and puts nothing in the documents
    // folder.
    EXPECT_TRUE(db::setting("last_backup_at").is_null());
    EXPECT_EQ(db::scalar("SELECT COUNT(*) FROM audit_log"), 0);
    EXPECT_TRUE(names_in(docs).empty());
}

TEST_F(Backups, InspectDescribesABackupWithoutTouchingIt) {
    db::set_setting("business_name", "Brick & Co");
    entry("2024-07-01", 100);
    entry("2025-06-30", 200);
    entry("2025-07-01", 300);
    db::insert("receipts", {{"file_path", "a.pdf"}});
    db::commit();
    const fs::path file = backup_now();
    const auto before = fs::last_write_time(file);
    const std::string bytes = read_file(file);

    const json seen = backups::inspect(file.string());
    // made_at is copied from the reply because it varies, and it is matched by pattern below. json
    // objects keep their keys sorted, so the order of by_year here does not affect the dump.
    // 2025-06-30 falls in 2024-25 and 2025-07-01 in 2025-26.
    const json expected = {{"path", file.string()},
                           {"name", file.filename().string()},
                           {"ok", true},
                           {"business_name", "Brick & Co"},
                           {"transactions", 3},
                           {"by_year", {{"2025-26", 1}, {"2024-25", 2}}},
                           {"receipts", 1},
                           {"trips", 0},
                           {"earliest", "2024-07-01"},
                           {"latest", "2025-07-01"},
                           {"size_bytes", bytes.size()},
                           {"made_at", seen["made_at"]}};
    EXPECT_EQ(seen.dump(), expected.dump());
    EXPECT_TRUE(std::regex_match(seen["made_at"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")));
    // Inspecting leaves the bytes and the modification time as they were, and creates no -journal,
    // -wal or -shm file.
    EXPECT_EQ(read_file(file), bytes);
    EXPECT_EQ(fs::last_write_time(file), before);
    EXPECT_EQ(names_in(local), std::vector<std::string>{file.filename().string()}) << "no journal or lock file";

    // A plain copy of the closed live file, still marked for write-ahead logging, reads too.
    db::close_all();
    fs::copy_file(config::db_path(), local / "plain-copy.db");
    EXPECT_EQ(backups::inspect((local / "plain-copy.db").string())["transactions"], 3);
}

TEST_F(Backups, InspectRefusesWhatIsNotASoundBackupOfOurs) {
    // 400 entries with 200-character notes make the file span many 4096-byte pages, so the
    // overwritten pages below hold data rather than only the header.
    for (int i = 0; i < 400; ++i) entry("2025-01-01", i, nullptr, {{"notes", std::string(200, 'x')}});
    const fs::path good = backup_now();
    const fs::path outside = books.root / "elsewhere" / "ledgerwick-2025-01-01-0000.db";
    fs::create_directories(outside.parent_path());
    fs::copy_file(good, outside);
    std::string damaged = read_file(good);
    // Overwrites bytes 12288 to 24575, which are the fourth to sixth pages.
    for (size_t i = 4096 * 3; i < 4096 * 6 && i < damaged.size(); ++i) damaged[i] = static_cast<char>(0x5A);
    write_file(local / "damaged.db", damaged);
    write_file(local / "notes.db", "These are my notes, not a database at all.\n");
    write_file(local / "empty.db", "");
    make_database(local / "other.db", "CREATE TABLE songs (title TEXT); INSERT INTO songs VALUES ('a');");
    fs::create_directories(local / "sub");
    fs::copy_file(good, local / "sub" / "inner.db");
    // A link inside the local folder that points to the copy outside it.
    fs::create_symlink(outside, local / "link.db");

    struct Case {
        const char* name;
        std::string path;
        std::string refusal;
    };
    // Each path maps to its refusal. A file that is gone is reported as such. Only files directly
    // in a backup folder are accepted, so a subfolder, a path that resolves outside through ".."
    // or a link, the live books, a relative path and an empty path are all refused by place, even
    // when the file itself is sound.
    const Case cases[] = {
        {"gone", (local / "gone.db").string(), NO_LONGER_THERE},
        {"text", (local / "notes.db").string(), NOT_OURS},
        {"empty", (local / "empty.db").string(), NOT_OURS},
        {"damaged", (local / "damaged.db").string(), DAMAGED},
        {"another program's", (local / "other.db").string(), SOMETHING_ELSE},
        {"outside the folders", outside.string(), OUTSIDE},
        {"climbing out", (local / fs::relative(outside, local)).string(), OUTSIDE},
        {"a subfolder", (local / "sub" / "inner.db").string(), OUTSIDE},
        {"a link that leads out", (local / "link.db").string(), OUTSIDE},
        {"the live books", config::db_path().string(), OUTSIDE},
        {"relative", "ledgerwick-2025-01-01-0000.db", OUTSIDE},
        {"empty path", "", OUTSIDE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal_of([&] { backups::inspect(c.path); }), c.refusal) << c.name;
    // The sound backup is still accepted after all the refusals.
    EXPECT_EQ(backups::inspect(good.string())["transactions"], 400);
}

TEST_F(Backups, RestorableListsEachFileOnceNewestFirst) {
    const auto place = [](const fs::path& file, int64_t when) {
        write_file(file, "x");
        set_mtime(file, when);
    };
    // These times give the expected order. Safety at 400 comes before a.db at 300, local shared.db
    // at 200 and d.db at 100. The documents shared.db at 500 is dropped in favour of the local
    // file of the same name. The workbook and the safety folder's other.db are not listed at all.
    place(local / "a.db", 1700000300);
    place(local / "shared.db", 1700000200);
    place(docs / "shared.db", 1700000500);
    place(docs / "d.db", 1700000100);
    place(docs / "ledgerwick-2023-01-01-0000.xlsx", 1700000600);
    place(safety / "replaced-2023-11-14-231000.db", 1700000400);
    place(safety / "other.db", 1700000700);

    const json list = backups::restorable();
    std::vector<std::string> seen;
    for (const auto& f : list)
        seen.push_back(f["name"].get<std::string>() + " @ " + f["where"].get<std::string>());
    EXPECT_EQ(seen, (std::vector<std::string>{"replaced-2023-11-14-231000.db @ kept before your last restore",
                                              "a.db @ this computer", "shared.db @ this computer",
                                              "d.db @ your documents folder"}));
    EXPECT_EQ(list[2]["path"], (local / "shared.db").string());
    EXPECT_EQ(list[2]["size_bytes"], 1);
    char expected_time[32];
    const std::time_t t = 1700000200;
    // made_at is in local time with no zone, so it is built with localtime for the comparison.
    std::strftime(expected_time, sizeof expected_time, "%Y-%m-%dT%H:%M:%S", std::localtime(&t));
    EXPECT_EQ(list[2]["made_at"], expected_time);

    fs::remove_all(books.docs);
    // With the documents folder gone, only d.db drops out; the local shared.db still lists.
    EXPECT_EQ(backups::restorable().size(), 3u) << "a folder that cannot be read is passed over";
}

TEST_F(Backups, AddFileStoresAnInspectedCopyUnderItsOwnName) {
    entry("2025-01-10", 1000);
    const std::string bytes = read_file(backup_now());
    // The milliseconds (…123) must survive onto the stored file's time.
    const int64_t when_ms = 1614816000123;  // 2021-03-04

    // The given name is recorded as `from` but never used as a path. The copy goes into the local
    // folder under a copied-in name, so the ".." parts reach nothing.
    const json first = backups::add_file("../../outside/evil.db", bytes, when_ms);
    const json second = backups::add_file("evil.db", bytes, std::nullopt);
    const fs::path stored = config::utf8_path(first["path"].get<std::string>());
    EXPECT_EQ(stored.parent_path(), local);
    EXPECT_TRUE(std::regex_match(first["name"].get<std::string>(),
                                 std::regex(R"(ledgerwick-copied-in-\d{4}-\d\d-\d\d-\d{6}(-\d+)?\.db)")));
    EXPECT_EQ(first["from"], "../../outside/evil.db");
    EXPECT_EQ(first["transactions"], 1);
    EXPECT_EQ(read_file(stored), bytes);
    EXPECT_EQ(mtime_ms(stored), when_ms);
    // A second upload in the same second takes a new name, such as one with a -2 suffix, and the
    // first file stays.
    EXPECT_NE(second["path"], first["path"]) << "a second upload in the same second keeps the first";
    EXPECT_TRUE(fs::exists(stored));
    EXPECT_FALSE(fs::exists(books.root / "outside"));

    const auto before = names_in(local);
    make_database(books.root / "other.db", "CREATE TABLE songs (title TEXT);");
    EXPECT_EQ(refusal_of([&] { backups::add_file("notes.txt", "just some words", 1); }), NOT_OURS);
    EXPECT_EQ(refusal_of([&] { backups::add_file("other.db", read_file(books.root / "other.db"), 1); }),
              SOMETHING_ELSE);
    // A refused upload leaves no file in the local folder.
    EXPECT_EQ(names_in(local), before) << "nothing left behind";
}

TEST_F(Backups, RestoreBringsBackTheBooksKeepsWhatItReplacedAndCanBeUndone) {
    db::set_setting("business_name", "Earlier name");
    entry("2025-01-10", 1000);
    entry("2025-02-10", 2000);
    const fs::path backup = backup_now();
    entry("2025-03-10", 3000);
    db::set_setting("business_name", "Later name");
    // The start month is changed after the backup. The restored books have none set, so the
    // default of 7 must come back once the cache is dropped.
    db::set_setting("fy_start_month", 1);
    ASSERT_EQ(fy::start_month(), 1);

    std::promise<void> restored;
    std::promise<int64_t> other_count;
    // This thread opens a connection on the old file before the restore. Its count afterwards must
    // come from the restored books.
    std::thread other([&] {
        entry_count();  // this thread has a connection on the old file
        restored.get_future().wait();
        other_count.set_value(entry_count());
        db::close_this_thread();
    });

    const json reply = backups::restore(backup.string());
    restored.set_value();
    other.join();

    const std::string copy = reply["replaced_copy"];
    EXPECT_EQ(config::utf8_path(copy).parent_path(), safety);
    EXPECT_TRUE(std::regex_match(config::utf8_path(copy).filename().string(),
                                 std::regex(R"(replaced-\d{4}-\d\d-\d\d-\d{6}\.db)")));
    const json expected = {{"restored_from", backup.filename().string()}, {"transactions", 2},
                           {"earliest", "2025-01-10"},                    {"latest", "2025-02-10"},
                           {"replaced_copy", copy}};
    EXPECT_EQ(reply.dump(), expected.dump());
    EXPECT_EQ(entry_count(), 2);
    EXPECT_EQ(other_count.get_future().get(), 2) << "another thread reopens on the restored books";
    EXPECT_EQ(db::setting("business_name"), "Earlier name");
    EXPECT_EQ(fy::start_month(), 7) << "the cached start month is forgotten";
    const json audit = db::one("SELECT action, detail FROM audit_log WHERE entity = 'backup' AND action = 'restored'");
    EXPECT_EQ(json::parse(audit["detail"].get<std::string>()).dump(),
              json({{"from", backup.filename().string()}, {"transactions", 2}, {"replaced_copy", copy}}).dump());
    EXPECT_FALSE(fs::exists(config::db_path().string() + ".restoring"));

    // The safety copy holds the books just as they were before the restore, third entry and later
    // name included, so restoring it undoes the first restore.
    backups::restore(copy);  // the safety copy undoes the restore
    EXPECT_EQ(entry_count(), 3);
    EXPECT_EQ(db::setting("business_name"), "Later name");
}

TEST_F(Backups, RestoringAnOlderBackupGainsTodaysColumns) {
    entry("2025-01-10", 1000);
    const fs::path backup = backup_now();
    // make_database here opens the existing backup file and changes it. The index goes first
    // because SQLite will not drop a column that an index uses.
    make_database(backup,
                  "DROP INDEX IF EXISTS ix_txn_split; ALTER TABLE transactions DROP COLUMN split_group;"
                  "ALTER TABLE trips DROP COLUMN stops;");
    // Restoring brings the older schema up to date, adding the dropped columns back while keeping
    // the entry.
    backups::restore(backup.string());
    EXPECT_EQ(db::scalar("SELECT COUNT(*) FROM pragma_table_info('transactions') WHERE name = 'split_group'"), 1);
    EXPECT_EQ(db::scalar("SELECT COUNT(*) FROM pragma_table_info('trips') WHERE name = 'stops'"), 1);
    EXPECT_EQ(entry_count(), 1);
}

TEST_F(Backups, SafetyCopyTakesTheNextFreeName) {
    const fs::path backup = backup_now();
    // The name this second's safety copy would take (and the next second's, should the
    // clock turn) is the very file being restored.
    const auto name_at = [](std::time_t t) {
        char out[40];
        std::strftime(out, sizeof out, "replaced-%Y-%m-%d-%H%M%S.db", std::localtime(&t));
        return std::string(out);
    };
    const std::time_t now = std::time(nullptr);
    const auto second_name = [&](std::time_t t) {
        const std::string name = name_at(t);
        return name.substr(0, name.size() - 3) + "-2.db";
    };
    fs::create_directories(safety);
    // Safety-copy names for this second and the next are already taken, and the file being
    // restored is one of them, so the copy must fall to the -2 form of whichever second the clock
    // shows.
    for (std::time_t t : {now, now + 1}) fs::copy_file(backup, safety / name_at(t));
    const json reply = backups::restore((safety / name_at(now)).string());
    const std::string copy = config::utf8_path(reply["replaced_copy"].get<std::string>()).filename().string();
    EXPECT_TRUE(copy == second_name(now) || copy == second_name(now + 1)) << copy;
}

TEST_F(Backups, AFailedSwapLeavesTheBooksAsTheyWere) {
    entry("2025-01-10", 1000);
    const fs::path backup = backup_now();
    entry("2025-02-10", 2000);
    db::commit();
    // A folder at the .restoring path makes the swap fail after the safety copy is made.
    fs::create_directories(config::db_path().string() + ".restoring/in-the-way");

    const std::string refusal = refusal_of([&] { backups::restore(backup.string()); });
    EXPECT_TRUE(refusal.starts_with(SWAP_FAILED) && refusal.ends_with(")")) << refusal;
    EXPECT_GT(refusal.size(), SWAP_FAILED.size() + 1) << "the reason is given";
    // The books keep both entries and still take writes after the failed swap.
    EXPECT_EQ(entry_count(), 2);
    entry("2025-03-10", 3000);
    db::commit();
    EXPECT_EQ(entry_count(), 3) << "the books still take writes";
    EXPECT_EQ(names_in(safety).size(), 1u) << "the safety copy was taken first";
}

TEST_F(Backups, RestoreRefusalsChangeNothing) {
    entry("2025-01-10", 1000);
    db::commit();
    write_file(local / "notes.db", "not a database");
    write_file(books.root / "ledgerwick-2025-01-01-0000.db", read_file(backup_now()));
    // A file that is not a database is refused, and so is a sound backup kept outside the backup
    // folders.
    EXPECT_EQ(refusal_of([&] { backups::restore((local / "notes.db").string()); }), NOT_OURS);
    EXPECT_EQ(refusal_of([&] { backups::restore((books.root / "ledgerwick-2025-01-01-0000.db").string()); }),
              OUTSIDE);
    // A refused restore makes no safety copy and leaves the single entry in place.
    EXPECT_FALSE(fs::exists(safety) && !names_in(safety).empty()) << "no safety copy for a refused restore";
    EXPECT_EQ(entry_count(), 1);
}

}  // namespace
