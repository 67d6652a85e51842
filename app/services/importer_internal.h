// Pieces shared by the importer's own source files: reading an upload into rows (for the
// preview and for a run), the file fingerprint, and cutting text to a length.
// Not for other services. Pure functions of their arguments; safe from any thread.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/importer.h"

namespace importer::detail {

// What the preview reads of a file: at most its first rows for a CSV, the chosen sheet of
// a workbook.
struct PreviewSheet {
    bool workbook = false;
    Rows rows;
    char delimiter = ',';                 // sniffed (CSV only)
    size_t line_breaks = 0;               // in the whole text (CSV only)
    std::optional<std::string> sheet;     // the sheet used (workbook only)
    std::vector<std::string> sheets;      // every sheet name (workbook only)
};
// BadValue with the person's sentence for the old binary format, a workbook that cannot be
// opened or holds nothing, and text that is not a CSV.
PreviewSheet read_for_preview(const std::string& bytes, const std::optional<std::string>& sheet);

// BadValue for the older binary spreadsheet format.
void refuse_old_format(const std::string& bytes);

// The whole file as headings (trimmed) and data rows: blank rows dropped, every row as
// long as the headings, "--" emptied in a CSV. Refuses as read_for_preview does.
struct Table {
    Row headings;
    Rows rows;
};
Table read_table(const std::string& bytes, const std::string& delimiter, const std::optional<std::string>& sheet);

// The first 16 hex digits of the SHA-256 of the bytes.
std::string fingerprint(std::string_view bytes);
// The first `limit` characters (code points) of the text.
std::string first_chars(std::string_view text, size_t limit);
// A trimmed copy of a cell.
std::string trimmed(std::string_view cell);

}  // namespace importer::detail
