// Backing up (local snapshot, documents-folder copy and workbook mirror), the backup
// status and the list of files that can be restored.
#include "services/backups/backups.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "config/config.h"
#include "db/db.h"
#include "services/backups/internal.h"
#include "support/log.h"

namespace backups {
namespace {

namespace fs = std::filesystem;
using detail::with_suffix;

struct Listed {
    std::string name;
    fs::path path;
    uintmax_t size = 0;
    std::string made_at;
};

// Regular files directly in `folder` whose names start with `prefix` and end with `ext`,
// in name order; a folder that cannot be read gives none.
std::vector<Listed> files_in(const fs::path& folder, std::string_view prefix, std::string_view ext) {
    std::vector<Listed> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code bad;
        if (!it->is_regular_file(bad) || bad) continue;
        std::string name = config::path_text(it->path().filename());
        if (!name.starts_with(prefix) || !name.ends_with(ext)) continue;
        const uintmax_t size = it->file_size(bad);
        out.push_back({std::move(name), it->path(), bad ? 0 : size, detail::made_at(it->path())});
    }
    std::sort(out.begin(), out.end(), [](const Listed& a, const Listed& b) { return a.name < b.name; });
    return out;
}

// Copies the local snapshot to the documents backups folder, writes the mirror beside it
// and prunes there. Returns the number of files pruned; failures become warnings.
int copy_to_docs(const fs::path& local, const std::string& stamp, json& result) {
    if (!available()) {
        result["warnings"].push_back("The documents folder is not available at " +
                                     config::path_text(config::docs_root()) +
                                     ", so only a local backup was written.");
        return 0;
    }
    const fs::path folder = config::backup_dir();
    const fs::path target = folder / local.filename();
    const fs::path partial = with_suffix(target, ".partial");
    try {
        fs::create_directories(folder);
        detail::copy_with_times(local, partial);
        fs::rename(partial, target);
        result["docs"] = config::path_text(target);
        const fs::path mirror = folder / ("ledgerwick-" + stamp + ".xlsx");
        write_xlsx_mirror(mirror);
        result["xlsx"] = config::path_text(mirror);
    } catch (const fs::filesystem_error& e) {
        result["warnings"].push_back("Could not write to Drive: " + e.code().message());
    } catch (const std::exception& e) {
        result["warnings"].push_back(std::string("Could not write to Drive: ") + e.what());
    }
    std::error_code ignored;
    fs::remove(partial, ignored);
    return detail::prune(folder, "ledgerwick-", ".db", detail::KEEP_DOCS) +
           detail::prune(folder, "ledgerwick-", ".xlsx", detail::KEEP_DOCS);
}

// A backup of this stamp is already in either backups folder.
bool stamp_taken(const std::string& stamp) {
    const std::string name = "ledgerwick-" + stamp;
    std::error_code ec;
    for (const fs::path& file : {config::local_backup_dir() / (name + ".db"), config::backup_dir() / (name + ".db"),
                                 config::backup_dir() / (name + ".xlsx")})
        if (fs::exists(fs::symlink_status(file, ec))) return true;
    return false;
}

// The stamp for a new backup, never one an earlier backup's files carry: the minute, or
// when this minute already has a backup, the second. Within one second the next second is
// waited for, so that names keep sorting in the order the backups were made; a counter is
// the last resort (the same second twice, as when clocks go back an hour).
std::string free_stamp() {
    const std::string minute = detail::stamp(false);
    if (!stamp_taken(minute)) return minute;
    std::string second;
    for (int tries = 0; tries < 4; ++tries) {
        if (tries > 0) std::this_thread::sleep_for(std::chrono::milliseconds(350));
        second = detail::stamp(true);
        if (!stamp_taken(second)) return second;
    }
    for (int n = 2;; ++n)
        if (const std::string counted = detail::numbered(second, n, ""); !stamp_taken(counted)) return counted;
}

json latest(const std::vector<Listed>& files) {
    return files.empty() ? json(nullptr) : json(files.back().name);
}

// The books' size as a backup would copy them: every page, whether it is still in the
// write-ahead log or already in the main file (the file alone lags until a checkpoint).
uintmax_t books_bytes() {
    std::error_code ec;
    if (!fs::exists(config::db_path(), ec) || ec) return 0;
    const auto pages = db::scalar("PRAGMA page_count", {}, 0).get<int64_t>();
    const auto page_size = db::scalar("PRAGMA page_size", {}, 0).get<int64_t>();
    return static_cast<uintmax_t>(std::max<int64_t>(pages, 0)) * static_cast<uintmax_t>(std::max<int64_t>(page_size, 0));
}

}  // namespace

bool available() { return config::docs_available(); }

json run(bool to_docs) {
    const auto held = detail::exclusive();
    const std::string stamp = free_stamp();
    json result = {{"stamp", stamp}, {"local", nullptr}, {"docs", nullptr},
                   {"xlsx", nullptr}, {"pruned", 0},     {"warnings", json::array()}};
    const fs::path local = config::local_backup_dir() / ("ledgerwick-" + stamp + ".db");
    detail::snapshot(local);
    result["local"] = config::path_text(local);
    int pruned = detail::prune(config::local_backup_dir(), "ledgerwick-", ".db", detail::KEEP_LOCAL);
    if (to_docs) pruned += copy_to_docs(local, stamp, result);
    result["pruned"] = pruned;
    for (const auto& warning : result["warnings"]) support::log().warn("{}", warning.get<std::string>());

    db::set_setting("last_backup_at", db::now_iso());
    db::audit("backup", std::nullopt, "run", result);
    db::commit();
    return result;
}

json status() {
    const auto local = files_in(config::local_backup_dir(), "ledgerwick-", ".db");
    const bool docs_ok = available();
    const auto docs = docs_ok ? files_in(config::backup_dir(), "ledgerwick-", ".db") : std::vector<Listed>{};
    const uintmax_t bytes = books_bytes();
    return {{"last_backup_at", db::setting("last_backup_at")},
            {"local_count", local.size()},
            {"docs_count", docs.size()},
            {"local_latest", latest(local)},
            {"docs_latest", latest(docs)},
            {"docs_available", docs_ok},
            {"backup_dir", config::path_text(config::backup_dir())},
            {"database_size_kb", (bytes + 512) / 1024}};
}

json restorable() {
    struct Entry {
        Listed file;
        const char* where;
    };
    std::vector<Entry> entries;
    std::vector<std::string> local_names;
    for (auto& f : files_in(config::local_backup_dir(), "", ".db")) {
        local_names.push_back(f.name);
        entries.push_back({std::move(f), "this computer"});
    }
    for (auto& f : files_in(config::backup_dir(), "", ".db"))
        if (!std::binary_search(local_names.begin(), local_names.end(), f.name))
            entries.push_back({std::move(f), "your documents folder"});
    for (auto& f : files_in(detail::safety_dir(), "replaced-", ".db"))
        entries.push_back({std::move(f), "kept before your last restore"});

    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.file.made_at != b.file.made_at ? a.file.made_at > b.file.made_at : a.file.name > b.file.name;
    });
    json out = json::array();
    for (const auto& e : entries)
        out.push_back({{"name", e.file.name},
                       {"path", config::path_text(e.file.path)},
                       {"where", e.where},
                       {"size_bytes", e.file.size},
                       {"made_at", e.file.made_at}});
    return out;
}

}  // namespace backups
