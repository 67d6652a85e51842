// The preview of an upload: its headings and where they are (the row's index in the file
// or sheet, 0 for the first), first rows, a suggested mapping, the recognised export (if
// any), how its dates are written and roughly how many rows it holds.
#include <algorithm>

#include "services/importer/adapters.h"
#include "services/importer/internal.h"
#include "support/blanks.h"

namespace importer {
namespace {

constexpr size_t SHOWN_ROWS = 10;

bool has_filled_cell(const Rows& rows) {
    return std::any_of(rows.begin(), rows.end(), [](const Row& row) {
        return std::any_of(row.begin(), row.end(),
                           [](const std::string& c) { return !blanks::trim_blanks(c).empty(); });
    });
}

json delimiter_text(const detail::PreviewSheet& p) {
    return p.workbook ? std::string() : std::string(1, p.delimiter);
}

// The date column's values in the rows after the headings, as the suggestion names it.
std::vector<std::string> date_values(const Rows& rows, size_t heading, const Row& headings, const json& suggested) {
    std::vector<std::string> values;
    auto it = suggested.find("date");
    if (it == suggested.end() || !it->is_string()) return values;
    const int column = column_of(headings, blanks::trim_blanks(it->get_ref<const std::string&>()));
    if (column < 0) return values;
    for (size_t i = heading + 1; i < rows.size(); ++i)
        if (static_cast<size_t>(column) < rows[i].size()) values.push_back(rows[i][static_cast<size_t>(column)]);
    return values;
}

json empty_preview(const detail::PreviewSheet& p) {
    return {{"headers", json::array()},        {"header_row", nullptr},
            {"rows", json::array()},
            {"delimiter", delimiter_text(p)},  {"suggested", json::object()},
            {"recognised", nullptr},           {"date_order", infer_date_order({})},
            {"kind", "csv"},                   {"sheet", nullptr},
            {"sheets", json::array()}};
}

Row trimmed_headings(const Row& row) {
    Row out;
    out.reserve(row.size());
    for (const auto& cell : row) out.push_back(detail::trimmed(cell));
    return out;
}

}  // namespace

json sniff(const std::string& bytes, const std::optional<std::string>& sheet) {
    const detail::PreviewSheet p = detail::read_for_preview(bytes, sheet);
    if (!p.workbook && !has_filled_cell(p.rows)) return empty_preview(p);

    const size_t heading = find_heading_row(p.rows);
    const Row headers = trimmed_headings(p.rows[heading]);
    const json suggested = suggest_mapping(headers);
    const auto* adapter = import_adapters::recognise(headers);

    json shown = json::array();
    for (size_t i = heading + 1; i < p.rows.size() && shown.size() < SHOWN_ROWS; ++i) shown.push_back(p.rows[i]);
    const size_t rows = p.workbook ? p.sheet_rows : p.lines;  // the headings' row and those above it are not data
    const size_t estimate = rows > heading ? rows - heading - 1 : 0;

    return {{"headers", headers},
            {"header_row", heading},
            {"rows", shown},
            {"delimiter", delimiter_text(p)},
            {"suggested", suggested},
            {"recognised", adapter && adapter->how_to_export ? adapter->how_to_export() : json(nullptr)},
            {"date_order", infer_date_order(date_values(p.rows, heading, headers, suggested))},
            {"row_estimate", estimate},
            {"kind", p.workbook ? "xlsx" : "csv"},
            {"sheet", p.sheet ? json(*p.sheet) : json(nullptr)},
            {"sheets", p.sheets}};
}

Row headings_of(const std::string& bytes, const std::optional<std::string>& sheet) {
    const detail::PreviewSheet p = detail::read_for_preview(bytes, sheet, false);
    if (p.rows.empty()) return {};
    return trimmed_headings(p.rows[find_heading_row(p.rows)]);
}

}  // namespace importer
