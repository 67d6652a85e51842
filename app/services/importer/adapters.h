// Internal to services/importer/: for its own files (and their unit tests) only.
// Recognised marketplace exports: each adapter knows one provider's file by its headings,
// gives the exact importer mapping, names the categories for its row types, rewrites the
// rows before import where needed (a row at a time, so a file's rows need not be held),
// and explains how to download the file. Also how an export's money cells are read.
// Adapters are immutable after start-up and safe from any thread; a RowPreparer belongs to
// one run.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"

namespace import_adapters {

using Headings = std::vector<std::string>;
using Row = std::vector<std::string>;
using Rows = std::vector<Row>;  // each row aligned to the headings

struct Prepared {
    Rows rows;          // the rewritten rows, aligned to the same headings
    json counts;        // what was left out: any of moved, not_final, repeats
};

// Rewrites one file's rows for the importer, in file order.
class RowPreparer {
public:
    virtual ~RowPreparer() = default;
    // True when every row must be shown to survey() before the first prepare(): the file is
    // then read twice, the same rows in the same order.
    virtual bool surveys() const { return false; }
    virtual void survey(const Row&) {}
    // The row as the importer should read it, or nullopt when it is left out (and counted).
    virtual std::optional<Row> prepare(Row row) = 0;
    // What was left out so far: any of moved, not_final, repeats.
    virtual json counts() const = 0;
};
using MakePreparer =
    std::function<std::unique_ptr<RowPreparer>(const Headings&, const std::string& home_currency, const json& mapping)>;

// Cents of a money cell as exports write them: a cell with no digit at all ("", "--",
// "n/a") reads 0; anything else goes through money::checked_cents, so a figure beyond the
// books' range, or text such as 1.5E+3, throws BadValue naming `column` rather than being
// read as some other number.
int64_t cell_cents(std::string_view cell, std::string_view column);

struct Adapter {
    std::string channel;  // "paypal", "ebay"
    std::function<bool(const Headings&)> looks_like;
    std::function<json(const Headings&)> mapping_for_importer;
    std::function<std::optional<std::string>(const Headings&)> settlement_header;
    // A category code for a row type (its notes text, trimmed and lower-cased) and a part
    // ("gross", "postage", "fee" or "other"), or nullopt.
    std::function<std::optional<std::string>(const std::string& row_type, const std::string& part)> account_for;
    std::vector<std::string> skip_types;
    // Optional: empty when the adapter does not rewrite rows. A preparer for one file.
    MakePreparer preparer;
    // The same over a whole table at once (set with preparer).
    std::function<Prepared(const Headings&, Rows, const std::string& home_currency, const json& mapping)> prepare;
    std::function<json()> how_to_export;
};

// Every adapter, in the order they are tried: PayPal activity file first, then eBay report.
const std::vector<Adapter>& all();
// The first adapter whose looks_like holds (one that fails counts as not recognising).
const Adapter* recognise(const Headings& headings);

}  // namespace import_adapters
