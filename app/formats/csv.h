// Reading delimited text: bytes to clean UTF-8, a delimiter sniffer and a single-pass
// CSV scanner with standard quoting (doubled quotes, line breaks inside quotes).
// Exports formats::to_utf8, sniff_delimiter, read_csv, is_dash_blank, blank_dash_cells.
// Pure functions of their arguments; safe to call from any thread.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace formats {

using Rows = std::vector<std::vector<std::string>>;

// Shown when a CSV cannot be read at all.
inline constexpr const char* kCsvUnreadable =
    "That file could not be read as a CSV. If it is a spreadsheet, save it as .xlsx or CSV first.";

// The delimiter among , ; tab | that splits the first 8,000 characters most consistently
// (outside quotes); ',' when nothing is found.
char sniff_delimiter(std::string_view text);

// A leading byte-order mark dropped; each invalid sequence replaced by one U+FFFD.
std::string to_utf8(std::string_view bytes);

// Rows of cells. Line ends may be \n, \r\n or \r; a blank line is a row with no cells;
// ragged rows are kept as they are. A quote opens a quoted field only at its start.
// Cells are returned exactly as written (no trimming, "--" kept).
Rows read_csv(std::string_view utf8_text, char delimiter);

// True for a cell that is "--" after trimming spaces and tabs: exports use it for "nothing".
bool is_dash_blank(std::string_view cell);
// Empties every such cell in place (for data rows of a CSV, not for workbooks).
void blank_dash_cells(Rows& rows);

}  // namespace formats
