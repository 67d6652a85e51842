// Internal to services/importer/: for its own files (and their unit tests) only.
// Pieces shared by the importer's own source files: an upload opened for reading, its raw
// rows one at a time, its data rows under the headings found, what the preview reads, the
// file fingerprint, and cutting text to a length. Not for other services.
// Pure functions of their arguments, and readers owned by one caller; safe from any thread.
#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/importer/importer.h"

namespace importer::detail {

// An uploaded file ready to be read: a workbook, or CSV text. The text is a view of the
// bytes when they are clean UTF-8 (a leading byte-order mark left out), else a repaired
// copy. BadValue with the person's sentence for the older binary format and for text
// holding NUL bytes. The bytes must outlive it.
class Upload {
public:
    explicit Upload(const std::string& bytes);
    Upload(const Upload&) = delete;
    Upload& operator=(const Upload&) = delete;

    const std::string& bytes() const { return bytes_; }
    bool workbook() const { return workbook_; }
    std::string_view text() const { return text_; }  // CSV only

private:
    const std::string& bytes_;
    bool workbook_ = false;
    std::string repaired_;
    std::string_view text_;
};

// The raw rows of an upload, in order, each with its number from 0: the CSV text's rows
// (all of `text`, which may be a first part of the upload's), or the rows holding a filled
// cell of the workbook's chosen sheet (see formats::choose_sheet; numbers of empty rows are
// passed over). BadValue with the person's sentence for a workbook that cannot be read,
// holds nothing to import, or a file too wide.
class RowSource {
public:
    RowSource(const Upload& upload, std::string_view text, char delimiter, const std::optional<std::string>& sheet);
    ~RowSource();
    bool next(Row& row, size_t& number);
    std::optional<std::string> sheet() const;  // the workbook's sheet being read
    std::vector<std::string> sheets() const;    // every sheet of a workbook
    size_t row_estimate() const;                // the rows it holds, roughly

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The data rows of an upload: its heading row found among the first rows (trimmed), then
// every row after it that is not blank, one at a time, as long as the headings ("--"
// emptied in a CSV). The rows are never all held at once. Refuses as RowSource does.
class Table {
public:
    Table(const Upload& upload, const std::string& delimiter, const std::optional<std::string>& sheet);
    ~Table();
    const Row& headings() const;
    // Whether any data row follows the headings.
    bool has_rows();
    bool next(Row& row);
    // Roughly how many data rows the file holds.
    size_t row_estimate() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// What the preview reads of a file: at most its first rows for a CSV, the first rows of
// the chosen sheet of a workbook (empty rows between in place).
struct PreviewSheet {
    bool workbook = false;
    Rows rows;
    char delimiter = ',';                 // sniffed (CSV only)
    size_t lines = 0;                     // in the whole text (CSV only; see text_lines)
    size_t sheet_rows = 0;                // rows up to the last filled one (workbook only)
    std::optional<std::string> sheet;     // the sheet used (workbook only)
    std::vector<std::string> sheets;      // every sheet name (workbook only)
};
// BadValue with the person's sentence for the old binary format, a workbook that cannot be
// opened or holds nothing, and text that is not a CSV. A workbook's sheet is read to its end
// for sheet_rows only when `measure` holds.
PreviewSheet read_for_preview(const std::string& bytes, const std::optional<std::string>& sheet, bool measure = true);

// BadValue for the older binary spreadsheet format.
void refuse_old_format(const std::string& bytes);

// How many lines CSV text holds: the line break that ends the last line starts no new one,
// and blank lines after the last filled one are not counted.
size_t text_lines(std::string_view text);
// The first 16 hex digits of the SHA-256 of the bytes.
std::string fingerprint(std::string_view bytes);
// The first `limit` characters (code points) of the text.
std::string first_chars(std::string_view text, size_t limit);
// A trimmed copy of a cell.
std::string trimmed(std::string_view cell);

}  // namespace importer::detail
