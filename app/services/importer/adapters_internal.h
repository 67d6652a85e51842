// Internal to services/importer/: for its own files (and their unit tests) only.
// Inside the recognised-export adapters: the PayPal and eBay adapters themselves, eBay's
// full field-by-heading mapping, the registry's guarded recognition over any list, the
// whole-table form of a preparer, and the small table helpers both adapters share (finding
// a column by heading, reading and writing a row's cells, reading money, money written back
// with two decimals). Pure functions; safe from any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/importer/adapters.h"
#include "support/json.h"

namespace import_adapters {

Adapter paypal_adapter();
Adapter ebay_adapter();

// eBay's fields found in the headings, by the file's own (trimmed) heading: date,
// description, reference, gross, postage, fee, net and type, each present only when found.
json ebay_suggested_mapping(const Headings& headings);

// The first adapter of `adapters` whose looks_like holds; one that throws does not recognise.
const Adapter* recognise_among(const std::vector<Adapter>& adapters, const Headings& headings);

// A whole-table prepare made from a preparer: a survey pass when it asks for one, then
// every row through prepare.
std::function<Prepared(const Headings&, Rows, const std::string&, const json&)> whole_table(MakePreparer make);

namespace table {

// The column whose trimmed heading is `name`: the rightmost exact match (the cell the
// importer reads when a heading repeats), else the rightmost match in any case.
std::optional<size_t> column(const Headings& headings, std::string_view name);

// The first of `names` present in any case, as the file writes it (trimmed).
std::optional<std::string> first_heading(const Headings& headings, std::span<const char* const> names);

// The column the mapping gives `field`, when it names a heading that is present.
std::optional<size_t> mapped_column(const Headings& headings, const json& mapping, const char* field);

// The cell of a column; empty when the column is absent or the row is short.
std::string_view cell(const Row& row, std::optional<size_t> column);

// Writes a cell, first widening a short row to the headings' width.
void put(Row& row, size_t width, size_t column, std::string value);

// Whether a cell holds an amount at all (any digit), as opposed to blank or "--".
bool holds_amount(std::string_view text);

// Cents of a money cell as the importer reads it (cell_cents), or nullopt when the importer
// will refuse the cell: an adapter leaves such a cell as it is, for the row to be refused.
std::optional<int64_t> cents(std::string_view cell);

// Cents as text with two decimals and no grouping: -1234 gives "-12.34".
std::string two_decimals(int64_t cents);

}  // namespace table
}  // namespace import_adapters
