// The .env file reader. Lines NAME=VALUE; blank lines and lines
// starting with "#" are ignored; an optional "export " prefix and a pair of single or
// double quotes around a value are accepted and removed.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace config {

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// The NAME=VALUE pairs of a .env text, in file order (a later duplicate wins when loaded).
EnvPairs parse_dotenv(std::string_view text);

// The pairs of the file at `path`; an empty list when it is missing or unreadable.
EnvPairs read_dotenv(const std::filesystem::path& path);

// Puts the file's pairs into the process environment. With `replace` false a variable
// that is already set keeps its value. A missing file is no failure.
void load_dotenv(const std::filesystem::path& path, bool replace);

// The process environment: a variable's value ("" when unset), and setting/removing one.
std::string env(const char* name);
bool env_set(const char* name);  // set and not empty
void set_env(const std::string& name, const std::string& value, bool replace = true);
void unset_env(const std::string& name);

}  // namespace config
