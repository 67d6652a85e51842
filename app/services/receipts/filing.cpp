// Filing a document: the type, emptiness and size checks, the duplicate check by the
// SHA-256 of the contents, and the copy kept in the staging folder under its short hash.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "config/config.h"
#include "db/db.h"
#include "net/crypto.h"
#include "services/receipts/internal.h"
#include "services/receipts/reader.h"
#include "services/receipts/receipts.h"
#include "support/errors.h"
#include "support/text.h"

namespace receipts {

namespace detail {

// Only the part after the last "/" or "\" counts, so a dot in a folder name is ignored. The result
// keeps the dot and is lower-cased: "Scan.JPG" gives ".jpg". A name with no dot, or one ending in
// a dot such as "a.", gives "".
std::string extension_of(const std::string& name) {
    const size_t slash = name.find_last_of("/\\");
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    const size_t dot = base.rfind('.');
    if (dot == std::string::npos || dot + 1 == base.size()) return "";
    return text::lower(base.substr(dot));
}

std::optional<std::string> accepted_type(const std::string& extension) {
    for (const auto& type : config::ALLOWED_RECEIPT_TYPES)
        if (extension == type.extension) return std::string(type.media_type);
    return std::nullopt;
}

bool hidden_name(const std::string& name) { return name.starts_with(".") || name.starts_with("~$"); }

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    // An empty file is not a failure here: it comes back as an empty string, and check_size
    // refuses it later. Only a read error on the input stream gives nullopt.
    if (in.bad()) return std::nullopt;
    return std::move(out).str();
}

json by_hash(const std::string& sha256) {
    // When several rows share the hash, the one with the lowest id is returned.
    return db::one("SELECT * FROM receipts WHERE sha256 = ? ORDER BY id LIMIT 1", {sha256});
}

void move_file(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    // A rename fails across drives, so the error code is taken instead of an exception, and the
    // copy below is tried.
    fs::rename(from, to, ec);
    if (!ec) return;
    // Another drive: copy, then remove the original.
    fs::copy_file(from, to, fs::copy_options::none, ec);
    if (ec) throw std::runtime_error("could not move " + config::path_text(from) + ": " + ec.message());
    fs::remove(from, ec);
}

}  // namespace detail

namespace {

// The media type for a file name's extension; refuses a type that is not a receipt.
std::string checked_type(const std::string& original_name) {
    const std::string ext = detail::extension_of(original_name);
    const auto mime = detail::accepted_type(ext);
    if (mime) return *mime;
    // With no extension the message cannot name one, so it uses a general sentence.
    if (ext.empty()) throw BadValue("This file type is not a receipt this app accepts.");
    throw BadValue(ext + " is not a receipt this app accepts.");
}

// Refuses an empty file and one over the size limit.
void check_size(std::uintmax_t size) {
    if (size == 0)
        throw BadValue("That file is empty, so there is nothing to file. Try saving or photographing the receipt again.");
    if (size > static_cast<std::uintmax_t>(MAX_BYTES))
        throw BadValue("That file is larger than 40 MB, which is more than a receipt should need. "
                       "Try a smaller photo or a PDF with fewer pages.");
}

// Writes the bytes to the staging folder under a temporary name, then renames them in.
fs::path stage(std::string_view data, const std::string& sha256, const std::string& ext) {
    const fs::path folder = staging_dir();
    fs::create_directories(folder);
    // The stored name is the first 16 hex characters of the digest plus the lower-cased extension,
    // and the temporary ".part" name sits beside it in the same folder.
    const fs::path target = folder / (sha256.substr(0, 16) + ext);
    const fs::path part = folder / (sha256.substr(0, 16) + ext + ".part");
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        out.close();
        // The stream is checked after close(), so a failure while flushing on close is caught as
        // well as a failed write.
        if (!out) throw std::runtime_error("could not write " + config::path_text(part));
    }
    // The file gets its final name only after it has been completely written, so the target name
    // never shows a partial file.
    fs::rename(part, target);
    return target;
}

}  // namespace

json get(int64_t receipt_id) { return db::one("SELECT * FROM receipts WHERE id = ?", {receipt_id}); }

