// Public header of services/backups/, included by the routers, the HTTP server (start-up clean-up), the bulk entry changes and the benchmarks.
// Backups of the books: consistent snapshots with SQLite's online backup API, copies to the
// documents folder with a workbook mirror, the restorable list, inspecting a backup read-only,
// taking in a backup file from elsewhere, and restoring one (after a safety copy).
// Also tidies, at start-up, what a crash left of this work. Works on the calling thread's
// connection; backing up and restoring take one process-wide lock in turn, and restore
// holds the books gate's whole-file pass (db/gate.h) while it swaps the file.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "support/errors.h"
#include "support/json.h"

namespace backups {

// The local snapshot could not be written; answered with 507.
struct SnapshotFailed : BackupFailed {
    std::string reason;  // the system's error text
    explicit SnapshotFailed(const std::string& why);
};

// Takes a snapshot into the local backups folder and, when `to_docs`, copies it with a
// workbook mirror to the documents backups folder. Returns
// {stamp, local, docs, xlsx, pruned, warnings}. Throws SnapshotFailed.
json run(bool to_docs);
// {last_backup_at, local_count, docs_count, local_latest, docs_latest, docs_available,
//  backup_dir, database_size_kb}
json status();
// The documents folder can take backups.
bool available();
// Reads a backup without changing it; throws BadValue with the refusal sentence.
json inspect(const std::string& path);
// Replaces the live books with a backup, after a safety copy. A calling thread that holds
// a shared pass of the books gate gets it back once the file is swapped.
// {restored_from, transactions, earliest, latest, replaced_copy}; throws BadValue.
json restore(const std::string& path);
// Writes the readable workbook of every live entry to `target` (via a ".partial" name).
void write_xlsx_mirror(const std::filesystem::path& target);
// Every file that can be restored, newest first.
json restorable();
// Takes in an uploaded backup; {path, name, from, transactions}; throws BadValue.
json add_file(const std::string& original_name, const std::string& bytes,
              std::optional<int64_t> modified_ms);

// Run at start-up before any connection is opened: removes the unfinished files a crash
// left behind (only the names this program gives them, only in its own folders) and makes
// sure an interrupted restore left whole books: an unfinished copy is never used, and books
// lost on the way are put back from the newest safety copy.
// {removed: [paths], put_back_from: path or null}.
json clean_up_after_crash();

}  // namespace backups
