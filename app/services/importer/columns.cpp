// Columns of an export: finding the heading row under titles and notes, suggesting a
// mapping from the headings, checking a mapping, and reading a row's money.
#include <algorithm>

#include "money.h"
#include "services/importer/adapters.h"
#include "services/importer/importer.h"
#include "support/blanks.h"
#include "support/errors.h"
#include "support/text.h"

namespace importer {
namespace {

// Heading words for each field, in field order; an alias matches anywhere in a heading.
const std::vector<std::vector<std::string>> ALIASES = {
    {"date", "transaction date", "processed date", "posting date", "value date"},
    {"description", "name", "details", "narrative", "transaction details", "item title", "merchant", "payee",
     "transaction subject"},
    {"amount", "net", "value", "transaction amount", "gross"},
    {"debit", "debit amount", "withdrawal", "money out"},
    {"credit", "credit amount", "deposit", "money in"},
    {"fee", "fees", "fee amount", "transaction fee"},
    {"postage", "shipping", "shipping and handling", "delivery", "postage and packaging", "shipping charged"},
    {"reference", "transaction id", "receipt id", "invoice", "order id", "id"},
    {"note", "notes", "memo", "comment", "subject", "type"},
};

// Only the first eight rows are searched for a fallback starting row, while find_heading_row
// scores up to HEADING_SEARCH_ROWS rows.
constexpr size_t FIRST_PASS_ROWS = 8;
// A cell longer than 40 code points is not scored as a heading, so a long title or note that
// happens to mention "date" or "amount" adds nothing to its row's score.
constexpr size_t LONGEST_HEADING = 40;

// The text must already be lowered, and the alias may appear anywhere in it: "posting date" and
// "transaction date" both match the alias "date".
bool has_alias(std::string_view lowered, Field f) {
    for (const auto& alias : ALIASES[f])
        if (lowered.find(alias) != std::string_view::npos) return true;
    return false;
}

bool has_any_alias(std::string_view lowered) {
    for (int f = 0; f < FIELD_COUNT; ++f)
        if (has_alias(lowered, static_cast<Field>(f))) return true;
    return false;
}

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "café", which is five
// bytes, counts as 4.
size_t code_points(std::string_view s) {
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

size_t filled_cells(const Row& row) {
    return static_cast<size_t>(
        std::count_if(row.begin(), row.end(), [](const std::string& c) { return !blanks::trim_blanks(c).empty(); }));
}

// How many of the nine fields some short, filled cell of the row names.
int heading_score(const Row& row) {
    std::vector<std::string> cells;
    for (const auto& cell : row) {
        const auto trimmed = blanks::trim_blanks(cell);
        if (!trimmed.empty() && code_points(trimmed) <= LONGEST_HEADING) cells.push_back(text::lower(trimmed));
    }
    int score = 0;
    for (int f = 0; f < FIELD_COUNT; ++f)
        if (std::any_of(cells.begin(), cells.end(), [&](const auto& c) { return has_alias(c, static_cast<Field>(f)); }))
            ++score;
    return score;
}

// The row to start from: the first of the opening rows with two filled cells that
// mentions any field, else the first with two filled cells, else row 0.
size_t starting_row(const Rows& rows) {
    std::optional<size_t> fallback;
    for (size_t i = 0; i < rows.size() && i < FIRST_PASS_ROWS; ++i) {
        if (filled_cells(rows[i]) < 2) continue;
        if (!fallback) fallback = i;
        std::string joined;
        // Cells are joined with spaces and no length limit is applied, unlike heading_score, so a
        // single long title cell that contains an alias is enough here.
        for (const auto& cell : rows[i]) joined += (joined.empty() ? "" : " ") + cell;
        if (has_any_alias(text::lower(joined))) return i;
    }
    // With no row of two filled cells among the first eight, row 0 is used.
    return fallback.value_or(0);
}

std::string mapped_heading(const json& mapping, const char* field) {
    // A mapping that is not an object, a missing field, or a non-string value all give "", which
    // every caller treats as unmapped; the value is trimmed.
    if (!mapping.is_object()) return "";
    auto it = mapping.find(field);
    if (it == mapping.end() || !it->is_string()) return "";
    return std::string(blanks::trim_blanks(it->get_ref<const std::string&>()));
}

}  // namespace

size_t find_heading_row(const Rows& rows) {
    size_t best = starting_row(rows);
    // Starting at 1 means a row must name at least two fields to replace starting_row's choice;
    // the strict > keeps the earliest row on a tie.
    int best_score = 1;
    for (size_t i = 0; i < rows.size() && i < HEADING_SEARCH_ROWS; ++i) {
        const int score = heading_score(rows[i]);
        if (score > best_score) best = i, best_score = score;
    }
    return best;
}

json suggest_mapping(const Row& headings) {
    // The adapter's own mapping is kept only when it maps a date; otherwise the alias matching
    // below is used.
    if (const auto* adapter = import_adapters::recognise(headings)) {
        json exact = adapter->mapping_for_importer(headings);
        if (!mapped_heading(exact, "date").empty()) return exact;
    }
    json out = json::object();
    // A heading is given to at most one field, and fields claim headings in field order, so when
    // one heading holds aliases of several fields, the earliest field takes it.
    std::vector<bool> taken(headings.size(), false);
    for (int f = 0; f < FIELD_COUNT; ++f) {
        for (size_t i = 0; i < headings.size(); ++i) {
            if (taken[i] || !has_alias(text::lower(blanks::trim_blanks(headings[i])), static_cast<Field>(f))) continue;
            // The trimmed heading is stored; column_of compares it against trimmed headings when
            // binding.
            out[FIELDS[f]] = std::string(blanks::trim_blanks(headings[i]));
            taken[i] = true;
            break;
        }
    }
    return out;
}

json read_mapping(std::string_view text) {
    // Parsing without exceptions gives a discarded value on bad JSON, which is turned into the
    // person's sentence below.
    json parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        throw BadValue("That column mapping could not be read. Set the columns again on the import screen.");
    return parsed;
}

void check_mapping(const json& mapping) {
    if (mapped_heading(mapping, "date").empty()) throw BadValue("A date column must be mapped.");
    // Mapping only a debit column, or only a credit column, is enough to pass.
    if (mapped_heading(mapping, "amount").empty() && mapped_heading(mapping, "debit").empty() &&
        mapped_heading(mapping, "credit").empty())
        throw BadValue("Map either an amount column, or debit and credit columns.");
}

int column_of(const Row& headings, std::string_view heading) {
    // Scanning from the end makes a repeated heading resolve to its rightmost column.
    for (size_t i = headings.size(); i-- > 0;)
        if (blanks::trim_blanks(headings[i]) == heading) return static_cast<int>(i);
    return -1;
}

Columns bind_columns(const json& mapping, const Row& headings) {
    Columns c;
    for (int f = 0; f < FIELD_COUNT; ++f) {
        c.heading[f] = mapped_heading(mapping, FIELDS[f]);
        // A field can be named yet absent from the headings: named is then true and at is -1, so
        // mapped() holds and cell() gives "".
        c.named[f] = !c.heading[f].empty();
        c.at[f] = c.named[f] ? column_of(headings, c.heading[f]) : -1;
    }
    return c;
}

std::string_view Columns::cell(const Row& row, Field f) const {
    const int i = at[f];
    // A row shorter than the headings gives an empty view rather than reading past its end.
    return i >= 0 && static_cast<size_t>(i) < row.size() ? std::string_view(row[static_cast<size_t>(i)])
                                                          : std::string_view();
}

Amounts read_amounts(const Columns& columns, const Row& row, bool invert) {
    // The heading is passed along so that a refused figure can name its column.
    const auto cents = [&](Field f) { return import_adapters::cell_cents(columns.cell(row, f), columns.heading[f]); };
    Amounts a;
    // When an amount column is mapped, debit and credit are not read at all.
    if (columns.mapped(AMOUNT)) {
        a.amount = cents(AMOUNT);
    } else {
        const int64_t debit = cents(DEBIT);
        // Only the debit's size counts, so a debit written as 12.50 or as -12.50 gives the same
        // result: a credit of 0 less 1250 cents is -1250.
        a.amount = cents(CREDIT) - (debit < 0 ? -debit : debit);
        if (!money::within_range(a.amount))  // each is within range, the two together need not be
            money::require_range(a.amount, columns.heading[CREDIT] + " less " + columns.heading[DEBIT]);
    }
    // The amount is negated after the range check; fee and postage keep their signs.
    if (invert) a.amount = -a.amount;
    a.fee = cents(FEE);
    a.postage = cents(POSTAGE);
    return a;
}

}  // namespace importer
