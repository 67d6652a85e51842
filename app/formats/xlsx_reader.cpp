// Reading .xlsx workbooks into rows of text. The workbook's parts are found through its
// relationships; sheets and the shared-string table are inflated chunk by chunk and parsed a
// batch of rows at a time, so memory follows the size of the rows, not of the XML.
#include "formats/xlsx_reader.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <deque>
#include <map>

#include "formats/xlsx_values.h"
#include "formats/xml_stream.h"
#include "formats/zip_reader.h"

namespace formats {

namespace {

constexpr size_t kMaxColumns = 16384;
constexpr unsigned kParse = pugi::parse_default | pugi::parse_ws_pcdata_single;

[[noreturn]] void unreadable() { throw UnreadableFile(kXlsxUnreadable); }

std::string_view trim(std::string_view s) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    constexpr std::string_view nbsp = "\xC2\xA0";
    while (true) {
        size_t before = s.size();
        s.remove_prefix(std::min(s.size(), s.find_first_not_of(blanks)));
        s.remove_suffix(s.size() - std::min(s.size(), s.find_last_not_of(blanks) + 1));
        if (s.substr(0, 2) == nbsp) s.remove_prefix(2);
        if (s.size() >= 2 && s.substr(s.size() - 2) == nbsp) s.remove_suffix(2);
        if (s.size() == before) return s;
    }
}

void load(pugi::xml_document& doc, const std::string& text) {
    if (!doc.load_buffer(text.data(), text.size(), kParse, pugi::encoding_utf8)) unreadable();
}

// "_x000D_" and the like encode characters XML cannot carry; "_x005F_" is an underscore.
std::string decode_escapes(std::string text) {
    size_t at = text.find("_x");
    if (at == std::string::npos) return text;
    std::string out(text, 0, at);
    for (size_t i = at; i < text.size();) {
        unsigned code = 0;
        if (text.compare(i, 2, "_x") == 0 && i + 7 <= text.size() && text[i + 6] == '_' &&
            std::from_chars(text.data() + i + 2, text.data() + i + 6, code, 16).ptr == text.data() + i + 6) {
            if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;  // half a pair is not text
            if (code < 0x80) out.push_back(static_cast<char>(code));
            else if (code < 0x800) out += {char(0xC0 | code >> 6), char(0x80 | (code & 0x3F))};
            else out += {char(0xE0 | code >> 12), char(0x80 | (code >> 6 & 0x3F)), char(0x80 | (code & 0x3F))};
            i += 7;
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

// Text as read from the XML, which passes on bytes that are not UTF-8 as they are.
std::string utf8_text(std::string text) {
    if (!is_utf8(text)) text = to_utf8(text);
    return text;
}

// The text of a shared or inline string: plain <t>, or the <t> of each rich-text run
// (phonetic hints left out).
std::string string_item(const pugi::xml_node& item) {
    std::string text;
    for (pugi::xml_node c = item.first_child(); c; c = c.next_sibling()) {
        if (local_name_is(c, "t")) text += c.child_value();
        else if (local_name_is(c, "r")) text += local_child(c, "t").child_value();
    }
    return decode_escapes(std::move(text));
}

std::string resolve(const std::string& dir, std::string target) {
    if (!target.empty() && target[0] == '/') return target.substr(1);
    std::string path = dir;
    while (target.compare(0, 3, "../") == 0) {
        target.erase(0, 3);
        size_t slash = path.rfind('/');
        path = slash == std::string::npos ? "" : path.substr(0, slash);
    }
    return path.empty() ? target : path + "/" + target;
}

struct Relationship {
    std::string type, target;
};

// Relationships of a part, by id, with targets resolved against `dir`.
std::map<std::string, Relationship> relationships(ZipReader& zip, const std::string& rels, const std::string& dir) {
    std::map<std::string, Relationship> out;
    if (!zip.contains(rels)) return out;
    pugi::xml_document doc;
    load(doc, zip.read_all(rels));
    for (pugi::xml_node r = local_child(doc.document_element(), "Relationship"); r; r = r.next_sibling())
        if (local_name_is(r, "Relationship"))
            out[r.attribute("Id").value()] = {r.attribute("Type").value(), resolve(dir, r.attribute("Target").value())};
    return out;
}

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

size_t column_of(std::string_view ref) {  // "C7" -> 3 (1-based), 0 when there are no letters
    size_t col = 0, i = 0;
    for (; i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i])) && i < 4; ++i)
        col = col * 26 + static_cast<size_t>((ref[i] | 0x20) - 'a' + 1);
    return i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i])) ? kMaxColumns + 1 : col;
}

