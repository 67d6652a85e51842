// The person's folders: home, the per-user data folder, the Documents folder (the
// registry's answer on Windows), the default documents folder and folders.json.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "config/config.h"
#include "support/text.h"
#include "config/dotenv.h"
#include "config/internal.h"
#include "support/json.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace config {

namespace {

using text::trim;

#ifdef _WIN32
std::string wide_to_utf8(const std::wstring& w) {
    if (w.empty()) return {};
    // Two passes: the first measures the UTF-8 length, the second converts into a buffer of
    // exactly that size.
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

// The "Personal" value under User Shell Folders, environment variables expanded; empty
// when the key or value is missing, anything fails, or its containing folder is gone.
fs::path registry_documents() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER,
                      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                      0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    DWORD type = 0, size = 0;
    LONG rc = RegQueryValueExW(key, L"Personal", nullptr, &type, nullptr, &size);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0) {
        RegCloseKey(key);
        return {};
    }
    // The size is in bytes. The extra wchar_t guarantees a terminating NUL even when the stored
    // value has none.
    std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>(raw.size() * sizeof(wchar_t));
    rc = RegQueryValueExW(key, L"Personal", nullptr, &type, reinterpret_cast<LPBYTE>(raw.data()),
                          &got);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return {};
    // Cut at the first NUL, which drops the terminator and any padding.
    raw.resize(wcsnlen(raw.c_str(), raw.size()));
    if (raw.empty()) return {};

    // The size returned includes the terminating NUL.
    DWORD need = ExpandEnvironmentStringsW(raw.c_str(), nullptr, 0);
    if (need == 0) return {};
    std::wstring expanded(need, L'\0');
    DWORD written = ExpandEnvironmentStringsW(raw.c_str(), expanded.data(), need);
    // A count larger than the buffer means the expansion did not fit.
    if (written == 0 || written > need) return {};
    expanded.resize(wcsnlen(expanded.c_str(), expanded.size()));
    if (expanded.empty()) return {};

    fs::path documents(expanded);
    std::error_code ec;
    fs::path parent = documents.parent_path();
    // Only the parent folder must exist; the Documents folder itself may still be missing.
    if (parent.empty() || !fs::is_directory(parent, ec) || ec) return {};
    return documents;
}
#endif

}  // namespace

fs::path utf8_path(std::string_view text) {
    // Going through std::u8string makes the bytes read as UTF-8 whatever the current locale is.
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string path_text(const fs::path& path) {
    std::u8string u = path.u8string();
    return std::string(u.begin(), u.end());
}

fs::path home_dir() {
#ifdef _WIN32
    // Tried in order: USERPROFILE, then HOMEDRIVE plus HOMEPATH, then HOME. The result can be
    // empty when none of them is set.
    if (env_set("USERPROFILE")) return utf8_path(env("USERPROFILE"));
    if (env_set("HOMEDRIVE") && env_set("HOMEPATH"))
        return utf8_path(env("HOMEDRIVE") + env("HOMEPATH"));
    return utf8_path(env("HOME"));
#else
    if (env_set("HOME")) return utf8_path(env("HOME"));
    // Without HOME, the password database entry for the current user is used. If neither is
    // available the result is empty.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return fs::path(pw->pw_dir);
    return {};
#endif
}

fs::path expand_home(const std::string& text) {
    // Only "~" on its own or followed by a slash or backslash is expanded. "~bob/x" is kept
    // literally.
    if (!text.empty() && text[0] == '~' &&
        (text.size() == 1 || text[1] == '/' || text[1] == '\\')) {
        std::string rest = text.substr(1);
        while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.erase(0, 1);
        return rest.empty() ? home_dir() : home_dir() / utf8_path(rest);
    }
    return utf8_path(text);
}

fs::path user_data_folder() {
#ifdef _WIN32
    if (env_set("APPDATA")) return utf8_path(env("APPDATA"));
    return home_dir() / "AppData" / "Roaming";
#elif defined(__APPLE__)
    return home_dir() / "Library" / "Application Support";
#else
    if (env_set("XDG_DATA_HOME")) return utf8_path(env("XDG_DATA_HOME"));
    return home_dir() / ".local" / "share";
#endif
}

fs::path documents_folder() {
#ifdef _WIN32
    // Any exception from the registry lookup is swallowed, and home/Documents is used instead.
    try {
        fs::path documents = registry_documents();
        if (!documents.empty()) return documents;
    } catch (...) {
    }
#endif
    return home_dir() / "Documents";
}

fs::path default_docs_root() {
    fs::path documents = documents_folder();
    fs::path current = documents / DOCS_FOLDER_NAME;
    std::error_code ec;
    // The current folder name wins whenever something of that name exists. The older folder is
    // chosen only if it holds a Receipts or Backups folder; otherwise the current name is returned
    // even though it does not exist yet.
    if (fs::exists(current, ec)) return current;
    fs::path older = documents / OLD_DOCS_FOLDER_NAME;
    std::error_code e1, e2;
    if (fs::is_directory(older / "Receipts", e1) || fs::is_directory(older / "Backups", e2))
        return older;
    return current;
}

fs::path detail::read_docs_root_file(const fs::path& file) {
    try {
        std::ifstream in(file, std::ios::binary);
        if (!in) return {};
        std::ostringstream buf;
        buf << in.rdbuf();
        // With exceptions turned off, bad JSON yields a value that is not an object, so it gives
        // the empty path below.
        json doc = json::parse(buf.str(), nullptr, /*allow_exceptions=*/false);
        if (!doc.is_object()) return {};
        auto it = doc.find("docs_root");
        if (it == doc.end() || !it->is_string()) return {};
        // Example: a docs_root of "  D:\\Books " becomes "D:\\Books". A value of all spaces counts
        // as no choice.
        std::string chosen = trim(it->get<std::string>());
        if (chosen.empty()) return {};
        return utf8_path(chosen);
    } catch (...) {
        return {};
    }
}

fs::path saved_docs_root() { return detail::read_docs_root_file(folders_file()); }

void save_docs_root(const fs::path& path) {
    fs::path dir = state_dir();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec)
        throw std::runtime_error("Ledgerwick could not create its settings folder " +
                                 path_text(dir) + " (" + ec.message() + ").");
    json doc = json::object();
    doc["docs_root"] = path_text(path);
    // Invalid UTF-8 in the path is replaced rather than making dump throw.
    std::string text = doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";

    fs::path target = folders_file();
    fs::path temp = target;
    // The text is written to a ".tmp" file first and then renamed over folders.json, so a failed
    // write leaves the previous file in place.
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out)
            throw std::runtime_error("Ledgerwick could not save the documents folder choice in " +
                                     path_text(target) + ".");
    }
    fs::rename(temp, target, ec);
    if (ec) {
        // The temporary file is removed on failure; any error from the removal itself is ignored.
        fs::remove(temp, ec);
        throw std::runtime_error("Ledgerwick could not save the documents folder choice in " +
                                 path_text(target) + ".");
    }
}

}  // namespace config
