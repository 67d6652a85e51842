// The receipts archive cross-reference: indexing the files under the receipts root,
// matching them to money-out entries, reading the ones whose names gave no amount,
// the summary and listing, and settling rows by hand or by recording the missing entry.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <system_error>
#include <vector>

#include "config/config.h"
#include "db/db.h"
#include "money.h"
#include "services/ledger/ledger.h"
#include "services/receipts/archive.h"
#include "services/receipts/reader.h"
#include "support/errors.h"
#include "support/text.h"

namespace fs = std::filesystem;

namespace archive {
namespace {

constexpr const char* NO_KEY = "No ANTHROPIC_API_KEY configured, so nothing can be read.";
// Caps on stored reader output and on error text: the whole reply, the stored error, and each
// error line returned to the caller are cut to these lengths, and at most eight error lines are
// returned per batch.
constexpr size_t READ_JSON_LIMIT = 60000;
constexpr size_t ERROR_LIMIT = 400;
constexpr size_t ERROR_LINE_LIMIT = 140;
constexpr size_t MAX_ERRORS = 8;

// Turns an absent optional into JSON null so an index column is written as NULL rather than left
// out; dates are stored as ISO text.
json opt(const std::optional<int64_t>& v) { return v ? json(*v) : json(nullptr); }
json opt(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }
json opt(const std::optional<fy::Date>& v) { return v ? json(v->iso()) : json(nullptr); }

// Only a JSON integer counts; null, strings and floating values give no amount, so a column read
// back as NULL falls through to the next source.
std::optional<int64_t> int_of(const json& v) {
    return v.is_number_integer() ? std::optional<int64_t>(v.get<int64_t>()) : std::nullopt;
}
// An empty string is treated as absent, so blank stored dates, vendors or descriptions fall
// through to the next fallback.
std::optional<std::string> text_of(const json& v) {
    return v.is_string() && !v.get<std::string>().empty() ? std::optional<std::string>(v.get<std::string>())
                                                          : std::nullopt;
}

// The year filter shared by match, reading, summary and listing. "unknown" stands for
// rows without a year guess. `or_none` also takes rows without one (matching and reading).
std::string year_clause(const std::optional<std::string>& fy, bool or_none, db::Params& params) {
    // "1" is an always-true SQL condition, so no year given means no filtering and no parameter is
    // added.
    if (!fy) return "1";
    if (*fy == "unknown") return "fy_guess IS NULL";
    params.push_back(*fy);
    // The year is pushed before the caller adds its own parameters, so the clause must be placed
    // ahead of any later placeholders in the SQL text.
    return or_none ? "(fy_guess = ? OR fy_guess IS NULL)" : "fy_guess = ?";
}

bool skipped_name(const std::string& name) {
    // Names starting with "~$" or ".", and the two folder-metadata files compared
    // case-insensitively, are never indexed.
    if (name.rfind("~$", 0) == 0 || name.rfind('.', 0) == 0) return true;
    const std::string lower = text::lower(name);
    return lower == "desktop.ini" || lower == "thumbs.db";
}

std::optional<std::string> local_day(const fs::path& file) {
    std::error_code ec;
    const auto when = fs::last_write_time(file, ec);
    if (ec) return std::nullopt;
    // The file clock is converted to system time and then to the local calendar day, so a file
    // written just after local midnight gets that day, not the UTC one.
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(when));
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return std::nullopt;
    return fy::Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday}.iso();
}

// Every accepted file under the root, in path order, leaving out inbox folders.
std::vector<fs::path> archive_files(const fs::path& root) {
    std::vector<fs::path> files;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
    // The walk stops at the first iteration error and keeps what was collected so far;
    // permission-denied folders are skipped rather than ending it.
    for (; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        const std::string name = entry.path().filename().string();
        std::error_code kind_ec;
        if (entry.is_directory(kind_ec)) {
            // An inbox folder is not descended into, so nothing filed in it is indexed; the folder
            // entry itself is skipped like every directory.
            if (name == config::INBOX_FOLDER) it.disable_recursion_pending();
            continue;
        }
        if (!entry.is_regular_file(kind_ec) || skipped_name(name)) continue;
        // The lower-cased extension must map to a receipt media type; an empty result means the
        // file type is not accepted.
        if (config::receipt_media_type(text::lower(entry.path().extension().string())).empty()) continue;
        files.push_back(entry.path());
    }
    // Sorting makes the order of inserts, and so the order of row ids, follow path order instead
    // of directory-listing order.
    std::sort(files.begin(), files.end());
    return files;
}

