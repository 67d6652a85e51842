// Reading delimited text: bytes to clean UTF-8, a delimiter sniffer and a single-pass
// CSV scanner with standard quoting (doubled quotes, line breaks inside quotes), read row
// by row (CsvReader) or whole (read_csv), never keeping more than MAX_COLUMNS cells a row.
// Exports formats::is_utf8, to_utf8, sniff_delimiter, CsvReader, read_csv, is_dash_blank,
// blank_dash_cells, MAX_COLUMNS and TooWide. Pure functions of their arguments and readers
// owned by one caller; safe to use from any thread.
#pragma once
#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace formats {

using Rows = std::vector<std::vector<std::string>>;

// Shown when a CSV cannot be read at all.
inline constexpr const char* kCsvUnreadable =
    "That file could not be read as a CSV. If it is a spreadsheet, save it as .xlsx or CSV first.";

// The most columns a row of a CSV or a workbook may hold. Blank cells beyond it are dropped
// (spreadsheet programs pad rows with empty cells); a filled one refuses the whole file.
inline constexpr size_t MAX_COLUMNS = 512;
// Shown when a file has something in a column beyond MAX_COLUMNS.
inline constexpr const char* kTooManyColumns =
    "That file has more than 512 columns, far more than any bank or marketplace export. Nothing was "
    "imported. Check it is the right file, or remove the extra columns and save it again.";
// A row with a filled cell beyond MAX_COLUMNS; what() is kTooManyColumns.
struct TooWide : std::runtime_error {
    TooWide() : std::runtime_error(kTooManyColumns) {}
};

// The delimiter among , ; tab | that splits the first 8,000 characters most consistently
// (outside quotes); ',' when nothing is found.
char sniff_delimiter(std::string_view text);

// Whether the bytes are well-formed UTF-8 throughout (to_utf8 would only drop a mark).
bool is_utf8(std::string_view bytes);
// A leading byte-order mark dropped; each invalid sequence replaced by one U+FFFD.
std::string to_utf8(std::string_view bytes);

// Rows of cells, one at a time. Line ends may be \n, \r\n or \r; a blank line is a row with
// no cells; ragged rows are kept as they are. A quote opens a quoted field only at its start.
// Cells are returned exactly as written (no trimming, "--" kept). Beyond `max_columns` a
// blank cell (or "--") is dropped and a filled one throws TooWide. The text must outlive
// the reader.
class CsvReader {
public:
    CsvReader(std::string_view utf8_text, char delimiter, size_t max_columns = MAX_COLUMNS);
    // The next row into `row` (its cells replaced); false at the end of the text.
    bool next(std::vector<std::string>& row);
    // How much of the text has been read, in bytes.
    size_t consumed() const { return at_; }

private:
    std::string_view text_;
    char delimiter_;
    size_t max_columns_;
    std::array<bool, 256> stop_{};  // the delimiter and line breaks end an unquoted stretch
    size_t at_ = 0, width_ = 0;
    std::string dropped_;  // a cell beyond the last column, checked and let go
};

// Every row of the text, as CsvReader reads them. Throws TooWide.
Rows read_csv(std::string_view utf8_text, char delimiter);

// True for a cell that is "--" after trimming spaces and tabs: exports use it for "nothing".
bool is_dash_blank(std::string_view cell);
// Empties every such cell in place (for data rows of a CSV, not for workbooks).
void blank_dash_cells(Rows& rows);

}  // namespace formats
