// Inspecting a backup read-only (opened as immutable, so nothing is written beside it)
// and taking in a backup file from elsewhere.
#include <sqlite3.h>

#include <cstdio>
#include <memory>

#include "config/config.h"
#include "services/backups/backups.h"
#include "services/backups/internal.h"
#include "support/log.h"

namespace backups {
namespace {

namespace fs = std::filesystem;

// Refusal sentences for inspecting a backup, raised as BadValue and shown to the person as they
// stand.
const char* const NO_LONGER_THERE = "That backup file is no longer there.";
const char* const NOT_OURS = "That file is not a Ledgerwick backup.";
const char* const DAMAGED = "That backup file is damaged and cannot be restored from. Try an earlier one.";
const char* const OPEN_FAILED = "That file could not be opened as a backup: ";
const char* const SOMETHING_ELSE = "That file is a backup from something else, not from Ledgerwick.";

// sqlite3_close_v2 does not fail while statements are still open: it puts off the close until they
// are finalized.
struct CloseDb {
    void operator()(sqlite3* h) const { sqlite3_close_v2(h); }
};
struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

// "file:" URI of a path, with every byte outside the unreserved set and "/" escaped.
std::string file_uri(const fs::path& file) {
    // The path is made absolute and backslashes become slashes. Each byte outside letters, digits
    // and "/-_.~" is percent-escaped, so "?", "#", "%" or spaces in a folder name cannot be read
    // as URI syntax. For example, C:\My Books\a.db becomes file:/C%3A/My%20Books/a.db.
    static const char* HEX = "0123456789ABCDEF";
    std::string path = config::path_text(fs::absolute(file));
    for (char& c : path)
        if (c == '\\') c = '/';
    if (!path.starts_with('/')) path.insert(path.begin(), '/');  // a drive letter
    std::string out = "file:";
    for (unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (plain || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The high nibble comes first, then the low one: a space (0x20) becomes "%20", and
            // each byte of a multi-byte UTF-8 character is escaped on its own.
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    // mode=ro opens the file read-only. immutable=1 tells SQLite the file cannot change, so it
    // takes no locks and creates no -wal or -shm file beside the backup.
    return out + "?mode=ro&immutable=1";
}

// The result code is handed back through rc. On failure the Statement holds null, and finalizing
// null does nothing.
Statement prepare(sqlite3* h, const char* sql, int& rc) {
    sqlite3_stmt* raw = nullptr;
    rc = sqlite3_prepare_v2(h, sql, -1, &raw, nullptr);
    return Statement(raw);
}

// The first column of the first row; null when there is none or the query fails.
json first_value(sqlite3* h, const char* sql) {
    int rc = SQLITE_OK;
    Statement st = prepare(h, sql, rc);
    // A failed prepare is checked before the step, so a null statement is never stepped.
    if (rc != SQLITE_OK || sqlite3_step(st.get()) != SQLITE_ROW) return nullptr;
    switch (sqlite3_column_type(st.get(), 0)) {
        case SQLITE_INTEGER: return sqlite3_column_int64(st.get(), 0);
        case SQLITE_NULL: return nullptr;
        // Any type other than integer or null, reals and blobs included, is read as text.
        default: return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0)));
    }
}

// Refuses a file that is not a sound SQLite database.
void check_integrity(sqlite3* h) {
    // SQLite opens files lazily, so a file that is not a database often shows up only at prepare
    // or at the first step, not at open. Masking with 0xff reduces an extended code to its primary
    // code, so each kind of corruption maps to DAMAGED.
    int rc = SQLITE_OK;
    Statement st = prepare(h, "PRAGMA integrity_check", rc);
    if (rc == SQLITE_OK) rc = sqlite3_step(st.get());
    if ((rc & 0xff) == SQLITE_NOTADB) throw BadValue(NOT_OURS);
    if ((rc & 0xff) == SQLITE_CORRUPT) throw BadValue(DAMAGED);
    if (rc != SQLITE_ROW) throw BadValue(std::string(OPEN_FAILED) + sqlite3_errmsg(h));
    const auto* answer = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
    // A sound database answers with one row reading "ok". Any other first row describes a problem.
    if (!answer || std::string_view(answer) != "ok") throw BadValue(DAMAGED);
}

// The table name is bound as a parameter. A failed prepare counts as no table.
bool has_table(sqlite3* h, const std::string& name) {
    int rc = SQLITE_OK;
    Statement st = prepare(h, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", rc);
    if (rc != SQLITE_OK) return false;
    sqlite3_bind_text(st.get(), 1, name.c_str(), -1, SQLITE_TRANSIENT);
    return sqlite3_step(st.get()) == SQLITE_ROW;
}

// Checks for the table first, so a backup without receipts or trips gives 0 instead of a failed
// query. The names concatenated into the SQL are only the literals passed by describe.
int64_t count_of(sqlite3* h, const char* table) {
    if (!has_table(h, table)) return 0;
    const json n = first_value(h, (std::string("SELECT COUNT(*) FROM ") + table).c_str());
    return n.is_number_integer() ? n.get<int64_t>() : 0;
}

// Maps each fy label to its number of entries; a NULL fy becomes the key "". A step error part way
// through gives an empty object, not a partial count.
json by_year(sqlite3* h) {
    json out = json::object();
    int rc = SQLITE_OK;
    Statement st = prepare(h, "SELECT fy, COUNT(*) FROM transactions GROUP BY fy ORDER BY fy DESC", rc);
    if (rc != SQLITE_OK) return out;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        const auto* label = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
        out[label ? label : ""] = sqlite3_column_int64(st.get(), 1);
    }
    return rc == SQLITE_DONE ? out : json::object();
}

// The setting is stored as JSON text and is decoded when it parses. Text that is not valid JSON is
// returned as stored, and a missing setting gives null.
json business_name(sqlite3* h) {
    const json stored = first_value(h, "SELECT value FROM settings WHERE key = 'business_name'");
    if (!stored.is_string()) return stored;
    json decoded = json::parse(stored.get<std::string>(), nullptr, false);
    return decoded.is_discarded() ? stored : decoded;
}

// size_bytes is 0 when the size cannot be read; made_at is "" when the modified time cannot be
// read.
json describe(sqlite3* h, const fs::path& file) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(file, ec);
    return {{"path", config::path_text(file)},
            {"name", config::path_text(file.filename())},
            {"ok", true},
            {"business_name", business_name(h)},
            {"transactions", count_of(h, "transactions")},
            {"by_year", by_year(h)},
            {"receipts", count_of(h, "receipts")},
            {"trips", count_of(h, "trips")},
            {"earliest", first_value(h, "SELECT MIN(txn_date) FROM transactions")},
            {"latest", first_value(h, "SELECT MAX(txn_date) FROM transactions")},
            {"size_bytes", ec ? 0 : size},
            {"made_at", detail::made_at(file)}};
}