json index_row(const fs::path& root, const fs::path& file, const std::string& now) {
    const NameParts parts = parse_name(file.stem().string());
    // The folder is relative to the root with forward slashes, and "." for files directly in it,
    // which is the form guess_year splits on "/".
    std::string folder = file.parent_path().lexically_relative(root).generic_string();
    if (folder.empty()) folder = ".";
    std::error_code ec;
    // A size that cannot be read is stored as NULL rather than failing the scan.
    const auto size = fs::file_size(file, ec);
    return {{"path", file.string()},
            {"filename", file.filename().string()},
            {"folder", folder},
            {"bytes", ec ? json(nullptr) : json(static_cast<int64_t>(size))},
            {"modified_at", opt(local_day(file))},
            {"fy_guess", opt(guess_year(parts.date, folder))},
            {"parse_kind", parts.kind},
            {"parsed_date", opt(parts.date)},
            {"parsed_amount_cents", opt(parts.amount_cents)},
            {"parsed_ref", opt(parts.reference)},
            {"parsed_desc", text::first_chars(parts.description, DESC_LIMIT)},
            {"read_status", "not_read"},
            {"match_status", "unknown"},
            {"scanned_at", now}};
}

// The live money-out entries whose amount some unsettled row carries, by magnitude,
// each list earliest first. Read in one pass, so that matching thousands of rows never
// searches the entries once per row.
std::map<int64_t, std::vector<json>> entries_by_amount() {
    std::map<int64_t, std::vector<json>> out;
    // The IN subquery keeps the load to amounts some unsettled row carries; money-out entries are
    // negative, so a receipt of 4523 cents matches an entry of -4523.
    const json found = db::query(
        "SELECT t.id, t.txn_date, t.description, t.amount_cents, c.name AS category_name "
        "FROM transactions t LEFT JOIN categories c ON c.id = t.category_id "
        "WHERE t.status != 'void' AND t.amount_cents < 0 AND -t.amount_cents IN "
        "(SELECT COALESCE(parsed_amount_cents, read_amount_cents) FROM receipt_index "
        "WHERE match_status IN ('unknown', 'unmatched', 'ambiguous')) "
        "ORDER BY t.txn_date, t.id");
    // Keyed by magnitude: an entry of -4523 lands under 4523, the form receipt amounts are stored
    // in.
    for (const json& e : found) out[-e["amount_cents"].get<int64_t>()].push_back(e);
    return out;
}

// The entries of this amount near the date (or in the year), earliest first, at most six.
json candidates(const std::vector<json>& same_amount, const std::optional<fy::Date>& date,
                const std::optional<std::string>& year) {
    std::string first, last;
    if (date) {
        // With a date the window is ten days either side; a receipt dated 2025-03-10 takes entries
        // from 2025-02-28 to 2025-03-20 inclusive.
        first = fy::Date::from_days(date->days() - MATCH_WINDOW_DAYS).iso();
        last = fy::Date::from_days(date->days() + MATCH_WINDOW_DAYS).iso();
    } else if (year) {
        const auto bounds = fy::fy_bounds(*year);
        first = bounds.first.iso();
        last = bounds.second.iso();
    }
    json out = json::array();
    for (const json& e : same_amount) {
        const std::string day = e["txn_date"].is_string() ? e["txn_date"].get<std::string>() : "";
        // ISO dates compare correctly as strings. An entry with no date reads as "", which falls
        // before any window and is dropped; with neither date nor year the window stays empty and
        // every entry of that amount is taken.
        if (!first.empty() && (day < first || day > last)) continue;
        out.push_back(e);
        // Stops at six, so a row with more entries in its window still gets six candidates and
        // counts as ambiguous.
        if (out.size() == static_cast<size_t>(MAX_CANDIDATES)) break;
    }
    return out;
}

