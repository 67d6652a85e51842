// Reading an upload into rows of text: a workbook's chosen sheet or a CSV, for the preview
// (the first rows only) and for a run (the whole file as headings and data rows).
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

#include "formats/csv.h"
#include "formats/xlsx_reader.h"
#include "services/importer_internal.h"
#include "support/blanks.h"
#include "support/errors.h"

namespace importer::detail {
namespace {

// Upper bound on preview rows, applied after the CSV is read.
constexpr size_t PREVIEW_ROWS = 81;
// The preview scans only this many lines of a CSV (more than its rows, for quoted breaks).
constexpr size_t PREVIEW_LINES = 400;

// Refuses the old binary format on every path that asks; anything that is not Xlsx is treated as
// CSV text.
bool is_workbook(const std::string& bytes) {
    const auto kind = formats::detect_kind(bytes);
    if (kind == formats::FileKind::OldExcel) throw BadValue(formats::kOldExcelRefused);
    return kind == formats::FileKind::Xlsx;
}

// An absent sheet is passed as ""; reader errors and an empty result both become BadValue, the
// reader's own message kept.
formats::ChosenSheet chosen_sheet(const std::string& bytes, const std::optional<std::string>& sheet) {
    try {
        auto chosen = formats::choose_sheet(bytes, sheet.value_or(""));
        if (!chosen) throw BadValue(formats::kXlsxNothingToImport);
        return std::move(*chosen);
    } catch (const formats::UnreadableFile& e) {
        throw BadValue(e.what());
    } catch (const formats::TooWide& e) {
        throw BadValue(e.what());
    }
}

std::vector<std::string> sheet_names(const std::string& bytes) {
    try {
        return formats::xlsx_sheet_names(bytes);
    } catch (const formats::UnreadableFile& e) {
        throw BadValue(e.what());
    }
}

// The file as UTF-8 text; text holding NUL bytes is some other kind of file.
std::string csv_text(const std::string& bytes) {
    // The NUL check runs on the converted text, so a NUL produced by conversion also refuses the
    // file.
    std::string text = formats::to_utf8(bytes);
    if (std::memchr(text.data(), '\0', text.size())) throw BadValue(formats::kCsvUnreadable);
    return text;
}

// The text up to (and including) its n-th line break; the whole text when it has fewer.
std::string_view first_lines(std::string_view text, size_t n) {
    // Example: "a\nb\nc" with n=2 gives "a\nb\n"; with n=0 the loop never runs and the view is
    // empty.
    size_t at = 0;
    for (size_t i = 0; i < n; ++i) {
        at = text.find('\n', at);
        if (at == std::string_view::npos) return text;
        ++at;
    }
    return text.substr(0, at);
}

// A row with no cells counts as blank, since all_of is true on an empty range.
bool blank_row(const Row& row) {
    return std::all_of(row.begin(), row.end(), [](const std::string& c) { return blanks::trim_blanks(c).empty(); });
}

// Both the literal two characters backslash-t and "tab" mean a tab; any other text uses only its
// first character, so ";;" gives ';'.
char delimiter_of(const std::string& given) {
    if (given.empty()) return ',';
    if (given == "\\t" || given == "tab") return '\t';
    return given[0];
}

// Rows above the heading row are discarded. In a CSV, dash-blank cells are emptied before the
// blank check, so a row of only such cells is dropped.
Table table_from(Rows rows, bool csv) {
    Table t;
    if (rows.empty()) return t;
    const size_t heading = find_heading_row(rows);
    for (const auto& cell : rows[heading]) t.headings.push_back(trimmed(cell));
    t.rows.reserve(rows.size() - heading);
    for (size_t i = heading + 1; i < rows.size(); ++i) {
        Row& row = rows[i];
        if (csv)
            for (auto& cell : row)
                if (formats::is_dash_blank(cell)) cell.clear();
        if (blank_row(row)) continue;
        // Short rows are padded with empty cells and long ones truncated, so every row indexes
        // like the headings.
        row.resize(t.headings.size());
        t.rows.push_back(std::move(row));
    }
    return t;
}

}  // namespace

void refuse_old_format(const std::string& bytes) {
    if (formats::detect_kind(bytes) == formats::FileKind::OldExcel) throw BadValue(formats::kOldExcelRefused);
}

// For a workbook, delimiter stays ',' and line_breaks 0; for CSV, the sheet fields stay empty.
PreviewSheet read_for_preview(const std::string& bytes, const std::optional<std::string>& sheet) {
    PreviewSheet p;
    if (is_workbook(bytes)) {
        p.workbook = true;
        p.sheets = sheet_names(bytes);
        auto chosen = chosen_sheet(bytes, sheet);
        p.sheet = chosen.name;
        p.rows = std::move(chosen.rows);
        return p;
    }
    const std::string text = csv_text(bytes);
    // The delimiter is sniffed and the line breaks counted over the whole text, but only the first
    // PREVIEW_LINES lines are parsed.
    p.delimiter = formats::sniff_delimiter(text);
    p.line_breaks = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    const std::string_view head = first_lines(text, PREVIEW_LINES);
    try {
        p.rows = formats::read_csv(head, p.delimiter);
    } catch (const formats::TooWide& e) {
        throw BadValue(e.what());
    }
    // head is shorter than text only when the text has more than PREVIEW_LINES line breaks; only
    // then is the last parsed row dropped.
    if (head.size() < text.size() && !p.rows.empty()) p.rows.pop_back();  // may be cut short
    if (p.rows.size() > PREVIEW_ROWS) p.rows.resize(PREVIEW_ROWS);
    return p;
}

// A run uses the delimiter it is given, not a sniffed one; a workbook's rows skip the dash-blank
// step.
Table read_table(const std::string& bytes, const std::string& delimiter, const std::optional<std::string>& sheet) {
    if (is_workbook(bytes)) return table_from(chosen_sheet(bytes, sheet).rows, false);
    try {
        return table_from(formats::read_csv(csv_text(bytes), delimiter_of(delimiter)), true);
    } catch (const formats::TooWide& e) {
        throw BadValue(e.what());
    }
}

// Each of the first 8 digest bytes becomes two lowercase hex digits, high nibble first: byte 0xA7
// gives "a7".
std::string fingerprint(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < 8 && i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xF];
    }
    return out;
}

// Continuation bytes are skipped, so count counts lead bytes; the cut falls before the lead byte
// of character limit+1: "héllo" with limit 2 gives "hé", and limit 0 gives "".
std::string first_chars(std::string_view text, size_t limit) {
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (count++ == limit) return std::string(text.substr(0, i));
    }
    return std::string(text);
}

// Which characters count as blanks is decided by blanks::trim_blanks.
std::string trimmed(std::string_view cell) { return std::string(blanks::trim_blanks(cell)); }

}  // namespace importer::detail
