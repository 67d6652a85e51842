// What a crash leaves of backing up and restoring, tidied at start-up: unfinished
// snapshots, copies and workbooks (written under ".partial" names, with SQLite's journal
// files beside them), and an unfinished restore copy beside the live books. Only names this
// program makes are matched, and only in its own folders, so nothing of the person's is
// ever touched.
#include <regex>
#include <vector>

#include "config/config.h"
#include "services/backups/backups.h"
#include "services/backups/internal.h"
#include "support/log.h"

namespace backups {
namespace {

namespace fs = std::filesystem;

// A stamp as the backups use it: to the minute or to the second, with an optional counter.
const char* const STAMP = R"(\d{4}-\d\d-\d\d-\d{4}(\d\d)?(-\d+)?)";

struct Leftovers {
    fs::path folder;
    std::regex names;
};

std::vector<Leftovers> leftover_places() {
    const std::string stamp = STAMP;
    return {
        {config::local_backup_dir(), std::regex("ledgerwick-(copied-in-)?" + stamp + R"(\.db\.partial(-journal|-wal|-shm)?)")},
        {config::backup_dir(), std::regex("ledgerwick-" + stamp + R"(\.(db|xlsx)\.partial)")},
        {detail::safety_dir(), std::regex("replaced-" + stamp + R"(\.db\.partial(-journal|-wal|-shm)?)")},
    };
}

bool is_plain_file(const fs::directory_entry& entry) {
    std::error_code ec;
    return entry.symlink_status(ec).type() == fs::file_type::regular && !ec;
}

// Removes the files in `place` whose whole name matches; adds each to `removed`.
void remove_matching(const Leftovers& place, json& removed) {
    std::error_code ec;
    std::vector<fs::path> found;
    for (fs::directory_iterator it(place.folder, ec), end; !ec && it != end; it.increment(ec))
        if (is_plain_file(*it) && std::regex_match(config::path_text(it->path().filename()), place.names))
            found.push_back(it->path());
    for (const auto& file : found) {
        std::error_code bad;
        if (fs::remove(file, bad) && !bad) removed.push_back(config::path_text(file));
    }
}

// The newest safety copy, by modification time; empty when there is none.
fs::path newest_safety_copy() {
    fs::path best;
    fs::file_time_type best_time{};
    std::error_code ec;
    for (fs::directory_iterator it(detail::safety_dir(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = config::path_text(it->path().filename());
        if (!is_plain_file(*it) || !name.starts_with("replaced-") || !name.ends_with(".db")) continue;
        std::error_code bad;
        const auto modified = fs::last_write_time(it->path(), bad);
        if (!bad && (best.empty() || modified > best_time)) {
            best = it->path();
            best_time = modified;
        }
    }
    return best;
}

// A restore copy beside the live books means a restore was cut short. The copy is never
// used, complete or not: the live file is still the books that were there before, unless
// it is missing or empty, when the restore's safety copy (the newest) takes its place.
json finish_interrupted_restore(json& removed) {
    const fs::path live = config::db_path();
    const fs::path restoring = detail::with_suffix(live, ".restoring");
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(restoring, ec)) || ec) return nullptr;
    if (fs::remove(restoring, ec) && !ec) removed.push_back(config::path_text(restoring));
    const bool whole = fs::exists(live, ec) && fs::file_size(live, ec) > 0 && !ec;
    if (whole) return nullptr;
    const fs::path safety = newest_safety_copy();
    if (safety.empty()) return nullptr;
    detail::drop_side_files(live);
    if (!detail::install_books(safety, live)) throw std::runtime_error("the safety copy could not be copied in full");
    support::log().warn("A restore was cut short and the books were missing; they were put back from {}",
                        config::path_text(safety));
    return config::path_text(safety);
}

}  // namespace

json clean_up_after_crash() {
    json removed = json::array();
    const json put_back_from = finish_interrupted_restore(removed);
    for (const auto& place : leftover_places()) remove_matching(place, removed);
    for (const auto& file : removed)
        support::log().info("Removed {}, left unfinished when Ledgerwick last stopped", file.get<std::string>());
    return {{"removed", removed}, {"put_back_from", put_back_from}};
}

}  // namespace backups
