// Restoring: the one action that replaces the books wholesale. It holds the books gate's
// whole-file pass, so no request is inside the books while the file is swapped. The live
// books are first kept as a safety copy; everything committed is put into the live file
// itself and every connection closed; the backup is copied beside the live file and renamed
// onto it in one step, only once complete. A failed swap leaves the books as they were, and
// a kill at any moment leaves either the old books or the restored ones whole (start-up
// removes an unfinished copy, see leftovers.cpp).
#include "config/config.h"
#include "db/db.h"
#include "db/gate.h"
#include "fy.h"
#include "services/backups/backups.h"
#include "services/backups/internal.h"
#include "support/log.h"

namespace backups {
namespace {

namespace fs = std::filesystem;
using detail::with_suffix;

const char* const NO_ROOM = "There is not enough free space on this computer to restore safely.";
const char* const INCOMPLETE = "The copy was not complete.";
const char* const IN_USE = "another program is using the books";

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

bool log_holds_pages(const fs::path& live) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(with_suffix(live, "-wal"), ec);
    return !ec && size > 0;
}

// Makes the live file alone the whole books: every committed page is moved out of the
// write-ahead log into it and every connection is closed, so that the log and the shared
// memory beside it can go (a stale log must never be applied to the restored file).
// Refuses, with the books untouched, when another program keeps the log in use.
void settle(const fs::path& live) {
    const json done = db::one("PRAGMA wal_checkpoint(TRUNCATE)");
    db::close_all();
    if (done.value("busy", 0) != 0 || log_holds_pages(live)) throw SwapFailed{IN_USE};
    detail::drop_side_files(live);
}

void swap_in(const fs::path& backup, const fs::path& live) {
    try {
        const uintmax_t size = fs::file_size(backup);
        if (fs::space(live.parent_path()).available < 2 * size) throw SwapFailed{NO_ROOM};
        if (!detail::install_books(backup, live)) throw SwapFailed{INCOMPLETE};
    } catch (const fs::filesystem_error& e) {
        throw SwapFailed{e.code().message()};
    }
}

// After a failed swap: the live books as they were, from the safety copy should the live
// file be missing or empty, or when `always`.
void put_back(const fs::path& live, const fs::path& safety, bool always) {
    std::error_code ec;
    fs::remove(with_suffix(live, ".restoring"), ec);
    const bool missing = !fs::exists(live, ec) || fs::file_size(live, ec) == 0 || ec;
    if (missing || always) {
        try {
            db::close_all();
            detail::drop_side_files(live);
            if (!detail::install_books(safety, live)) throw std::runtime_error(INCOMPLETE);
        } catch (const std::exception& e) {
            support::log().error("could not put the books back from {}: {}", config::path_text(safety), e.what());
        }
    }
    db::get();
}

[[noreturn]] void refuse(const std::string& reason) {
    throw BadValue("The restore could not be completed, and your books are as they were. (" + reason + ")");
}

// Opens the restored books and brings them up to today's schema.
void open_restored() {
    db::get();
    db::migrate();
    fy::forget_start_month();
}

}  // namespace

json restore(const std::string& path) {
    const fs::path source = detail::backup_path(path);
    const json seen = detail::inspect_file(source);
    const db::WholeFilePass whole;  // from here on no request is inside the books
    const auto held = detail::exclusive();
    const fs::path live = config::db_path();
    const fs::path safety = safety_copy_name(source);
    detail::snapshot(safety);

    try {
        settle(live);
        swap_in(source, live);
    } catch (const SwapFailed& e) {
        put_back(live, safety, false);
        refuse(e.reason);
    }
    try {
        open_restored();
    } catch (const std::exception& e) {
        support::log().error("the restored books from {} could not be opened: {}", config::path_text(source),
                             e.what());
        put_back(live, safety, true);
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
