// Backups of the books: consistent snapshots with SQLite's online backup API, copies to the
// documents folder with a workbook mirror, the restorable list, inspecting a backup read-only,
// taking in a backup file from elsewhere, and restoring one (after a safety copy).
// Works on the calling thread's connection; backing up and restoring take one process-wide
// lock in turn, and restore closes every thread's connection.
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
// Replaces the live books with a backup, after a safety copy.
// {restored_from, transactions, earliest, latest, replaced_copy}; throws BadValue.
json restore(const std::string& path);
// Writes the readable workbook of every live entry to `target` (via a ".partial" name).
void write_xlsx_mirror(const std::filesystem::path& target);
// Every file that can be restored, newest first.
json restorable();
// Takes in an uploaded backup; {path, name, from, transactions}; throws BadValue.
json add_file(const std::string& original_name, const std::string& bytes,
              std::optional<int64_t> modified_ms);

}  // namespace backups
