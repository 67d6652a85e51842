// Backup files: stamps, snapshots through SQLite's online backup API, pruning, copies
// that keep their times, and the check that a requested file is one of ours.
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "config/config.h"
#include "db/db.h"
#include "services/backups/backups.h"
#include "services/backups/internal.h"
#include "support/file_times.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace backups {

// The person's message puts the system's reason in brackets; the reason field keeps the bare text.
SnapshotFailed::SnapshotFailed(const std::string& why)
    : BackupFailed("Ledgerwick could not save the backup. The disk may be full, or the folder may not "
                   "be writable. (" + why + ")"),
      reason(why) {}

namespace detail {
namespace {

struct CloseDb {
    void operator()(sqlite3* h) const { sqlite3_close_v2(h); }
};
using DbHandle = std::unique_ptr<sqlite3, CloseDb>;

// One process-wide lock, handed out by exclusive(); run holds it for the whole backup.
std::mutex backup_mutex;

// Uses localtime_r or localtime_s instead of localtime. The longest pattern here yields 19
// characters for a four-digit year, which fits in 32 bytes.
std::string local_time(std::time_t t, const char* pattern) {
    std::tm parts{};
#ifdef _WIN32
    localtime_s(&parts, &t);
#else
    localtime_r(&t, &parts);
#endif
    char out[32];
    std::strftime(out, sizeof out, pattern, &parts);
    return out;
}

// Removes the file and any SQLite side files beside it; each failure is ignored.
void remove_quietly(const fs::path& file) {
    std::error_code ignored;
    for (const char* side : {"", "-wal", "-shm", "-journal"}) fs::remove(with_suffix(file, side), ignored);
}

// The system's text for a failed SQLite call on `h` (or for the bare code).
std::string sqlite_reason(sqlite3* h, int rc) {
    // Uses the handle's message while it holds an error; otherwise the generic text for rc.
    return h && sqlite3_errcode(h) != SQLITE_OK ? sqlite3_errmsg(h) : sqlite3_errstr(rc);
}

// Copies every page of the live books into the new database at `file`.
void copy_pages(sqlite3* source, const fs::path& file) {
    // Opens or creates the target and copies every page in a single step (-1). While the source is
    // busy or locked, the step is retried. finish always runs, so the backup object is freed on
    // every path. The copy is then switched to DELETE journaling, so the finished file stands
    // alone without -wal or -shm files.
    sqlite3* raw = nullptr;
    const std::string name = config::path_text(file);
    int rc = sqlite3_open_v2(name.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    DbHandle copy(raw);
    if (rc != SQLITE_OK) throw SnapshotFailed(sqlite_reason(raw, rc));
    sqlite3_backup* run = sqlite3_backup_init(copy.get(), "main", source, "main");
    if (!run) throw SnapshotFailed(sqlite_reason(copy.get(), SQLITE_ERROR));
    // tries runs from 0 to 200, so there are at most 201 steps with 50 ms pauses between them,
    // roughly ten seconds of waiting.
    for (int tries = 0;; ++tries) {
        rc = sqlite3_backup_step(run, -1);
        if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || tries >= 200) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const int finished = sqlite3_backup_finish(run);
    // The step's result is checked before finish's, so a step that never reached SQLITE_DONE is
    // reported by its own code.
    if (rc != SQLITE_DONE) throw SnapshotFailed(sqlite3_errstr(rc));
    if (finished != SQLITE_OK) throw SnapshotFailed(sqlite_reason(copy.get(), finished));
    char* message = nullptr;
    rc = sqlite3_exec(copy.get(), "PRAGMA journal_mode = DELETE", nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::string why = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        throw SnapshotFailed(why);
    }
    // release() keeps the DbHandle from closing again. Unlike the deleter, sqlite3_close's result
    // is checked.
    rc = sqlite3_close(copy.release());
    if (rc != SQLITE_OK) throw SnapshotFailed(sqlite3_errstr(rc));
}

// A prune candidate together with its modified time, which is what prune sorts by.
struct Named {
    fs::path path;
    fs::file_time_type modified;
};

// Asks the system to put a file's (or a folder's) contents on the disk itself, so that a
// rename that follows cannot land before them. Best effort: a failure changes nothing.
void flush_to_disk(const fs::path& path) {
#ifndef _WIN32
    // On POSIX, fsync works on a read-only descriptor, and the same call flushes a folder's
    // entries. On Windows nothing is done.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
#else
    (void)path;
#endif
}

// Only the candidate folder is canonicalised here; the parent it is compared to arrives already
// canonical. An empty or failed result never matches.
bool is_our_folder(const fs::path& parent, const fs::path& folder) {
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(folder, ec);
    return !ec && !canonical.empty() && canonical == parent;
}

}  // namespace

// The lock is held until the returned unique_lock is destroyed.
std::unique_lock<std::mutex> exclusive() { return std::unique_lock<std::mutex>(backup_mutex); }

fs::path safety_dir() { return config::data_dir() / "before-restore"; }

// Every field is zero-padded and runs from year down to minute or second, so names sort as text in
// time order.
std::string stamp(bool seconds) {
    return local_time(std::time(nullptr), seconds ? "%Y-%m-%d-%H%M%S" : "%Y-%m-%d-%H%M");
}

// Gives the file's last write time as local time, or "" when it cannot be read.
std::string made_at(const fs::path& file) {
    std::error_code ec;
    const auto modified = fs::last_write_time(file, ec);
    if (ec) return "";
    const auto sys = std::chrono::file_clock::to_sys(modified);
    return local_time(std::chrono::system_clock::to_time_t(
                          std::chrono::time_point_cast<std::chrono::system_clock::duration>(sys)),
                      "%Y-%m-%dT%H:%M:%S");
}

// For example, ("x", 3, ".db") gives "x-3.db" and ("x", 1, ".db") gives "x.db".
std::string numbered(std::string_view base, int n, std::string_view ext) {
    std::string name(base);
    if (n > 1) {
        name += '-';
        name += std::to_string(n);
    }
    name += ext;
    return name;
}

// Appends to the whole name and does not replace the extension: a.db with ".partial" gives
// a.db.partial.
fs::path with_suffix(const fs::path& path, std::string_view suffix) {
    fs::path out = path;
    out += std::string(suffix);
    return out;
}

// The copy is written under a .partial name and renamed only after it is closed, so the target
// name only ever points at a complete file. A partial left over from before must be removed first,
// or the snapshot is refused. Any failure removes the partial and its side files.
void snapshot(const fs::path& target) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) throw SnapshotFailed(ec.message());
    const fs::path partial = with_suffix(target, ".partial");
    remove_quietly(partial);
    if (fs::exists(partial, ec)) throw SnapshotFailed("the unfinished copy " + config::path_text(partial) +
                                                      " could not be removed");
    try {
        copy_pages(db::get(), partial);
    } catch (...) {
        remove_quietly(partial);
        throw;
    }
    fs::rename(partial, target, ec);
    if (ec) {
        remove_quietly(partial);
        throw SnapshotFailed(ec.message());
    }
}

