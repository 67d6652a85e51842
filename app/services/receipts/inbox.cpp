// The watched inbox folders: which exist, scanning them into the queue, listing the copies
// already filed (by content) and removing those copies, and showing a folder.
#include <algorithm>
#include <set>

#include "config/config.h"
#include "db/db.h"
#include "net/crypto.h"
#include "services/receipts/internal.h"
#include "services/receipts/receipts.h"
#include "support/errors.h"
#include "support/text.h"

namespace receipts {
namespace {

// These caps limit how many files are listed or removed, and how many names are reported back.
// Counts stay exact.
constexpr size_t MAX_LISTED = 200;
constexpr size_t MAX_LEFT_BEHIND = 50;
constexpr size_t MAX_ERRORS = 20;

bool is_dir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// The files of one inbox an inbox walk looks at, in ascending path order: no sub-folders,
// no hidden or temporary names, only accepted types.
std::vector<fs::path> candidates(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    // The walk stops at the first error from the iterator, so an unreadable folder yields the
    // files seen so far, or none.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec)) continue;
        const std::string name = config::path_text(it->path().filename());
        if (detail::hidden_name(name) || !detail::accepted_type(detail::extension_of(name))) continue;
        out.push_back(it->path());
    }
    // Sorting gives a stable filing order from one scan to the next.
    std::sort(out.begin(), out.end());
    return out;
}

// A folder as compared with the inbox folders: normalised, without a trailing separator.
std::string folder_key(const fs::path& folder) {
    // Lexical normalisation and trailing-separator removal make "C:/Inbox/" and "C:/Inbox" compare
    // equal. On Windows the key is also lower-cased.
    std::string key = config::path_text(folder.lexically_normal());
    while (key.size() > 1 && (key.back() == '/' || key.back() == '\\')) key.pop_back();
#ifdef _WIN32
    key = text::lower(key);
#endif
    return key;
}

// The inbox folder the text names, or nullopt when it names none of them.
std::optional<fs::path> inbox_named(const std::string& folder) {
    if (folder.empty()) return std::nullopt;
    const std::string wanted = folder_key(config::utf8_path(folder));
    for (const auto& inbox : inbox_folders())
        if (folder_key(inbox) == wanted) return inbox;
    return std::nullopt;
}

// The receipt holding exactly this file's content, or null (also for a file too large to be
// one, or one that cannot be read).
json receipt_with_content(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    // A file over the size limit can never match a receipt, so it is not read at all.
    if (ec || size > static_cast<std::uintmax_t>(MAX_BYTES)) return nullptr;
    const auto data = detail::read_file(file);
    if (!data) return nullptr;
    // The match is by content hash alone, so a renamed copy still finds its receipt.
    return detail::by_hash(net::sha256_hex(*data));
}

json path_texts(const std::vector<fs::path>& folders) {
    json out = json::array();
    for (const auto& f : folders) out.push_back(config::path_text(f));
    return out;
}

}  // namespace

std::vector<fs::path> inbox_folders() {
    std::vector<fs::path> out;
    // The order is the local inbox first, then the documents inbox, then each financial-year
    // folder's inbox. Folders that do not exist are left out.
    if (const fs::path local = config::local_inbox(); is_dir(local)) out.push_back(local);
    if (!config::docs_available()) return out;
    const fs::path root = config::receipts_root();
    if (const fs::path docs = root / config::INBOX_FOLDER; is_dir(docs)) out.push_back(docs);
    std::vector<fs::path> years;
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec) && config::path_text(it->path().filename()).starts_with("FY"))
            years.push_back(it->path());
    // Year folders sort by their name's text, so the "FY" folders come in ascending order.
    std::sort(years.begin(), years.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
    for (const auto& year : years)
        if (const fs::path inbox = year / config::INBOX_FOLDER; is_dir(inbox)) out.push_back(inbox);
    return out;
}

