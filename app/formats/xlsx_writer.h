// Writing .xlsx workbooks: a small owner of a libxlsxwriter workbook with its sheets,
// cached cell styles (bold, fills, font colours, number formats), column widths, a frozen
// heading row and filters. Exports xlsx::Workbook, xlsx::Sheet, xlsx::Style, xlsx::Error.
// One workbook belongs to one thread; nothing here is shared.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace xlsx {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// How a cell looks. Colours are 0xRRGGBB; 0 means "none" (black text stays the default).
struct Style {
    bool bold = false;
    bool italic = false;
    bool wrap = false;
    uint32_t fill = 0;
    uint32_t font_colour = 0;
    std::string number_format;  // e.g. "#,##0.00", "yyyy-mm-dd"; empty: General

    auto key() const { return std::tie(bold, italic, wrap, fill, font_colour, number_format); }
    bool operator<(const Style& o) const { return key() < o.key(); }
};

using Format = lxw_format*;  // owned by its workbook; null means the default look

struct Column {
    std::string heading;
    double width = 10;  // in characters
};

// A sheet of a workbook: a light handle, valid while its workbook is open.
// In a streaming workbook rows must be written top to bottom.
class Sheet {
public:
    explicit Sheet(lxw_worksheet* sheet) : sheet_(sheet) {}

    // Heading row 0 with the given style, and each column's width.
    void headings(const std::vector<Column>& columns, Format style = nullptr);
    void width(int col, double characters);
    void freeze_rows(int rows);
    void filter(int first_row, int first_col, int last_row, int last_col);

    void text(int row, int col, std::string_view value, Format style = nullptr);
    void number(int row, int col, double value, Format style = nullptr);
    void date(int row, int col, int y, int m, int d, Format style = nullptr);
    void blank(int row, int col, Format style = nullptr);

private:
    lxw_worksheet* sheet_;
};

// A workbook written to `file` by close(). `streaming` keeps memory flat for long sheets
// (rows in order, text stored inline). Destroying an unclosed workbook writes nothing.
class Workbook {
public:
    explicit Workbook(const std::filesystem::path& file, bool streaming = false);
    ~Workbook();
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    Sheet add_sheet(const std::string& name);
    Format style(const Style& style);
    // Writes the file; throws Error when it cannot be written.
    void close();

private:
    lxw_workbook* book_ = nullptr;
    std::map<Style, Format> styles_;
};

}  // namespace xlsx
