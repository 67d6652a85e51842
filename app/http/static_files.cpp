// The static front end: files from the web folder, never anything outside it, with
// ETags so that the browser's revalidation costs a 304.
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/config.h"
#include "http/replies.h"
#include "support/text.h"

namespace http {
namespace {

namespace fs = std::filesystem;

// Looks the file's extension up after lowercasing it, so "LOGO.PNG" gets image/png. A file with no
// extension, or one not in the table, is sent as application/octet-stream.
const char* media_type(const fs::path& file) {
    static const std::pair<const char*, const char*> types[] = {
        {".html", "text/html; charset=utf-8"},  {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},          {".svg", "image/svg+xml"},
        {".png", "image/png"},                  {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},                {".gif", "image/gif"},
        {".webp", "image/webp"},                {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},               {".txt", "text/plain; charset=utf-8"},
        {".webmanifest", "application/manifest+json"}};
    const std::string ext = text::lower(file.extension().string());
    for (const auto& [e, type] : types)
        if (ext == e) return type;
    return "application/octet-stream";
}

// The file inside the web folder that a request path names, or empty when the path
// would lead outside it or names nothing.
fs::path resolve(const std::string& request_path) {
    // Any request path holding a NUL byte or a backslash is refused before the file system is
    // touched.
    if (request_path.find('\0') != std::string::npos || request_path.find('\\') != std::string::npos)
        return {};
    std::error_code ec;
    const fs::path web = fs::canonical(config::web_dir(), ec);
    if (ec) return {};
    // relative_path drops the leading root, so "/app.js" is joined under the web folder as
    // "app.js". Any ".." component refuses the whole path.
    fs::path relative = fs::path(request_path).relative_path();
    for (const auto& part : relative)
        if (part == "..") return {};
    fs::path target = fs::weakly_canonical(web / relative, ec);
    if (ec) return {};
    // A folder is served through its index.html, so "/" resolves to index.html in the web folder.
    if (fs::is_directory(target, ec)) target /= "index.html";
    // weakly_canonical has already resolved links and dots. A target whose path relative to the
    // web folder is empty or starts with ".." lies outside it and is refused.
    const auto rel = target.lexically_relative(web);
    if (rel.empty() || *rel.begin() == "..") return {};
    if (!fs::is_regular_file(target, ec)) return {};
    return target;
}

// The tag changes whenever the size or the write time changes. A 1000-byte file gives a quoted tag
// such as "3e8-…", in hex.
std::string etag_of(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    const auto stamp = fs::last_write_time(file, ec).time_since_epoch().count();
    std::ostringstream out;
    out << '"' << std::hex << size << '-' << stamp << '"';
    return out.str();
}

}  // namespace

void serve_static(const httplib::Request& req, httplib::Response& res, const std::string& path) {
    const fs::path file = resolve(path);
    if (file.empty()) {
        write_json(res, 404, {{"detail", "Not Found"}});
        return;
    }
    const std::string etag = etag_of(file);
    res.set_header("ETag", etag);
    // The browser's tag must match exactly. The 304 keeps the ETag header but sends no body.
    if (req.get_header_value("If-None-Match") == etag) {
        res.status = 304;
        return;
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    res.status = 200;
    res.set_content(content.str(), media_type(file));
}

}  // namespace http