// Throws BadValue for a missing id so callers that change a row refuse before writing anything.
json require_row(int64_t index_id) {
    json row = get(index_id);
    if (row.is_null()) throw BadValue("No indexed receipt " + std::to_string(index_id));
    return row;
}

}  // namespace

json get(int64_t index_id) { return db::one("SELECT * FROM receipt_index WHERE id = ?", {index_id}); }

json scan(bool rescan) {
    const fs::path root = config::receipts_root();
    std::error_code ec;
    if (!fs::is_directory(root, ec))
        return {{"error", "Receipts folder not found: " + root.string()}, {"indexed", 0}};
    // A rescan deletes and commits every row, including any settled by hand, before walking the
    // folder, so all files come back as new.
    if (rescan) {
        db::execute("DELETE FROM receipt_index");
        db::commit();
    }
    const std::string now = db::now_iso();
    int64_t seen = 0, indexed = 0, already = 0;
    json by_kind = json::object();
    for (const fs::path& file : archive_files(root)) {
        ++seen;
        // A path already indexed is counted and left as it is, so a plain scan only adds new files
        // and never refreshes rows whose files changed.
        if (!db::scalar("SELECT 1 FROM receipt_index WHERE path = ?", {file.string()}).is_null()) {
            ++already;
            continue;
        }
        const json row = index_row(root, file, now);
        const std::string kind = row["parse_kind"].get<std::string>();
        // The kind tally covers only rows added in this scan.
        by_kind[kind] = by_kind.value(kind, 0) + 1;
        db::insert("receipt_index", row);
        ++indexed;
    }
    db::commit();
    json stats = {{"seen", seen}, {"indexed", indexed}, {"already", already}, {"by_kind", by_kind},
                  {"root", root.string()}};
    // The audit entry is written after the rows are committed, with the same stats that are
    // returned.
    db::audit("receipt_audit", std::nullopt, "scan", stats);
    db::commit();
    return stats;
}

json match(const std::optional<std::string>& fy, bool include_read) {
    db::Params params;
    const std::string where = year_clause(fy, true, params);
    const json rows = db::query(
        "SELECT id, fy_guess, parsed_date, parsed_amount_cents, read_date, read_amount_cents FROM receipt_index "
        "WHERE match_status IN ('unknown', 'unmatched', 'ambiguous') AND " + where + " ORDER BY id",
        params);
    int64_t matched = 0, ambiguous = 0, unmatched = 0, no_amount = 0;
    // When no row needs matching, the entry query is skipped altogether.
    const auto entries = rows.empty() ? std::map<int64_t, std::vector<json>>{} : entries_by_amount();
    const std::vector<json> none;
    for (const json& row : rows) {
        std::optional<int64_t> amount = int_of(row["parsed_amount_cents"]);
        std::optional<std::string> day = text_of(row["parsed_date"]);
        // A read amount is used only when the name gave none; the read date then replaces the
        // name's date only if the reader found one.
        if (!amount && include_read && int_of(row["read_amount_cents"])) {
            amount = int_of(row["read_amount_cents"]);
            if (auto read_day = text_of(row["read_date"])) day = read_day;
        }
        if (!amount) {
            ++no_amount;
            continue;
        }
        const std::optional<fy::Date> date = day ? fy::Date::from_iso(*day) : std::nullopt;
        std::optional<std::string> year = text_of(row["fy_guess"]);
        // A row with no year of its own borrows the requested year, so a dateless row is still
        // limited to that year's entries instead of all of them.
        if (!year && fy && *fy != "unknown") year = fy;
        const auto same = entries.find(*amount);
        const json found = candidates(same == entries.end() ? none : same->second, date, year);
        json fields;
        // Exactly one candidate links the row; several keep the list for a person to choose from;
        // none clears any earlier link, since rows are retried while unknown, unmatched or
        // ambiguous.
        if (found.size() == 1) {
            fields = {{"match_status", "matched"}, {"matched_txn_id", found[0]["id"]}, {"candidates_json", found.dump()}};
            ++matched;
        } else if (found.size() > 1) {
            fields = {{"match_status", "ambiguous"}, {"matched_txn_id", nullptr}, {"candidates_json", found.dump()}};
            ++ambiguous;
        } else {
            fields = {{"match_status", "unmatched"}, {"matched_txn_id", nullptr}, {"candidates_json", nullptr}};
            ++unmatched;
        }
        db::update("receipt_index", row["id"].get<int64_t>(), fields);
    }
    db::commit();
    return {{"considered", rows.size()}, {"matched", matched},   {"ambiguous", ambiguous},
            {"unmatched", unmatched},    {"no_amount", no_amount}, {"fy", opt(fy)}};
}