json scan_inbox() {
    const auto folders = inbox_folders();
    int64_t found = 0, added = 0, duplicates = 0;
    json left_behind = json::array(), errors = json::array(), added_ids = json::array();
    for (const auto& folder : folders) {
        for (const auto& file : candidates(folder)) {
            ++found;
            const std::string name = config::path_text(file.filename());
            try {
                // Moving means a newly filed file leaves the inbox, while a duplicate stays and is
                // reported in left_behind.
                const json row = ingest_path(file, "inbox", true);
                if (row.value("_duplicate", false)) {
                    ++duplicates;
                    if (left_behind.size() < MAX_LEFT_BEHIND) left_behind.push_back(name);
                } else {
                    ++added;
                    added_ids.push_back(row["id"]);
                }
            } catch (const std::exception& failure) {
                // Work left unfinished by the failed file is undone, so it cannot be committed
                // along with the next file.
                db::undo_unfinished_work();
                if (errors.size() < MAX_ERRORS) errors.push_back(name + ": " + failure.what());
            }
        }
    }
    return {{"found", found},           {"added", added},   {"duplicates", duplicates},
            {"left_behind", left_behind}, {"errors", errors}, {"folders", path_texts(folders)},
            {"receipt_ids", added_ids}};
}

json inbox_leftovers() {
    json files = json::array();
    std::set<std::string> folders;
    for (const auto& folder : inbox_folders()) {
        for (const auto& file : candidates(folder)) {
            // This break only ends the current folder. Each later folder also stops at its first
            // file, because the cap is already reached.
            if (files.size() >= MAX_LISTED) break;
            const json receipt = receipt_with_content(file);
            if (receipt.is_null()) continue;
            json saved_in = nullptr;
            std::error_code ec;
            // saved_in is set only when the receipt is linked to a transaction and its stored file
            // still exists.
            if (!receipt["txn_id"].is_null() && receipt["file_path"].is_string() &&
                fs::exists(config::utf8_path(receipt["file_path"].get<std::string>()), ec))
                saved_in = receipt["file_path"];
            const std::string folder_text = config::path_text(folder);
            folders.insert(folder_text);
            files.push_back({{"name", config::path_text(file.filename())}, {"folder", folder_text}, {"saved_in", saved_in}});
        }
    }
    // With nothing listed, the documents inbox path is reported as the folder to show.
    const json first = files.empty() ? json(config::path_text(config::receipts_root() / config::INBOX_FOLDER))
                                     : files[0]["folder"];
    return {{"files", files}, {"folder", first}, {"folders", json(folders)}};
}

json remove_inbox_leftovers(const json& files) {
    int64_t removed = 0, skipped = 0;
    if (!files.is_array()) return {{"removed", 0}, {"skipped", 0}};
    // Items past MAX_LISTED are neither removed nor counted as skipped.
    const size_t count = std::min(files.size(), MAX_LISTED);
    for (size_t i = 0; i < count; ++i) {
        const json& item = files[i];
        const std::string name = item.is_object() && item.value("name", json()).is_string() ? item["name"].get<std::string>() : "";
        const std::string folder = item.is_object() && item.value("folder", json()).is_string() ? item["folder"].get<std::string>() : "";
        const auto inbox = inbox_named(folder);
        // A bare name has no separators, no NUL and is not "." or "..". This keeps the joined path
        // directly inside the matched inbox.
        const bool bare = !name.empty() && name != "." && name != ".." &&
                          name.find_first_of("/\\") == std::string::npos && name.find('\0') == std::string::npos;
        if (!inbox || !bare || detail::hidden_name(name) || !detail::accepted_type(detail::extension_of(name))) {
            ++skipped;
            continue;
        }
        const fs::path file = *inbox / config::utf8_path(name);
        std::error_code ec;
        // symlink_status keeps a link from being followed. A file is removed only if it is a
        // regular file whose contents match a filed receipt. fs::remove returning false counts as
        // skipped.
        if (!fs::is_regular_file(fs::symlink_status(file, ec)) || receipt_with_content(file).is_null() ||
            !fs::remove(file, ec) || ec) {
            ++skipped;
            continue;
        }
        ++removed;
    }
    return {{"removed", removed}, {"skipped", skipped}};
}

std::string open_inbox_folder(const std::optional<std::string>& folder) {
    std::optional<fs::path> target;
    if (folder) {
        target = inbox_named(*folder);
    } else if (const auto all = inbox_folders(); !all.empty()) {
        target = all.front();
    }
    // Both a folder that is not an inbox and a valid inbox end in BadValue, so this function never
    // returns normally.
    if (!target) throw BadValue("That is not one of the Receipts Inbox folders.");
    // No file manager is reached from the program on this kind of computer yet.
    throw BadValue("This computer gives Ledgerwick no way to open a folder. Nothing was changed. Open " +
                   config::path_text(*target) + " in your file manager instead.");
}

}  // namespace receipts