struct SheetRef {
    std::string name, path;
};

// An opened workbook: its sheets, and the shared strings and number-format kinds its sheets
// refer to, loaded on first use; and the sheet being read, a piece at a time.
class Book {
public:
    Book(std::string_view bytes, const XlsxLimits& limits) : zip_(bytes, limits.max_inflated_bytes), limits_(limits) {
        open_workbook();
    }
    const std::vector<SheetRef>& sheets() const { return sheets_; }
    // Starts reading a sheet; rows read of an earlier one are let go.
    void start(const SheetRef& sheet);
    // Reads pieces of the sheet until `rows` rows are waiting or the sheet ends; how many wait.
    size_t fill(size_t rows);
    // The next waiting row (after fill), with its number.
    bool take(std::vector<std::string>& cells, size_t& number);
    size_t row_estimate() const;

private:
    void open_workbook();
    void load_parts();
    void add_row(const pugi::xml_node& row);
    std::string cell_text(const pugi::xml_node& cell);
    std::string shared_string(size_t index) const;

    ZipReader zip_;
    XlsxLimits limits_;
    std::vector<SheetRef> sheets_;
    std::string strings_path_, styles_path_;
    bool date1904_ = false, parts_loaded_ = false;
    // The shared strings, end to end, and where each one ends: far smaller than a string
    // object apiece when a sheet has a million different references.
    std::string pool_;
    std::vector<size_t> ends_;
    std::vector<NumberKind> style_kinds_;

    // The sheet being read.
    std::optional<ZipEntry> entry_;
    std::unique_ptr<ElementStream> stream_;
    std::deque<std::pair<size_t, std::vector<std::string>>> waiting_;
    size_t next_row_ = 0, rows_ = 0;         // rows_: one past the last row with a filled cell
    size_t blank_cells_ = 0, text_bytes_ = 0;
};

void Book::open_workbook() {
    std::string workbook;
    for (const auto& [id, rel] : relationships(zip_, "_rels/.rels", ""))
        if (ends_with(rel.type, "/officeDocument")) workbook = rel.target;
    if (workbook.empty() && zip_.contains("xl/workbook.xml")) workbook = "xl/workbook.xml";
    if (workbook.empty() || !zip_.contains(workbook)) unreadable();
    size_t slash = workbook.rfind('/');
    std::string dir = slash == std::string::npos ? "" : workbook.substr(0, slash);
    std::string file = workbook.substr(slash == std::string::npos ? 0 : slash + 1);
    auto rels = relationships(zip_, (dir.empty() ? "" : dir + "/") + "_rels/" + file + ".rels", dir);
    for (const auto& [id, rel] : rels) {
        if (ends_with(rel.type, "/sharedStrings")) strings_path_ = rel.target;
        if (ends_with(rel.type, "/styles")) styles_path_ = rel.target;
    }
    pugi::xml_document doc;
    load(doc, zip_.read_all(workbook));
    pugi::xml_node root = doc.document_element();
    if (!local_name_is(root, "workbook")) unreadable();
    std::string_view d1904 = local_child(root, "workbookPr").attribute("date1904").value();
    date1904_ = d1904 == "1" || d1904 == "true";
    for (pugi::xml_node s = local_child(local_child(root, "sheets"), "sheet"); s; s = s.next_sibling()) {
        if (!local_name_is(s, "sheet")) continue;
        std::string id;
        for (pugi::xml_attribute a = s.first_attribute(); a; a = a.next_attribute())
            if (ends_with(a.name(), ":id")) id = a.value();
        auto rel = rels.find(id);
        sheets_.push_back({utf8_text(s.attribute("name").value()), rel == rels.end() ? "" : rel->second.target});
    }
}

