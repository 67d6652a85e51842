// Restoring: the one action that replaces the books wholesale. The live books are first
// kept as a safety copy; the backup is copied beside the live file and renamed onto it in
// one step; a failed swap leaves the books as they were.
#include "config/config.h"
#include "db/db.h"
#include "fy.h"
#include "services/backups.h"
#include "services/backups_internal.h"
#include "support/log.h"

namespace backups {
namespace {

namespace fs = std::filesystem;
using detail::with_suffix;

const char* const NO_ROOM = "There is not enough free space on this computer to restore safely.";
const char* const INCOMPLETE = "The copy was not complete.";

// Why the swap failed, in the words shown to the person.
struct SwapFailed {
    std::string reason;
};

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec) && !ec;
}

fs::path safety_copy_name(const fs::path& restoring_from) {
    const std::string base = "replaced-" + detail::stamp(true);
    for (int n = 1;; ++n) {
        const fs::path name = detail::safety_dir() / detail::numbered(base, n, ".db");
        std::error_code ec;
        if (!fs::exists(name, ec) && !same_file(name, restoring_from)) return name;
    }
}

// Deletes the live file's write-ahead log and shared-memory files. Returns true when a
// log that still held pages was among them (the live file alone is then out of date).
bool drop_side_files(const fs::path& live) {
    std::error_code ec;
    const fs::path wal = with_suffix(live, "-wal");
    const bool held_pages = fs::exists(wal, ec) && fs::file_size(wal, ec) > 0 && !ec;
    fs::remove(wal, ec);
    fs::remove(with_suffix(live, "-shm"), ec);
    return held_pages;
}

void swap_in(const fs::path& backup, const fs::path& live) {
    try {
        const uintmax_t size = fs::file_size(backup);
        if (fs::space(live.parent_path()).available < 2 * size) throw SwapFailed{NO_ROOM};
        const fs::path restoring = with_suffix(live, ".restoring");
        detail::copy_with_times(backup, restoring);
        if (fs::file_size(restoring) != size) throw SwapFailed{INCOMPLETE};
        fs::rename(restoring, live);
    } catch (const fs::filesystem_error& e) {
        throw SwapFailed{e.code().message()};
    }
}

// After a failed swap: the live books as they were, from the safety copy when needed.
void put_back(const fs::path& live, const fs::path& safety, bool live_out_of_date) {
    std::error_code ec;
    fs::remove(with_suffix(live, ".restoring"), ec);
    const bool missing = !fs::exists(live, ec) || fs::file_size(live, ec) == 0 || ec;
    if (!missing && !live_out_of_date) return;
    try {
        db::close_all();
        drop_side_files(live);
        detail::copy_with_times(safety, live);
    } catch (const std::exception& e) {
        support::log().error("could not put the books back from {}: {}", config::path_text(safety), e.what());
    }
}

[[noreturn]] void refuse(const std::string& reason) {
    throw BadValue("The restore could not be completed, and your books are as they were. (" + reason + ")");
}

// Opens the restored books and brings them up to today's schema.
void open_restored(const fs::path& live) {
    // A request on another thread may have opened the old file between the first
    // close and the rename; close again so that no connection is left on it.
    db::close_all();
    drop_side_files(live);
    db::get();
    db::migrate();
    fy::forget_start_month();
}

}  // namespace

json restore(const std::string& path) {
    const auto held = detail::exclusive();
    const fs::path source = detail::backup_path(path);
    const json seen = detail::inspect_file(source);
    const fs::path live = config::db_path();
    const fs::path safety = safety_copy_name(source);
    detail::snapshot(safety);

    db::close_all();
    const bool live_out_of_date = drop_side_files(live);
    try {
        swap_in(source, live);
        open_restored(live);
    } catch (const SwapFailed& e) {
        put_back(live, safety, live_out_of_date);
        db::get();
        refuse(e.reason);
    } catch (const std::exception& e) {
        support::log().error("the restored books from {} could not be opened: {}", config::path_text(source),
                             e.what());
        put_back(live, safety, true);
        db::get();
        refuse(e.what());
    }

    detail::prune(detail::safety_dir(), "replaced-", ".db", detail::KEEP_SAFETY);
    const std::string from = config::path_text(source.filename());
    db::audit("backup", std::nullopt, "restored",
              {{"from", from}, {"transactions", seen["transactions"]}, {"replaced_copy", config::path_text(safety)}});
    db::commit();
    return {{"restored_from", from},
            {"transactions", seen["transactions"]},
            {"earliest", seen["earliest"]},
            {"latest", seen["latest"]},
            {"replaced_copy", config::path_text(safety)}};
}

}  // namespace backups
