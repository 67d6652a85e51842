// Recognised marketplace exports: each adapter knows one provider's file by its headings,
// gives the exact importer mapping, names the categories for its row types, rewrites the
// rows before import where needed, and explains how to download the file. Adapters are
// immutable after start-up; safe from any thread.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/json.h"

namespace import_adapters {

using Headings = std::vector<std::string>;
using Rows = std::vector<std::vector<std::string>>;  // each row aligned to the headings

struct Prepared {
    Rows rows;          // the rewritten rows, aligned to the same headings
    json counts;        // what was left out: any of moved, not_final, repeats
};

struct Adapter {
    std::string channel;  // "paypal", "ebay"
    std::function<bool(const Headings&)> looks_like;
    std::function<json(const Headings&)> mapping_for_importer;
    std::function<std::optional<std::string>(const Headings&)> settlement_header;
    // A category code for a row type (its notes text, trimmed and lower-cased) and a part
    // ("gross", "postage", "fee" or "other"), or nullopt.
    std::function<std::optional<std::string>(const std::string& row_type, const std::string& part)> account_for;
    std::vector<std::string> skip_types;
    // Optional: empty when the adapter does not rewrite rows.
    std::function<Prepared(const Headings&, Rows, const std::string& home_currency, const json& mapping)> prepare;
    std::function<json()> how_to_export;
};

// Every adapter, in the order they are tried: PayPal activity file first, then eBay report.
const std::vector<Adapter>& all();
// The first adapter whose looks_like holds (one that fails counts as not recognising).
const Adapter* recognise(const Headings& headings);

}  // namespace import_adapters