void Book::load_parts() {
    if (parts_loaded_) return;
    parts_loaded_ = true;
    if (!strings_path_.empty() && zip_.contains(strings_path_)) {
        ZipEntry entry = zip_.open(strings_path_);
        stream_elements(entry, "sst", "si", [&](const pugi::xml_node& si) {
            pool_ += string_item(si);
            ends_.push_back(pool_.size());
        });
    }
    if (styles_path_.empty() || !zip_.contains(styles_path_)) return;
    pugi::xml_document doc;
    load(doc, zip_.read_all(styles_path_));
    std::map<int, std::string> codes;
    for (pugi::xml_node f : local_child(doc.document_element(), "numFmts").children())
        if (local_name_is(f, "numFmt")) codes[f.attribute("numFmtId").as_int()] = f.attribute("formatCode").value();
    for (pugi::xml_node xf : local_child(doc.document_element(), "cellXfs").children()) {
        if (!local_name_is(xf, "xf")) continue;
        int id = xf.attribute("numFmtId").as_int();
        auto code = codes.find(id);
        style_kinds_.push_back(code == codes.end() ? builtin_kind(id) : format_kind(code->second));
    }
}

std::string Book::cell_text(const pugi::xml_node& cell) {
    std::string_view type = cell.attribute("t").value();
    if (type == "inlineStr") {
        if (pugi::xml_node item = local_child(cell, "is")) return string_item(item);
    }
    pugi::xml_node v = local_child(cell, "v");
    if (!v) return {};  // a formula never calculated, or a cell with only a style
    std::string_view raw = trim(v.child_value());
    if (type == "s") {
        size_t index = 0;
        auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), index);
        return ec == std::errc() && end == raw.data() + raw.size() ? shared_string(index) : "";
    }
    if (type == "b") return raw == "1" || raw == "true" ? "TRUE" : "FALSE";
    if (type == "str" || type == "inlineStr") return decode_escapes(std::string(raw));
    if (type == "e" || type == "d") return std::string(raw);
    double number = 0;
    auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), number);
    if (ec != std::errc() || end != raw.data() + raw.size()) return std::string(raw);
    size_t style = cell.attribute("s").as_uint();
    return serial_text(number, style < style_kinds_.size() ? style_kinds_[style] : NumberKind::Plain, date1904_);
}

std::string Book::shared_string(size_t index) const {
    if (index >= ends_.size()) return {};
    const size_t begin = index == 0 ? 0 : ends_[index - 1];
    return pool_.substr(begin, ends_[index] - begin);
}

void Book::add_row(const pugi::xml_node& row) {
    size_t number = row.attribute("r").as_ullong();
    size_t index = number > 0 && number - 1 >= rows_ ? number - 1 : std::max(next_row_, rows_);
    next_row_ = index + 1;
    std::vector<std::string> cells;
    size_t next_col = 0;
    for (pugi::xml_node c = row.first_child(); c; c = c.next_sibling()) {
        if (!local_name_is(c, "c")) continue;
        size_t col = column_of(c.attribute("r").value());
        col = col == 0 ? next_col : col - 1;
        if (col >= kMaxColumns) unreadable();
        next_col = col + 1;
        std::string text = utf8_text(cell_text(c));
        std::string_view trimmed = trim(text);
        if (trimmed.empty()) continue;
        if (col >= MAX_COLUMNS) throw TooWide();
        text_bytes_ += trimmed.size();  // one shared string may be referenced again and again
        if (text_bytes_ > limits_.max_inflated_bytes) unreadable();
        if (cells.size() <= col) {
            blank_cells_ += col - cells.size();  // gap fillers cost memory but no bytes of XML
            if (blank_cells_ > limits_.max_blank_cells) unreadable();
            cells.resize(col + 1);
        }
        cells[col] = trimmed.size() == text.size() ? std::move(text) : std::string(trimmed);
    }
    if (cells.empty()) return;  // blank rows only count once a later row has cells
    if (index >= limits_.max_rows) unreadable();
    rows_ = index + 1;
    waiting_.emplace_back(index, std::move(cells));
}

void Book::start(const SheetRef& sheet) {
    load_parts();
    stream_.reset();
    entry_.reset();
    waiting_.clear();
    next_row_ = rows_ = blank_cells_ = text_bytes_ = 0;
    if (sheet.path.empty() || !zip_.contains(sheet.path)) unreadable();
    entry_.emplace(zip_.open(sheet.path));
    stream_ = std::make_unique<ElementStream>(*entry_, "sheetData", "row");
}

