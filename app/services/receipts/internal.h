// Helpers shared by the receipts service's own files (filing, inboxes, review); not for
// use outside services/receipts. Stateless; safe from any thread.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "support/json.h"

namespace receipts::detail {

namespace fs = std::filesystem;

// The lower-cased extension of a file name, with its dot ("" when it has none). Only the
// last piece of the name counts: folder parts are ignored.
std::string extension_of(const std::string& name);
// The media type for an accepted extension, or nullopt when the type is not accepted.
std::optional<std::string> accepted_type(const std::string& extension);
// A name an inbox scan skips by its look: beginning "." or "~$".
bool hidden_name(const std::string& name);
// The whole file, or nullopt when it cannot be read.
std::optional<std::string> read_file(const fs::path& path);
// The receipt with this SHA-256, or null.
json by_hash(const std::string& sha256);
// Moves a file, across devices too (copy then delete); throws std::runtime_error.
void move_file(const fs::path& from, const fs::path& to);

}  // namespace receipts::detail
