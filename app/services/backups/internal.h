// Internal to services/backups/: for its own files (and their unit tests) only.
// Pieces shared by the backup files of this folder and nobody else: names and stamps,
// snapshots, pruning, copying with times, the backup folders and the read-only inspection.
// Exports backups::detail::*. Work on the calling thread's connection and files only.
#pragma once
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "support/json.h"

namespace backups::detail {

namespace fs = std::filesystem;

inline constexpr size_t KEEP_LOCAL = 10;
inline constexpr size_t KEEP_DOCS = 30;
inline constexpr size_t KEEP_SAFETY = 5;

// Held by backing up and restoring, so that two never interleave on the same files.
std::unique_lock<std::mutex> exclusive();

// DATA_DIR/before-restore, where a restore keeps the books it replaced.
fs::path safety_dir();
// Local time as YYYY-MM-DD-HHMM, or YYYY-MM-DD-HHMMSS with seconds.
std::string stamp(bool seconds);
// A file's modification time as local YYYY-MM-DDTHH:MM:SS ("" when it cannot be read).
std::string made_at(const fs::path& file);
// "{base}{ext}" for the first try, then "{base}-2{ext}", "{base}-3{ext}" and so on.
std::string numbered(std::string_view base, int n, std::string_view ext);
// `path` with `suffix` appended to its file name.
fs::path with_suffix(const fs::path& path, std::string_view suffix);

// A consistent copy of the live books at `target` (via a ".partial" name), in
// rollback-journal mode. Throws SnapshotFailed.
void snapshot(const fs::path& target);
// Deletes all but the `keep` newest files named prefix*ext (copied-in files never);
// returns how many were deleted.
int prune(const fs::path& folder, std::string_view prefix, std::string_view ext, size_t keep);
// Copies a file and its access and modification times; throws fs::filesystem_error.
void copy_with_times(const fs::path& from, const fs::path& to);
// Puts a copy of `from` (with its times) in place of the live books at `live`: written in
// full under the name `live`.restoring, flushed to disk, then renamed onto `live` in one
// step, so that `live` is never half-written. Every connection must be closed. Returns
// false, with the unfinished copy removed, when the copy's size differs from the
// original's; throws fs::filesystem_error.
bool install_books(const fs::path& from, const fs::path& live);
// Deletes the write-ahead log and shared-memory files beside `live` (errors ignored).
void drop_side_files(const fs::path& live);
// Sets a file's access and modification times to a moment in ms since 1970.
void set_times(const fs::path& file, int64_t epoch_ms);

// The requested file, resolved, when it sits directly in one of the backup folders;
// otherwise throws BadValue.
fs::path backup_path(const std::string& requested);
// The inspection of a file anywhere (see backups::inspect); throws BadValue.
json inspect_file(const fs::path& file);

}  // namespace backups::detail