size_t Book::fill(size_t rows) {
    const auto on_row = [this](const pugi::xml_node& row) { add_row(row); };
    while (stream_ && waiting_.size() < rows)
        if (!stream_->next_piece(on_row)) stream_.reset();
    return waiting_.size();
}

bool Book::take(std::vector<std::string>& cells, size_t& number) {
    if (fill(1) == 0) return false;
    number = waiting_.front().first;
    cells = std::move(waiting_.front().second);
    waiting_.pop_front();
    return true;
}

size_t Book::row_estimate() const {
    if (!entry_ || entry_->inflated() == 0) return rows_;
    const double share = static_cast<double>(entry_->stated_size()) / static_cast<double>(entry_->inflated());
    const double rows = static_cast<double>(rows_) * std::max(share, 1.0);
    return static_cast<size_t>(std::min(rows, static_cast<double>(limits_.max_rows)));
}

// Runs f, turning archive failures into the person's sentence.
template <class F>
auto guarded(F&& f) {
    try {
        return f();
    } catch (const ZipError&) {
        unreadable();
    } catch (const XmlError&) {
        unreadable();
    }
}

}  // namespace

FileKind detect_kind(std::string_view bytes) {
    if (bytes.substr(0, 4) == std::string_view("PK\x03\x04", 4)) return FileKind::Xlsx;
    if (bytes.substr(0, 4) == "\xD0\xCF\x11\xE0") return FileKind::OldExcel;
    return FileKind::Csv;
}

struct XlsxRows::State {
    State(std::string_view bytes, const XlsxLimits& limits) : book(bytes, limits) {}
    Book book;
    std::string sheet;
};

XlsxRows::XlsxRows(std::string_view bytes, const XlsxLimits& limits)
    : state_(guarded([&] { return std::make_unique<State>(bytes, limits); })) {}

XlsxRows::~XlsxRows() = default;

std::vector<std::string> XlsxRows::sheet_names() const {
    std::vector<std::string> names;
    for (const auto& s : state_->book.sheets()) names.push_back(s.name);
    return names;
}

void XlsxRows::open(const std::string& sheet) {
    guarded([&] {
        for (const auto& s : state_->book.sheets())
            if (sheet.empty() || s.name == sheet) {
                state_->book.start(s);
                state_->sheet = s.name;
                return;
            }
        unreadable();
    });
}

bool XlsxRows::open_chosen(const std::string& wanted) {
    return guarded([&] {
        const auto& all = state_->book.sheets();
        const bool named = std::any_of(all.begin(), all.end(), [&](const SheetRef& s) { return s.name == wanted; });
        for (const auto& s : all) {
            if (named && s.name != wanted) continue;
            state_->book.start(s);
            state_->sheet = s.name;
            if (state_->book.fill(2) >= 2) return true;
        }
        return false;
    });
}

const std::string& XlsxRows::sheet() const { return state_->sheet; }

bool XlsxRows::next(std::vector<std::string>& cells, size_t& number) {
    return guarded([&] { return state_->book.take(cells, number); });
}

size_t XlsxRows::row_estimate() const { return state_->book.row_estimate(); }

namespace {

// Every row of the sheet the reader is on, gaps as empty rows.
Rows all_rows(XlsxRows& reader) {
    Rows rows;
    std::vector<std::string> cells;
    size_t number = 0;
    while (reader.next(cells, number)) {
        rows.resize(number);
        rows.push_back(std::move(cells));
    }
    return rows;
}

}  // namespace

std::vector<std::string> xlsx_sheet_names(std::string_view bytes) { return XlsxRows(bytes).sheet_names(); }

Rows read_xlsx(std::string_view bytes, const std::string& sheet, const XlsxLimits& limits) {
    XlsxRows reader(bytes, limits);
    reader.open(sheet);
    return all_rows(reader);
}

std::optional<ChosenSheet> choose_sheet(std::string_view bytes, const std::string& wanted, const XlsxLimits& limits) {
    XlsxRows reader(bytes, limits);
    if (!reader.open_chosen(wanted)) return std::nullopt;
    return ChosenSheet{reader.sheet(), all_rows(reader)};
}

}  // namespace formats
