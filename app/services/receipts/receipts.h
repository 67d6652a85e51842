// Receipt filing and the review queue: storing each document once by the SHA-256 of its
// contents in a private staging folder, the watched inbox folders, the archive's naming
// convention, approving a receipt into an entry, attaching and detaching documents, the
// queue itself and discarding. Exports free functions in namespace receipts.
// Each call works on the calling thread's own connection; refusals meant for the person are
// BadValue (or NotFound) with their sentence. Functions that write say whether they commit.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fy.h"
#include "support/json.h"

namespace receipts {

namespace fs = std::filesystem;

// The largest file accepted, in bytes (40 MB).
inline constexpr int64_t MAX_BYTES = 41'943'040;

// ---- naming (pure) ----

// Keeps letters and digits of any script plus space, '-', '_' and '&'; trims spaces at both
// ends; cuts to `limit` characters; trims again.
std::string safe_text(std::string_view text, size_t limit);
// "FY2026-2027" or "FY2026": the folder for the financial year the date falls in.
std::string year_folder(const fy::Date& date);
// "08 August".
std::string month_folder(const fy::Date& date);
// "250826_A1B2C_$54.99_Printer Ink.jpg": date as DDMMYY, reference (or NOREF), the amount
// in the books' currency ("$0.00" when zero or absent), the description, the extension
// (lower-cased; given with its dot).
std::string archive_name(const fy::Date& date, std::string_view reference,
                         std::optional<int64_t> total_cents, std::string_view description,
                         std::string_view extension);
// `name` itself when no file of that name is in `folder`, else "stem (1).ext", "stem (2).ext"...
std::string free_name(const fs::path& folder, const std::string& name);
// The root the archive is built under: the receipts root, or DATA_DIR/receipts when the
// documents folder is not available.
fs::path archive_root();
// The staging folder (DATA_DIR/staging).
fs::path staging_dir();

// ---- filing ----

// Stores a file's bytes (checks: type, empty, size; then duplicate by content). Returns the
// new row, or the existing row with "_duplicate": true. Commits when it writes.
json ingest_bytes(std::string_view data, const std::string& original_name,
                  const std::string& source);
// Reads a file and ingests it; when new and `move`, deletes the source (failure ignored).
json ingest_path(const fs::path& path, const std::string& source = "inbox", bool move = true);
// One row, or null.
json get(int64_t receipt_id);
// A receipt's file as stored: its bytes, media type and the name it arrived with.
// NotFound "No such receipt", or NotFound naming the path when the file is gone.
struct StoredFile {
    std::string bytes, mime, name;
};
StoredFile file_of(int64_t receipt_id);
// A small JPEG of a receipt's photo for the review queue: longest side at most
// THUMBNAIL_EDGE (never enlarged). Made once and kept in thumbnail_dir() under the
// receipt's SHA-256, so a kept one always matches its receipt. NotFound "No such receipt";
// NotFound with a sentence for a PDF or HEIC (no thumbnail) or a photo that cannot be read.
inline constexpr int THUMBNAIL_EDGE = 320;
std::string thumbnail_of(int64_t receipt_id);
// The folder thumbnails are kept in (DATA_DIR/thumbnails).
fs::path thumbnail_dir();

// ---- inboxes ----

// The existing inbox folders: local; then, when documents are available, the documents
// inbox and each FY* folder's inbox in ascending name order.
std::vector<fs::path> inbox_folders();
// {found, added, duplicates, left_behind, errors, folders}
json scan_inbox();
// {files: [{name, folder, saved_in}], folder, folders}
json inbox_leftovers();
// `files` is a JSON array of {name, folder}; returns {removed, skipped}.
json remove_inbox_leftovers(const json& files);
// Shows an inbox folder in the file manager; returns the folder opened (as text).
std::string open_inbox_folder(const std::optional<std::string>& folder);

// ---- review ----

// Moves the receipt's file to its archive name; returns the new path (or the old one
// when the file is not where the row says). Does not update the row.
fs::path file_into_archive(const json& receipt, const fy::Date& date,
                           std::string_view description, int64_t total_cents);

struct Approval {
    std::string txn_date;
    std::string description;
    int64_t amount_cents = 0;
    int64_t category_id = 0;
    std::optional<int64_t> account_id;
    std::optional<std::string> reference, notes;
    std::optional<double> business_use_pct;
    std::optional<int64_t> gst_cents;
    bool learn_rule = true;
};
// Writes the entry, files the document, learns a vendor rule; commits.
// {receipt_id, txn_id, outcome, filed_to}
json approve(int64_t receipt_id, const Approval& approval);
// Files a document straight against an entry; commits.
// {receipt_id, txn_id, filed_to, filed_name, folder}
json attach_to_transaction(int64_t txn_id, std::string_view data,
                           const std::string& original_name);
// Clears both links; commits. {txn_id, receipt_id}
json detach(int64_t txn_id);
// Receipts waiting for review, read ones first then newest, with suggested category name/code.
json queue(int limit = 100);
// Deletes a waiting receipt's row (the file stays); commits.
void discard(int64_t receipt_id);

}  // namespace receipts
