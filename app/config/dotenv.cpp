// The .env reader and the small process-environment helpers.
#include "config/dotenv.h"
#include "support/text.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace config {

namespace {

using text::trim_view;

}  // namespace

EnvPairs parse_dotenv(std::string_view text) {
    EnvPairs out;
    // A leading UTF-8 byte order mark is skipped, so the first name is not prefixed with it.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // UTF-8 byte order mark
    size_t pos = 0;
    // The `<=` lets a final line without a trailing newline be handled. After the last line pos
    // becomes size+1, which ends the loop. Example: "A=1\nB=2" gives two lines, while "A=1\n"
    // gives "A=1" and then an empty line that is skipped.
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        std::string_view line =
            text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;

        line = trim_view(line);
        if (line.empty() || line.front() == '#') continue;
        // "export" must be followed by a space or a tab, so a name such as "exported=1" is kept as
        // a name.
        if (line.substr(0, 7) == "export " || line.substr(0, 7) == "export\t")
            line = trim_view(line.substr(7));
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view name = trim_view(line.substr(0, eq));
        std::string_view value = trim_view(line.substr(eq + 1));
        // A name containing spaces or tabs is skipped: "MY VAR=1" adds nothing.
        if (name.empty() || name.find_first_of(" \t") != std::string_view::npos) continue;
        // Quotes are removed only as a matching pair. `"abc'` stays as is, no escapes are
        // processed, and text inside the quotes is not trimmed again.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        out.emplace_back(std::string(name), std::string(value));
    }
    return out;
}

EnvPairs read_dotenv(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream buf;
    buf << in.rdbuf();
    // A read error mid-file gives an empty list rather than part of the file.
    if (in.bad()) return {};
    return parse_dotenv(buf.str());
}

void load_dotenv(const std::filesystem::path& path, bool replace) {
    for (const auto& [name, value] : read_dotenv(path)) set_env(name, value, replace);
}

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

bool env_set(const char* name) {
    const char* v = std::getenv(name);
    // A variable set to "" counts as not set.
    return v && *v;
}

void set_env(const std::string& name, const std::string& value, bool replace) {
#ifdef _WIN32
    // _putenv_s has no keep-existing flag, so that check is made here by hand.
    if (!replace && std::getenv(name.c_str())) return;
    _putenv_s(name.c_str(), value.c_str());
#else
    ::setenv(name.c_str(), value.c_str(), replace ? 1 : 0);
#endif
}

void unset_env(const std::string& name) {
#ifdef _WIN32
    // On Windows, setting a variable to "" with _putenv_s removes it.
    _putenv_s(name.c_str(), "");
#else
    ::unsetenv(name.c_str());
#endif
}

}  // namespace config
