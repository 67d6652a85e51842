// Pieces shared by the config/ files only.
#pragma once
#include <filesystem>

namespace config::detail {
// docs_root from a folders.json file (trimmed); empty when missing, blank or damaged.
std::filesystem::path read_docs_root_file(const std::filesystem::path& file);
}  // namespace config::detail
