// The local problem log (DATA_DIR/problems.log): unexpected failures are appended,
// scrubbed of anything that identifies the person, and trimmed when it grows large.
// Nothing here sends anything anywhere. Safe from any thread (appends are locked).
#pragma once
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"

namespace support {

inline constexpr size_t PROBLEM_LOG_MAX_BYTES = 512000;
inline constexpr size_t PROBLEM_LOG_KEEP_CHARS = 256000;

std::filesystem::path problem_log_path();

// Appends a record for the failure at `where` ("startup", "GET /api/x"); returns the
// log's path, or "" when it could not be written. Never throws.
std::string record(const std::exception& failure, std::string_view where);
// The same for a failure already written out as text (type, message, trace).
std::string record_text(std::string_view trace, std::string_view where);

// {path, count, entries (newest first, at most `limit`)}.
json problems(int limit);
void clear_problems();

// Removes home folders, user names, query strings, file names, keys, e-mail addresses,
// long hex runs and secret-looking values from a text.
std::string scrub(std::string_view text);
// scrub() with the home folders and user names given rather than read from the
// environment (scrub() passes HOME and USERPROFILE, and USERNAME, USER and the home
// folders' own names). User names of 2 characters or fewer are left alone.
std::string scrub_with(std::string_view text, const std::vector<std::string>& homes,
                       const std::vector<std::string>& user_names);

// "Type: message" for a failure, with the type name demangled and unqualified.
std::string type_name(const std::exception& failure);
std::string describe_failure(const std::exception& failure);

}  // namespace support