json read_unparsed(int limit, const std::optional<std::string>& fy) {
    // Without a reader nothing is queried or changed.
    if (!reader::available()) return {{"read", 0}, {"error", NO_KEY}};
    // A limit of zero reads nothing; above two hundred it is held at two hundred.
    limit = std::clamp(limit, 0, READ_LIMIT_MAX);
    db::Params params;
    const std::string where = year_clause(fy, true, params);
    params.push_back(limit);
    const json rows = db::query(
        "SELECT id, path, filename FROM receipt_index WHERE parsed_amount_cents IS NULL "
        "AND read_status IN ('not_read', 'failed') AND " + where + " ORDER BY id LIMIT ?",
        params);
    // Nothing is written while a document is being read, so no write lock is held across
    // the network; the results are stored together at the end.
    if (db::in_transaction()) db::commit();
    // Updates are held here and written only after every file has been tried, so none of the batch
    // is stored while reading is under way.
    std::vector<std::pair<int64_t, json>> results;
    json errors = json::array();
    int64_t read = 0, failed = 0;
    for (const json& row : rows) {
        const std::string filename = row["filename"].get<std::string>();
        try {
            const json fields = reader::extract(fs::path(row["path"].get<std::string>()));
            // The reader's date and total are parsed here; a missing total stores a NULL amount
            // while the row is still marked read.
            const auto date = fy::parse_date(fields.value("document_date", json(nullptr)));
            const json total = fields.value("total", json(nullptr));
            json update = {{"read_status", "read"},
                           {"read_json", text::first_chars(fields.dump(), READ_JSON_LIMIT)},
                           {"read_vendor", fields.value("vendor", json(nullptr)).is_string() ? fields["vendor"] : json(nullptr)},
                           {"read_date", opt(date)},
                           {"read_amount_cents", total.is_null() ? json(nullptr) : json(money::to_cents(total))},
                           {"error", nullptr}};
            // A date found by the reader overrides the year guessed from the name or folder.
            if (date) update["fy_guess"] = fy::fy_of(*date);
            results.emplace_back(row["id"].get<int64_t>(), std::move(update));
            ++read;
        } catch (const std::exception& e) {
            const std::string message = e.what();
            results.emplace_back(row["id"].get<int64_t>(),
                                 json{{"read_status", "failed"},
                                      {"read_json", json{{"error", text::first_chars(message, ERROR_LIMIT)}}.dump()},
                                      {"error", text::first_chars(message, ERROR_LIMIT)}});
            if (errors.size() < MAX_ERRORS) errors.push_back(filename + ": " + text::first_chars(message, ERROR_LINE_LIMIT));
            ++failed;
        }
    }
    for (const auto& [id, update] : results) db::update("receipt_index", id, update);
    db::commit();
    return {{"attempted", rows.size()}, {"read", read}, {"failed", failed}, {"errors", errors}};
}