StoredFile file_of(int64_t receipt_id) {
    const json row = get(receipt_id);
    if (row.is_null()) throw NotFound("No such receipt");
    // A missing or non-string file_path becomes "", which fails the regular-file check and ends as
    // NotFound.
    const std::string path = row["file_path"].is_string() ? row["file_path"].get<std::string>() : "";
    std::error_code ec;
    const fs::path file = config::utf8_path(path);
    auto data = fs::is_regular_file(file, ec) ? detail::read_file(file) : std::nullopt;
    if (!data) throw NotFound("The file has moved or been deleted: " + path);
    return {std::move(*data), row["mime"].is_string() ? row["mime"].get<std::string>() : "application/octet-stream",
            row["original_name"].is_string() ? row["original_name"].get<std::string>() : ""};
}

fs::path thumbnail_dir() { return config::data_dir() / "thumbnails"; }

std::string thumbnail_of(int64_t receipt_id) {
    const json row = get(receipt_id);
    if (row.is_null()) throw NotFound("No such receipt");
    const std::string mime = row["mime"].is_string() ? row["mime"].get<std::string>() : "";
    if (mime == "application/pdf" || mime == "image/heic" || !mime.starts_with("image/"))
        throw NotFound("This receipt is not a photo, so it has no thumbnail. Open the receipt to see it; "
                       "nothing was changed.");
    const std::string sha256 = row["sha256"].is_string() ? row["sha256"].get<std::string>() : "";
    // Only a 64-character hex digest becomes a cache file name. Otherwise no cached thumbnail is
    // read or written, and a new one is made on every call.
    const bool hex = sha256.size() == 64 &&
                     std::all_of(sha256.begin(), sha256.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    const fs::path kept = hex ? thumbnail_dir() / (sha256 + ".jpg") : fs::path();
    std::error_code ec;
    if (hex && fs::is_regular_file(kept, ec))
        if (auto data = detail::read_file(kept)) return std::move(*data);

    // On a cache miss, the stored file is loaded, which throws NotFound if it is gone, and it is
    // shrunk to THUMBNAIL_EDGE.
    StoredFile photo = file_of(receipt_id);
    reader::PreparedImage small;
    try {
        small = reader::prepare_image(photo.bytes, THUMBNAIL_EDGE);
    } catch (const std::runtime_error&) {
        throw NotFound("This photo could not be read, so it has no thumbnail. Open the receipt to see it; "
                       "nothing was changed.");
    }
    if (hex) {
        // Kept for next time; a thumbnail that cannot be kept is still served.
        fs::create_directories(thumbnail_dir(), ec);
        const fs::path part = kept.string() + ".part";
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(small.jpeg.data(), static_cast<std::streamsize>(small.jpeg.size()));
        out.close();
        // The rename happens only after a good write, and a failed write or rename removes the
        // ".part" file.
        if (out) fs::rename(part, kept, ec);
        if (!out || ec) fs::remove(part, ec);
    }
    return std::move(small.jpeg);
}

json ingest_bytes(std::string_view data, const std::string& original_name, const std::string& source) {
    const std::string mime = checked_type(original_name);
    check_size(data.size());
    const std::string sha256 = net::sha256_hex(data);
    // A file whose contents are already filed stages and inserts nothing. Its existing row comes
    // back marked "_duplicate", and ingest_path reads that mark.
    if (json known = detail::by_hash(sha256); !known.is_null()) {
        known["_duplicate"] = true;
        return known;
    }
    // Staging runs after the duplicate check, so identical contents are never stored twice.
    const fs::path path = stage(data, sha256, detail::extension_of(original_name));
    const int64_t id = db::insert(
        "receipts", json{{"file_path", config::path_text(path)},
                         {"original_name", original_name},
                         {"sha256", sha256},
                         {"mime", mime},
                         {"bytes", static_cast<int64_t>(data.size())},
                         {"added_at", db::now_iso()},
                         {"source", source},
                         {"ocr_status", reader::available() ? "pending" : "skipped"}});
    db::commit();
    return get(id);
}

json ingest_path(const fs::path& path, const std::string& source, bool move) {
    std::error_code ec;
    const std::string name = config::path_text(path.filename());
    // Type and size are checked before the file is read, so a huge file costs nothing.
    checked_type(name);
    const auto size = fs::file_size(path, ec);
    // When the size cannot be read, no check happens here, and ingest_bytes still checks the size
    // of the bytes actually read.
    if (!ec) check_size(size);
    const auto data = detail::read_file(path);
    if (!data) throw BadValue("That file could not be read. Nothing was filed. Check that it is not open elsewhere and try again.");
    json row = ingest_bytes(*data, name, source);
    // With move set, only a newly filed source is deleted. A duplicate's original stays in place.
    if (move && !row.value("_duplicate", false)) fs::remove(path, ec);
    return row;
}

}  // namespace receipts