// Keeps the `keep` newest files by modified time, with ties broken by name in descending order,
// and removes the rest. For example, with keep 3 and 5 files the 2 oldest go. Files whose names
// contain "-copied-in-" are never candidates. Returns how many files were actually removed.
int prune(const fs::path& folder, std::string_view prefix, std::string_view ext, size_t keep) {
    std::vector<Named> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = config::path_text(it->path().filename());
        if (!name.starts_with(prefix) || !name.ends_with(ext) || name.find("-copied-in-") != std::string::npos)
            continue;
        std::error_code bad;
        if (!it->is_regular_file(bad)) continue;
        const auto modified = fs::last_write_time(it->path(), bad);
        if (!bad) files.push_back({it->path(), modified});
    }
    std::sort(files.begin(), files.end(), [](const Named& a, const Named& b) {
        return a.modified != b.modified ? a.modified > b.modified : a.path.filename() > b.path.filename();
    });
    int removed = 0;
    for (size_t i = keep; i < files.size(); ++i) {
        std::error_code bad;
        if (fs::remove(files[i].path, bad) && !bad) ++removed;
    }
    return removed;
}

// Copying the times makes made_at and prune's order follow the source file's modified time, not
// the moment of the copy.
void copy_with_times(const fs::path& from, const fs::path& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    if (const std::error_code ec = copy_file_times(from, to))
        throw fs::filesystem_error("cannot copy the times of", from, to, ec);
}