json summary(const std::optional<std::string>& fy) {
    db::Params params;
    const std::string where = year_clause(fy, false, params);
    // SUM over a boolean counts matching rows; COALESCE turns the NULL sum of an empty selection
    // into zero.
    const json totals = db::one(
        "SELECT COUNT(*) AS total_files, "
        "COALESCE(SUM(parsed_amount_cents IS NULL AND read_amount_cents IS NULL "
        "AND read_status IN ('not_read', 'failed')), 0) AS needs_reading, "
        "COALESCE(SUM(CASE WHEN match_status = 'unmatched' "
        "THEN COALESCE(parsed_amount_cents, read_amount_cents, 0) END), 0) AS unmatched_value_cents "
        "FROM receipt_index WHERE " + where,
        params);
    // Reuses the year clause and its parameters for each grouped count; a NULL group key is
    // reported as "unknown".
    auto counts = [&](const char* column) {
        json out = json::object();
        for (const json& r : db::query(std::string("SELECT ") + column + " AS k, COUNT(*) AS n FROM receipt_index WHERE " +
                                           where + " GROUP BY 1 ORDER BY 1",
                                       params))
            out[r["k"].is_string() ? r["k"].get<std::string>() : "unknown"] = r["n"];
        return out;
    };
    json by_fy = json::array();
    // This breakdown ignores the year filter and covers every row: newest year first, rows with no
    // year last.
    for (json r : db::query(
             "SELECT COALESCE(fy_guess, 'unknown') AS fy, COUNT(*) AS n, "
             "SUM(match_status = 'matched') AS matched, SUM(match_status = 'unmatched') AS unmatched, "
             "SUM(parsed_amount_cents IS NULL AND read_amount_cents IS NULL) AS unreadable "
             "FROM receipt_index GROUP BY fy_guess ORDER BY fy_guess IS NULL, fy_guess DESC"))
        by_fy.push_back(std::move(r));
    return {{"fy", opt(fy)},
            {"total_files", totals["total_files"]},
            {"by_status", counts("match_status")},
            {"by_kind", counts("parse_kind")},
            {"by_fy", by_fy},
            {"needs_reading", totals["needs_reading"]},
            {"unmatched_value_cents", totals["unmatched_value_cents"]},
            {"last_scan", db::scalar("SELECT MAX(scanned_at) FROM receipt_index")},
            {"root", config::receipts_root().string()}};
}

json listing(const std::optional<std::string>& fy, const std::string& status, int limit) {
    db::Params params;
    std::string where = year_clause(fy, false, params);
    // Unlike the summary's count, this filter does not look at read status, so rows whose reading
    // failed appear here too.
    if (status == "needs_reading") {
        where += " AND parsed_amount_cents IS NULL AND read_amount_cents IS NULL";
    } else if (status != "all") {
        where += " AND match_status = ?";
        params.push_back(status);
    }
    // The limit is the last parameter, after the year and status ones, matching the order of the
    // placeholders.
    params.push_back(std::clamp(limit, 0, LIST_LIMIT_MAX));
    json rows = db::query("SELECT * FROM receipt_index WHERE " + where +
                              " ORDER BY COALESCE(parsed_date, read_date, modified_at) DESC, id DESC LIMIT ?",
                          params);
    for (json& row : rows) {
        const json& stored = row["candidates_json"];
        // A stored candidate list that fails to parse gives a discarded value, replaced with an
        // empty array so every row has a list.
        row["candidates"] = stored.is_string() ? json::parse(stored.get<std::string>(), nullptr, false) : json::array();
        if (row["candidates"].is_discarded()) row["candidates"] = json::array();
    }
    return rows;
}

json resolve(int64_t index_id, const std::string& action, std::optional<int64_t> txn_id) {
    require_row(index_id);
    json fields;
    // "link" without a txn_id falls through to the unknown-action error rather than linking
    // nothing.
    if (action == "link" && txn_id) {
        // Any existing entry is accepted, including void or money-in ones; only a missing id is
        // refused.
        if (db::scalar("SELECT 1 FROM transactions WHERE id = ?", {*txn_id}).is_null())
            throw BadValue("There is no entry " + std::to_string(*txn_id) +
                           ". Choose an entry from the list; nothing was changed.");
        fields = {{"match_status", "matched"}, {"matched_txn_id", *txn_id}};
    } else if (action == "ignore") {
        fields = {{"match_status", "ignored"}, {"matched_txn_id", nullptr}};
    } else if (action == "logged") {
        fields = {{"match_status", "logged"}, {"matched_txn_id", nullptr}};
    } else if (action == "reset") {
        // Reset clears the link and candidates and returns the row to the set that match retries;
        // ignored, logged and matched rows are left alone by match.
        fields = {{"match_status", "unknown"}, {"matched_txn_id", nullptr}, {"candidates_json", nullptr}};
    } else {
        throw BadValue("Unknown action: " + action);
    }
    fields["reviewed_at"] = db::now_iso();
    db::update("receipt_index", index_id, fields);
    db::commit();
    return get(index_id);
}

