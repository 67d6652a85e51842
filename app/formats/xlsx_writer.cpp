// The libxlsxwriter owner: every failure of the library becomes an xlsx::Error.
#include "formats/xlsx_writer.h"

#include <xlsxwriter.h>

namespace xlsx {
namespace {

constexpr size_t MAX_CELL_TEXT = 32767;  // the most characters a cell holds

// Turns any libxlsxwriter status other than success into an Error that joins the step's name with
// the library's own description, as in "text cell: …".
void check(lxw_error rc, const char* what) {
    if (rc != LXW_NO_ERROR) throw Error(std::string(what) + ": " + lxw_strerror(rc));
}

// Text cut to what a cell can hold, never in the middle of a UTF-8 sequence.
std::string cell_text(std::string_view value) {
    if (value.size() <= MAX_CELL_TEXT) return std::string(value);
    // Steps back from the cap while the byte at `end` is a UTF-8 continuation byte (10xxxxxx), so
    // the cut falls just before a lead byte. Example: a 3-byte character whose lead byte sits at
    // 32766 stops `end` at 32766, keeping 32766 bytes.
    size_t end = MAX_CELL_TEXT;
    while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) --end;
    return std::string(value.substr(0, end));
}

}  // namespace

// Column i of the vector becomes sheet column i, so the vector's order is the column order; each
// heading goes into row 0.
void Sheet::headings(const std::vector<Column>& columns, Format style) {
    for (size_t i = 0; i < columns.size(); ++i) {
        const int col = static_cast<int>(i);
        text(0, col, columns[i].heading, style);
        width(col, columns[i].width);
    }
}

void Sheet::width(int col, double characters) {
    check(worksheet_set_column(sheet_, static_cast<lxw_col_t>(col), static_cast<lxw_col_t>(col),
                               characters, nullptr),
          "column width");
}

// The rows above `rows` stay in view while scrolling; no column is frozen.
void Sheet::freeze_rows(int rows) { worksheet_freeze_panes(sheet_, static_cast<lxw_row_t>(rows), 0); }

void Sheet::filter(int first_row, int first_col, int last_row, int last_col) {
    check(worksheet_autofilter(sheet_, static_cast<lxw_row_t>(first_row), static_cast<lxw_col_t>(first_col),
                               static_cast<lxw_row_t>(last_row), static_cast<lxw_col_t>(last_col)),
          "filter");
}

void Sheet::text(int row, int col, std::string_view value, Format style) {
    // The cut copy is held in `s` so that its c_str() stays valid for the whole library call.
    const std::string s = cell_text(value);
    check(worksheet_write_string(sheet_, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(col),
                                 s.c_str(), style),
          "text cell");
}

void Sheet::number(int row, int col, double value, Format style) {
    check(worksheet_write_number(sheet_, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(col), value,
                                 style),
          "number cell");
}

void Sheet::date(int row, int col, int y, int m, int d, Format style) {
    // The time part is zero, so the cell holds midnight at the start of that day.
    lxw_datetime when = {y, m, d, 0, 0, 0.0};
    check(worksheet_write_datetime(sheet_, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(col),
                                   &when, style),
          "date cell");
}

void Sheet::blank(int row, int col, Format style) {
    if (!style) return;  // an unstyled blank cell is simply not written
    check(worksheet_write_blank(sheet_, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(col), style),
          "blank cell");
}

Workbook::Workbook(const std::filesystem::path& file, bool streaming) {
    lxw_workbook_options options{};
    // Streaming maps to libxlsxwriter's constant_memory mode; zip64 is always on, so large files
    // can still be written.
    options.constant_memory = streaming ? LXW_TRUE : LXW_FALSE;
    options.use_zip64 = LXW_TRUE;
    // The path's UTF-8 bytes are copied into a plain std::string because the library takes a char
    // path.
    const std::u8string utf8 = file.u8string();
    const std::string name(utf8.begin(), utf8.end());
    book_ = workbook_new_opt(name.c_str(), &options);
    if (!book_) throw Error("could not start a workbook at " + name);
}

Workbook::~Workbook() {
    // Only reached with a live workbook when close() never ran; close() clears book_ first, so a
    // closed workbook is not freed twice.
    if (book_) lxw_workbook_free(book_);
}

Sheet Workbook::add_sheet(const std::string& name) {
    lxw_worksheet* sheet = workbook_add_worksheet(book_, name.c_str());
    if (!sheet) throw Error("could not add the sheet " + name);
    return Sheet(sheet);
}

// Equal Style values, compared field by field through key(), share one format, so a style asked
// for on every cell adds only one format to the workbook. A fill or font colour of 0 is skipped,
// leaving the library's default.
Format Workbook::style(const Style& s) {
    auto found = styles_.find(s);
    if (found != styles_.end()) return found->second;
    lxw_format* f = workbook_add_format(book_);
    if (!f) throw Error("could not add a cell style");
    if (s.bold) format_set_bold(f);
    if (s.italic) format_set_italic(f);
    if (s.wrap) format_set_text_wrap(f);
    if (s.fill) {
        // The fill is drawn as a solid pattern in the given colour.
        format_set_pattern(f, LXW_PATTERN_SOLID);
        format_set_bg_color(f, s.fill);
    }
    if (s.font_colour) format_set_font_color(f, s.font_colour);
    if (!s.number_format.empty()) format_set_num_format(f, s.number_format.c_str());
    styles_.emplace(s, f);
    return f;
}

void Workbook::close() {
    // book_ is taken and cleared before the write, so the destructor does nothing whatever
    // workbook_close returns. The cached formats are dropped because they belonged to the closed
    // workbook; a failed write still throws afterwards.
    lxw_workbook* book = book_;
    book_ = nullptr;
    styles_.clear();
    check(workbook_close(book), "could not write the workbook");
}

}  // namespace xlsx