// Copies to live.restoring and compares sizes; on a mismatch it removes the copy and returns false
// with the live books untouched. The copy is flushed before the rename, so the rename cannot reach
// the disk ahead of the data, and the folder is flushed after it. Copy and rename errors propagate
// as exceptions.
bool install_books(const fs::path& from, const fs::path& live) {
    const fs::path restoring = with_suffix(live, ".restoring");
    const uintmax_t size = fs::file_size(from);
    copy_with_times(from, restoring);
    if (fs::file_size(restoring) != size) {
        std::error_code ignored;
        fs::remove(restoring, ignored);
        return false;
    }
    flush_to_disk(restoring);
    fs::rename(restoring, live);
    flush_to_disk(live.parent_path());
    return true;
}

// A -wal left from the replaced books could otherwise be applied to the restored file when it is
// next opened.
void drop_side_files(const fs::path& live) {
    std::error_code ignored;
    fs::remove(with_suffix(live, "-wal"), ignored);
    fs::remove(with_suffix(live, "-shm"), ignored);
}

// Rounds negative times down, so tv_nsec stays between 0 and 999,999,999. For example, -1500 ms
// gives seconds -2 and tv_nsec 500,000,000. Access and modified times are set to the same value.
void set_times(const fs::path& file, int64_t epoch_ms) {
#ifndef _WIN32
    struct timespec when {};
    const int64_t seconds = epoch_ms >= 0 ? epoch_ms / 1000 : -((-epoch_ms + 999) / 1000);
    when.tv_sec = static_cast<time_t>(seconds);
    when.tv_nsec = static_cast<long>((epoch_ms - seconds * 1000) * 1000000);
    const struct timespec times[2] = {when, when};
    if (::utimensat(AT_FDCWD, file.c_str(), times, 0) != 0)
        throw fs::filesystem_error("cannot set the times of", file, std::error_code(errno, std::generic_category()));
#else
    const auto sys = std::chrono::system_clock::time_point(std::chrono::milliseconds(epoch_ms));
    // On Windows only the modified time is set, through a clock_cast to file_clock.
    fs::last_write_time(file, std::chrono::clock_cast<std::chrono::file_clock>(sys));
#endif
}

// A path is accepted only when it is non-empty, has no NUL, and resolves (with ".." and symlinks
// followed) to a file directly inside one of the three backup folders. A file in a subfolder of
// one of them, such as sub/a.db, has a different parent and is refused.
fs::path backup_path(const std::string& requested) {
    static const char* const OUTSIDE =
        "That file is not in one of Ledgerwick's backup folders. Add it as a backup file first, then "
        "choose it from the list.";
    if (requested.empty() || requested.find('\0') != std::string::npos) throw BadValue(OUTSIDE);
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(config::utf8_path(requested), ec);
    if (ec || !resolved.has_filename()) throw BadValue(OUTSIDE);
    const fs::path parent = resolved.parent_path();
    for (const fs::path& folder : {config::local_backup_dir(), config::backup_dir(), safety_dir()})
        if (is_our_folder(parent, folder)) return resolved;
    throw BadValue(OUTSIDE);
}

}  // namespace detail
}  // namespace backups
