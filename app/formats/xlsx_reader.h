// Reading .xlsx workbooks into rows of text: sniffing the file kind by its magic bytes,
// listing sheets and reading one sheet in a streaming pass (libzip + pugixml), row by row
// (XlsxRows) or whole, with shared and inline strings, cached formula values, dates as ISO
// text, and caps on inflated size and on columns (MAX_COLUMNS, as for a CSV).
// Exports formats::detect_kind, XlsxRows, xlsx_sheet_names, read_xlsx, choose_sheet,
// UnreadableFile. Pure functions of their arguments and readers owned by one caller; safe
// to use from any thread.
#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "formats/csv.h"

namespace formats {

// Shown when a workbook cannot be opened, is not a workbook, or is too large when inflated.
inline constexpr const char* kXlsxUnreadable =
    "That file could not be opened as a spreadsheet. If it came from another program, try "
    "opening it and saving it again as .xlsx or CSV.";
// Shown for the older binary .xls format.
inline constexpr const char* kOldExcelRefused =
    "This is the older .xls format, which this cannot read. Open it and use Save As to make it "
    "a .xlsx or a CSV, then try again.";
// Shown when no sheet holds two filled rows.
inline constexpr const char* kXlsxNothingToImport =
    "There was nothing to import in that spreadsheet. Check you saved the sheet with your "
    "transactions on it.";

struct XlsxLimits {
    size_t max_inflated_bytes = 512u << 20;  // per entry and in total
    size_t max_rows = 2'000'000;
    size_t max_blank_cells = 10'000'000;  // empty cells placed to fill gaps before later cells
};

enum class FileKind { Csv, Xlsx, OldExcel };

// By magic bytes: PK\x03\x04 -> Xlsx, D0 CF 11 E0 (OLE2) -> OldExcel, anything else -> Csv.
FileKind detect_kind(std::string_view bytes);

// A corrupt zip, a zip that is not a workbook, too large when inflated. what() is
// kXlsxUnreadable, a plain sentence for the person. (A workbook too wide to read throws
// TooWide, from csv.h, with its own sentence.)
struct UnreadableFile : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A workbook read one row at a time: a sheet is inflated and parsed a piece (about a
// megabyte of XML) at a time, so memory follows the rows of one piece, not the sheet.
// Cells are as read_xlsx gives them. Every call throws UnreadableFile for a damaged or
// hostile file, and TooWide for a filled cell beyond MAX_COLUMNS. `bytes` must outlive it.
class XlsxRows {
public:
    explicit XlsxRows(std::string_view bytes, const XlsxLimits& limits = {});
    ~XlsxRows();
    XlsxRows(const XlsxRows&) = delete;
    XlsxRows& operator=(const XlsxRows&) = delete;

    // Sheet names in workbook order.
    std::vector<std::string> sheet_names() const;
    // Starts on the sheet so named ("" = the first); UnreadableFile when there is none.
    void open(const std::string& sheet);
    // Starts on the importer's choice (as choose_sheet): false when no sheet has two rows
    // holding a filled cell. The rows read to decide come again from next().
    bool open_chosen(const std::string& wanted);
    // The name of the sheet being read.
    const std::string& sheet() const;
    // The next row holding a filled cell, with its number from 0 in the sheet (rows between
    // are empty); false at the end of the sheet.
    bool next(std::vector<std::string>& cells, size_t& number);
    // Roughly how many rows the sheet holds, judged from the part of it read so far.
    size_t row_estimate() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Sheet names in workbook order. Throws UnreadableFile.
std::vector<std::string> xlsx_sheet_names(std::string_view bytes);

// One sheet as rows of trimmed cell text ("" = the first sheet). Cell references place values
// in their column and row, gaps filled with ""; trailing rows with no filled cell are dropped.
// Numbers: whole ones without a decimal point, others in shortest round-trip form; dates
// "YYYY-MM-DD", date-times "YYYY-MM-DDTHH:MM:SS", times "HH:MM:SS"; formulas by their cached
// value (empty when none); booleans TRUE/FALSE; errors as their text.
// Throws UnreadableFile, also when a named sheet does not exist.
Rows read_xlsx(std::string_view bytes, const std::string& sheet = "", const XlsxLimits& limits = {});

struct ChosenSheet {
    std::string name;
    Rows rows;
};
// The importer's choice: the named sheet when it exists, otherwise every sheet in order; the
// first one with at least two rows holding a filled cell. nullopt when none has (show
// kXlsxNothingToImport). Throws UnreadableFile.
std::optional<ChosenSheet> choose_sheet(std::string_view bytes, const std::string& wanted = "",
                                        const XlsxLimits& limits = {});

}  // namespace formats
