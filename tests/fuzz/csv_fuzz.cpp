// Fuzz target: bytes of a file read as delimited text, as the importer reads a CSV: cleaned
// to UTF-8, the delimiter sniffed, then rows read one at a time. The only failure a reader
// may report is a row too wide (TooWide).
#include <cstdint>
#include <string>

#include "formats/csv.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string text = formats::to_utf8(bytes);
    fuzz::check(fuzz::is_utf8(text), "to_utf8 gives well-formed UTF-8");
    fuzz::check(formats::is_utf8(text), "is_utf8 knows well-formed UTF-8");
    fuzz::check(formats::is_utf8(bytes) == fuzz::is_utf8(bytes), "is_utf8 agrees on any bytes");

    const char delimiter = formats::sniff_delimiter(text);
    fuzz::check(delimiter == ',' || delimiter == ';' || delimiter == '\t' || delimiter == '|',
                "the delimiter is one of , ; tab |");

    // A narrow reader as well, so rows wider than it are met often.
    for (const size_t columns : {formats::MAX_COLUMNS, size_t(3)}) {
        formats::CsvReader reader(text, delimiter, columns);
        std::vector<std::string> row;
        size_t cell_bytes = 0, consumed = 0;
        try {
            while (reader.next(row)) {
                fuzz::check(row.size() <= columns, "a row holds no more cells than the columns allowed");
                fuzz::check(reader.consumed() > consumed && reader.consumed() <= text.size(),
                            "each row moves the reader forward, within the text");
                consumed = reader.consumed();
                for (const auto& cell : row) {
                    fuzz::check(fuzz::is_utf8(cell), "cells of UTF-8 text are UTF-8");
                    cell_bytes += cell.size();
                }
            }
            fuzz::check(cell_bytes <= text.size(), "cells hold no more text than the file");
        } catch (const formats::TooWide&) {
        }
    }
    try {
        formats::Rows rows = formats::read_csv(text, delimiter);
        formats::blank_dash_cells(rows);
    } catch (const formats::TooWide&) {
    }
    return 0;
}