// A free name for a copied-in file: the stamp, or the stamp with "-2", "-3" ... when a
// file (or its unfinished copy) already has it.
fs::path copied_in_name(const fs::path& folder) {
    // numbered adds nothing for n of 1, so the names tried are base.db, base-2.db, base-3.db and
    // so on. A name counts as taken when its .partial exists too, so two uploads in the same
    // second never share an unfinished file.
    const std::string base = "ledgerwick-copied-in-" + detail::stamp(true);
    for (int n = 1;; ++n) {
        const fs::path name = folder / detail::numbered(base, n, ".db");
        std::error_code ec;
        if (!fs::exists(name, ec) && !fs::exists(detail::with_suffix(name, ".partial"), ec)) return name;
    }
}

// Writes the bytes to a new file that must not exist yet.
void write_new_file(const fs::path& file, const std::string& bytes) {
#ifdef _WIN32
    // The "x" mode makes the open fail when the file already exists, so an existing file is never
    // overwritten. On Windows _wfopen takes the wide path.
    std::unique_ptr<FILE, int (*)(FILE*)> out(_wfopen(file.c_str(), L"wbx"), &std::fclose);
#else
    std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(file.c_str(), "wbx"), &std::fclose);
#endif
    const auto failed = [&] {
        return fs::filesystem_error("cannot write", file, std::error_code(errno, std::generic_category()));
    };
    // The errno of the failed call goes into a filesystem_error, which add_file turns into
    // SnapshotFailed.
    if (!out) throw failed();
    if (std::fwrite(bytes.data(), 1, bytes.size(), out.get()) != bytes.size()) throw failed();
    // release() hands the FILE over first, so the unique_ptr does not close it a second time. The
    // close result is checked because buffered bytes may fail to be written at that point.
    if (std::fclose(out.release()) != 0) throw failed();
}

}  // namespace

namespace detail {

// Checks run in this order: the file exists, it is not empty, it opens read-only, it passes the
// integrity check, and it has the three core tables; only then is it described. The empty-file
// check comes first because SQLite would otherwise open a zero-length file as a new, empty
// database. The unique_ptr closes the handle on every throw.
json inspect_file(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) throw BadValue(NO_LONGER_THERE);
    // When the size cannot be read, ec is set and the open decides instead.
    if (fs::file_size(file, ec) == 0 && !ec) throw BadValue(NOT_OURS);
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file_uri(file).c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    std::unique_ptr<sqlite3, CloseDb> h(raw);
    // sqlite3_open_v2 usually hands back a handle even when it fails, so that handle's message is
    // used when there is one.
    if (rc != SQLITE_OK)
        throw BadValue(std::string(OPEN_FAILED) +
                       (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
    check_integrity(h.get());
    for (const char* table : {"settings", "categories", "transactions"})
        if (!has_table(h.get(), table)) throw BadValue(SOMETHING_ELSE);
    return describe(h.get(), file);
}

}  // namespace detail

json inspect(const std::string& path) { return detail::inspect_file(detail::backup_path(path)); }

// Writes the bytes to a .partial file beside the final name and inspects that file; only a file
// that passes is renamed into the local backups folder. Any failure removes the partial.
// Filesystem errors become SnapshotFailed, and BadValue from the inspection passes through
// unchanged.
json add_file(const std::string& original_name, const std::string& bytes, std::optional<int64_t> modified_ms) {
    const fs::path folder = config::local_backup_dir();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw SnapshotFailed(ec.message());
    const fs::path target = copied_in_name(folder);
    const fs::path partial = detail::with_suffix(target, ".partial");
    json seen;
    try {
        write_new_file(partial, bytes);
        seen = detail::inspect_file(partial);
        // inspect_file has already closed its handle when it returns, so the renamed file is no
        // longer open.
        fs::rename(partial, target);
    } catch (const fs::filesystem_error& e) {
        std::error_code ignored;
        fs::remove(partial, ignored);
        throw SnapshotFailed(e.code().message());
    } catch (...) {
        std::error_code ignored;
        fs::remove(partial, ignored);
        throw;
    }
    // The file is dated only after the rename. Failing to date it only logs a warning, and the
    // backup is kept.
    if (modified_ms) {
        try {
            detail::set_times(target, *modified_ms);
        } catch (const fs::filesystem_error& e) {
            support::log().warn("could not date {}: {}", config::path_text(target), e.code().message());
        }
    }
    // The count comes from the inspection of the partial, which is the same bytes as the target.
    return {{"path", config::path_text(target)},
            {"name", config::path_text(target.filename())},
            {"from", original_name},
            {"transactions", seen["transactions"]}};
}

}  // namespace backups
