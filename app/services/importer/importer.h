// Public header of services/importer/, included by the routers.
// The spreadsheet importer: bank, card and payment-service exports (CSV or xlsx) become
// entries through a column mapping. Exports heading-row finding, mapping suggestions,
// date-order inference, amount reading, the preview (sniff), the import run, profiles,
// remembered layouts and import batches with undo, in namespace importer.
// The pure helpers are safe from any thread; the rest use the calling thread's connection.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fy.h"
#include "support/json.h"

namespace importer {

// The importer's fields, in their fixed order.
enum Field { DATE, DESCRIPTION, AMOUNT, DEBIT, CREDIT, FEE, POSTAGE, REFERENCE, NOTES, FIELD_COUNT };
inline constexpr const char* FIELDS[FIELD_COUNT] = {"date",    "description", "amount",    "debit", "credit",
                                                    "fee",     "postage",     "reference", "notes"};

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

// ---- Headings and mappings (pure) ----

// The index of the heading row among `rows` (title lines and notes above it are common);
// only the first HEADING_SEARCH_ROWS rows are looked at.
inline constexpr size_t HEADING_SEARCH_ROWS = 60;
size_t find_heading_row(const Rows& rows);
// A mapping from importer field to heading: a recognised export's own mapping when it has
// a date, otherwise the first untaken heading holding one of each field's aliases.
json suggest_mapping(const Row& headings);
// A mapping from its JSON text; BadValue with the person's sentence when it is not JSON.
json read_mapping(std::string_view text);
// BadValue when the mapping has no date column or no money column.
void check_mapping(const json& mapping);

// Where each mapped field sits in a data row (-1: not mapped, or not among the headings).
// A heading that appears twice resolves to its rightmost column.
struct Columns {
    std::array<int, FIELD_COUNT> at{};
    std::array<bool, FIELD_COUNT> named{};  // the mapping names a column for the field
    std::array<std::string, FIELD_COUNT> heading{};  // the mapped heading, as the person named it
    bool mapped(Field f) const { return named[f]; }
    std::string_view cell(const Row& row, Field f) const;  // untrimmed; "" when absent
};
Columns bind_columns(const json& mapping, const Row& headings);
// The column holding a heading (rightmost when repeated), or -1.
int column_of(const Row& headings, std::string_view heading);

// ---- Dates (pure apart from the region default) ----

// {order, certain, irrelevant, conflicting, evidence} for a column of date texts; the
// first form takes the default order, the second reads it from the settings.
json infer_date_order(const std::vector<std::string>& values, const std::string& default_order);
json infer_date_order(const std::vector<std::string>& values);
// One date: "DMY"/"MDY" decide day-first numeric dates; anything else, or a date in
// another form, goes to the general reader. nullopt when no date can be read.
std::optional<fy::Date> read_date(std::string_view value, std::string_view order);

// ---- Money (pure) ----

struct Amounts {
    int64_t amount = 0, fee = 0, postage = 0;
};
// The row's amount (one signed column, or credit minus the size of the debit), fee and
// postage; `invert` negates the amount only. A figure beyond the books' range, or money
// text that is not an amount, throws BadValue naming its column (the row is refused).
Amounts read_amounts(const Columns& columns, const Row& row, bool invert);

// ---- Files ----

// The preview object for an uploaded file (see import_api for the reply around it).
json sniff(const std::string& bytes, const std::optional<std::string>& sheet);
// The headings the preview finds, for remembering a layout after a run.
Row headings_of(const std::string& bytes, const std::optional<std::string>& sheet);

struct ImportOptions {
    json mapping = json::object();
    std::string delimiter = ",";
    std::optional<int64_t> account_id;
    bool invert = false;
    bool dry_run = false;
    std::optional<std::string> sheet;
    std::optional<std::string> date_order;  // "DMY", "MDY", or anything else: general reader
    std::string filename = "upload.csv";
};
// Imports the file: the import result (see run.cpp). A real run writes its batch
// row and its entries in one transaction, committed once at the end, so a run cut off
// leaves nothing behind; a dry run writes nothing.
json import_csv(const std::string& bytes, const ImportOptions& options);

// ---- Profiles, layouts and batches ----

json profiles();  // the whole `csv_profiles` object
void save_profile(const std::string& name, const json& mapping, const std::string& delimiter,
                  std::optional<int64_t> account_id, bool invert);
json delete_profile(const std::string& name);  // the remaining profiles

std::string layout_key(const Row& headings);
// The remembered layout for these headings, its mapping cut to the columns present; null
// when there is none or none of its columns is present.
json remembered_layout(const Row& headings);
void remember_layout(const Row& headings, const json& mapping, const std::optional<std::string>& date_order,
                     const std::string& filename);

json batches(int64_t limit = 50);  // newest first, all columns
// Removes batch rows that never finished and hold no entries (left by runs cut off under
// earlier versions, which committed the batch row first); how many. The caller commits.
int64_t remove_unfinished_batches();
// Removes a batch and its entries in one transaction (receipts, orders and archive rows
// are unlinked, not deleted); {batch_id, transactions_removed}. Commits.
json undo_batch(int64_t batch_id);

}  // namespace importer
