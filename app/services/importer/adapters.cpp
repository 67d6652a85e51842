// The adapter registry (PayPal first, then eBay) with guarded recognition, how an export's
// money cells are read, the whole-table form of a preparer, and the table helpers the
// adapters share for reading and rewriting rows aligned to their headings.
#include "services/importer/adapters.h"

#include <algorithm>
#include <cstdlib>

#include "money.h"
#include "services/importer/adapters_internal.h"
#include "support/blanks.h"
#include "support/errors.h"
#include "support/text.h"

namespace import_adapters {

// A cell without any digit reads 0 without parsing; a nullopt from money::checked_cents also reads
// 0, while its BadValue passes to the caller.
int64_t cell_cents(std::string_view cell, std::string_view column) {
    if (!table::holds_amount(cell)) return 0;
    return money::checked_cents(cell, column).value_or(0);
}

std::function<Prepared(const Headings&, Rows, const std::string&, const json&)> whole_table(MakePreparer make) {
    return [make](const Headings& headings, Rows rows, const std::string& home, const json& mapping) {
        // A new preparer on every call, so counts and survey state from one table never carry into
        // another.
        const auto preparer = make(headings, home, mapping);
        // The survey pass sees every row, in order, before any row is rewritten.
        if (preparer->surveys())
            for (const Row& row : rows) preparer->survey(row);
        Prepared out;
        // Reserved for the case where every row is kept; rows left out only leave capacity unused.
        out.rows.reserve(rows.size());
        // Rows are moved into prepare, so the input table is consumed; only the rows it returns
        // are kept, in file order.
        for (Row& row : rows)
            if (auto kept = preparer->prepare(std::move(row))) out.rows.push_back(std::move(*kept));
        // Read after the last row, so it covers every row left out.
        out.counts = preparer->counts();
        return out;
    };
}

const std::vector<Adapter>& all() {
    // PayPal is tried first, so headings that both adapters accept are taken as PayPal.
    static const std::vector<Adapter> adapters = {paypal_adapter(), ebay_adapter()};
    return adapters;
}

const Adapter* recognise_among(const std::vector<Adapter>& adapters, const Headings& headings) {
    for (const Adapter& adapter : adapters) {
        // An adapter without looks_like never recognises a file.
        if (!adapter.looks_like) continue;
        try {
            if (adapter.looks_like(headings)) return &adapter;
        } catch (...) {
            // A file that trips an adapter up is simply not that adapter's export.
        }
    }
    return nullptr;
}

const Adapter* recognise(const Headings& headings) { return recognise_among(all(), headings); }

namespace table {

// Headings are trimmed of every kind of blank, as the importer trims them.
std::optional<size_t> column(const Headings& headings, std::string_view name) {
    // The wanted name is trimmed too, so callers may pass it with surrounding blanks.
    const std::string_view wanted = blanks::trim_blanks(name);
    std::optional<size_t> any_case;
    // Scans right to left: an exact match returns at once, and the first case-insensitive match
    // seen, the rightmost, is kept as fallback; for headings FEE, Fee and name fee, column 1 is
    // returned.
    for (size_t i = headings.size(); i-- > 0;) {
        const std::string_view heading = blanks::trim_blanks(headings[i]);
        if (heading == wanted) return i;
        if (!any_case && text::iequals(heading, wanted)) any_case = i;
    }
    return any_case;
}

std::optional<std::string> first_heading(const Headings& headings, std::span<const char* const> names) {
    for (const char* name : names)
        if (auto at = column(headings, name)) return std::string(blanks::trim_blanks(headings[*at]));
    return std::nullopt;
}

std::optional<size_t> mapped_column(const Headings& headings, const json& mapping, const char* field) {
    // A mapping that is not an object, lacks the field, or holds a non-string or blank heading
    // gives nullopt.
    if (!mapping.is_object()) return std::nullopt;
    auto it = mapping.find(field);
    if (it == mapping.end() || !it->is_string()) return std::nullopt;
    const std::string_view heading = blanks::trim_blanks(it->get_ref<const std::string&>());
    if (heading.empty()) return std::nullopt;
    return column(headings, heading);
}

std::string_view cell(const Row& row, std::optional<size_t> column) {
    if (!column || *column >= row.size()) return {};
    return row[*column];
}

void put(Row& row, size_t width, size_t column, std::string value) {
    // Widens to the larger of the headings' width and column + 1, so a column past the headings
    // still fits; the new cells are empty.
    if (row.size() < std::max(width, column + 1)) row.resize(std::max(width, column + 1));
    row[column] = std::move(value);
}

bool holds_amount(std::string_view text) {
    // Any ASCII digit counts, so n/a and -- are not amounts, while 1.5E+3 is and is left to the
    // money parser.
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<int64_t> cents(std::string_view cell) {
    try {
        // The empty column name does no harm because a BadValue is turned into nullopt and its
        // message is dropped.
        return cell_cents(cell, "");
    } catch (const BadValue&) {
        return std::nullopt;
    }
}

std::string two_decimals(int64_t cents) {
    // Negating in unsigned arithmetic keeps INT64_MIN representable, where negating the signed
    // value would overflow.
    const uint64_t magnitude = cents < 0 ? 0 - static_cast<uint64_t>(cents) : static_cast<uint64_t>(cents);
    const uint64_t hundredths = magnitude % 100;
    std::string out = cents < 0 ? "-" : "";
    out += std::to_string(magnitude / 100);
    out += '.';
    // Two digits are always written: 5 cents gives 0.05 and -5 gives -0.05.
    out += static_cast<char>('0' + hundredths / 10);
    out += static_cast<char>('0' + hundredths % 10);
    return out;
}

}  // namespace table
}  // namespace import_adapters