json import_as_transaction(int64_t index_id, const RecordFields& given) {
    const json row = require_row(index_id);
    // A typed amount of zero counts as not given, falling back to the name's amount, then the
    // reader's.
    std::optional<int64_t> amount = given.amount_cents && *given.amount_cents != 0 ? given.amount_cents : std::nullopt;
    if (!amount) amount = int_of(row["parsed_amount_cents"]);
    if (!amount) amount = int_of(row["read_amount_cents"]);
    std::optional<std::string> date = given.txn_date && !text::trim(*given.txn_date).empty() ? given.txn_date : std::nullopt;
    if (!date) date = text_of(row["parsed_date"]);
    if (!date) date = text_of(row["read_date"]);
    // Both an amount and a date are needed before anything is written.
    if (!amount || !date) throw BadValue("This receipt has no amount or date yet. Read it first, or type them in.");

    std::optional<std::string> description;
    // Description order: typed text, reader vendor, name description, then the file name.
    if (given.description && !text::trim(*given.description).empty()) description = text::trim(*given.description);
    if (!description) description = text_of(row["read_vendor"]);
    if (!description) description = text_of(row["parsed_desc"]);
    if (!description) description = text_of(row["filename"]);
    const std::string filename = row["filename"].is_string() ? row["filename"].get<std::string>() : "";

    ledger::NewEntry entry;
    entry.txn_date = *date;
    entry.description = text::first_chars(description.value_or(""), 200);
    // Stored as a magnitude whatever sign was typed or read; a receipt of -45.23 and one of 45.23
    // both give 4523.
    entry.amount_cents = std::llabs(*amount);
    entry.category_id = given.category_id;
    entry.account_id = given.account_id;
    entry.business_use_pct = given.business_use_pct;
    entry.reference = text_of(row["parsed_ref"]);
    entry.source = "manual";
    entry.status = "needs_review";
    // Duplicates are allowed because the receipt was unmatched; the needs_review status flags the
    // entry for checking.
    entry.allow_duplicate = true;
    entry.notes = "Created from an unrecorded receipt: " + filename;
    const auto [txn_id, outcome] = ledger::add_transaction(entry);
    // When no entry is written, the row keeps its status and the outcome is still returned.
    if (txn_id) {
        db::update("receipt_index", index_id,
                   {{"match_status", "matched"}, {"matched_txn_id", *txn_id}, {"reviewed_at", db::now_iso()}});
        db::audit("receipt_audit", index_id, "record", {{"txn_id", *txn_id}, {"filename", filename}});
    }
    db::commit();
    return {{"index_id", index_id}, {"txn_id", opt(txn_id)}, {"outcome", outcome}};
}

fs::path file_of(int64_t index_id) {
    const json row = get(index_id);
    if (row.is_null() || !row["path"].is_string()) throw NotFound("No such file");
    const fs::path path(row["path"].get<std::string>());
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(config::receipts_root(), ec);
    const fs::path real = fs::weakly_canonical(path, ec);
    const fs::path inside = real.lexically_relative(root);
    // The path must resolve under the resolved root; a path such as root/../x resolves outside it,
    // gives a leading "..", and is refused like a missing row.
    if (ec || inside.empty() || *inside.begin() == ".." || inside.is_absolute()) throw NotFound("No such file");
    // A path inside the root that no longer names a file gets its own message, so a moved file can
    // be told apart from an unknown id.
    if (!fs::is_regular_file(real, ec)) throw NotFound("The file has moved: " + path.string());
    return real;
}

}  // namespace archive
