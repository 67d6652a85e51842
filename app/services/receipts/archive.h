// The receipts archive matched against the books: every document under the receipts
// root is indexed once (receipt_index), its name read for a date, an amount and a
// reference, and each is matched to a money-out entry of that amount near that date.
// Names are read by pure functions (archive_names.cpp); the rest works on the calling
// thread's connection and commits its own work. Safe from any thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "fy.h"
#include "support/json.h"

namespace archive {

inline constexpr int MATCH_WINDOW_DAYS = 10;
inline constexpr int MAX_CANDIDATES = 6;
inline constexpr int READ_LIMIT_DEFAULT = 25;
inline constexpr int READ_LIMIT_MAX = 200;
inline constexpr int LIST_LIMIT_DEFAULT = 200;
inline constexpr int LIST_LIMIT_MAX = 1000;
inline constexpr size_t DESC_LIMIT = 300;

// What a file's name (without its extension) tells.
struct NameParts {
    std::string kind;  // convention, name_date_amount, isodate_desc, loose, amount_only,
                       // date_only, unparseable
    std::optional<fy::Date> date;
    std::optional<int64_t> amount_cents;
    std::optional<std::string> reference;
    std::string description;
};

// Reads a file name without its extension; the first pattern that fits wins.
NameParts parse_name(std::string_view stem);
// The first amount written anywhere in the text (a zero is returned as found).
std::optional<int64_t> find_amount(std::string_view text);
// The first date written anywhere in the text.
std::optional<fy::Date> find_date(std::string_view text);
// The year a year folder's name stands for ("FY2025-2026", "FY25-26", "FY2026"), or none.
std::optional<std::string> year_of_folder(std::string_view folder_name);
// The year a file is taken to belong to: its name's date, else the first year folder
// in its folder (relative to the archive root, "." at the root), else none.
std::optional<std::string> guess_year(const std::optional<fy::Date>& date, std::string_view folder);

// Indexes every accepted file under the receipts root; `rescan` forgets every row first.
json scan(bool rescan = false);
// Matches the rows not yet settled (of one year, or all) to money-out entries.
json match(const std::optional<std::string>& fy = std::nullopt, bool include_read = true);
// Has the receipt reader read up to `limit` rows whose names gave no amount.
json read_unparsed(int limit = READ_LIMIT_DEFAULT, const std::optional<std::string>& fy = std::nullopt);
// Counts by status, kind and year.
json summary(const std::optional<std::string>& fy = std::nullopt);
// Index rows of a year and status ("needs_reading", "all", or a match status), newest first.
json listing(const std::optional<std::string>& fy, const std::string& status, int limit);
// One index row, or null.
json get(int64_t index_id);
// Settles one row by hand: link (to txn_id), ignore, logged, reset. Refuses with BadValue.
json resolve(int64_t index_id, const std::string& action, std::optional<int64_t> txn_id);

// What the person typed when recording a missing entry; empty fields fall back to the row.
struct RecordFields {
    int64_t category_id = 0;
    std::optional<std::string> description;
    std::optional<std::string> txn_date;
    std::optional<int64_t> amount_cents;
    std::optional<int64_t> account_id;
    std::optional<double> business_use_pct;
};
// Writes the entry a row stands for and marks the row matched to it.
json import_as_transaction(int64_t index_id, const RecordFields& fields);

// The file of an index row, when it still lies inside the receipts root; NotFound otherwise.
std::filesystem::path file_of(int64_t index_id);

}  // namespace archive
