// Carrying a file's access and modification times over to another file, so that a copy
// (a backup of the books, the previous key file) keeps the times of what it copies.
#pragma once
#include <filesystem>
#include <system_error>

// Sets `to`'s access and modification times to `from`'s; the error says why it could not.
std::error_code copy_file_times(const std::filesystem::path& from, const std::filesystem::path& to);
