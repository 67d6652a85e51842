// Reading an upload into rows of text: a workbook's chosen sheet or a CSV, for the preview
// (the first rows only) and for a run (the data rows under the headings, one at a time).

#include <algorithm>
#include <cstring>
#include <deque>

#include "formats/csv.h"
#include "formats/xlsx_reader.h"
#include "net/crypto.h"
#include "services/importer/internal.h"
#include "support/blanks.h"
#include "support/errors.h"

namespace importer::detail {
namespace {

// Rows kept for a preview, counted from 0: a workbook stops storing at row number 81, and a CSV's
// parsed rows are cut to this many.
constexpr size_t PREVIEW_ROWS = 81;
// The preview scans only this many lines of a CSV (more than its rows, for quoted breaks).
constexpr size_t PREVIEW_LINES = 400;
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// Runs f, turning the readers' refusals into the person's sentence.
template <class F>
auto readable(F&& f) {
    // Only the two reader refusals become BadValue; any other exception passes through unchanged,
    // and the return type is whatever f returns.
    try {
        return f();
    } catch (const formats::UnreadableFile& e) {
        throw BadValue(e.what());
    } catch (const formats::TooWide& e) {
        throw BadValue(e.what());
    }
}

// The text up to (and including) its n-th line break; the whole text when it has fewer.
std::string_view first_lines(std::string_view text, size_t n) {
    // For "a\nb\nc" and n = 2 the result is "a\nb\n"; n = 0 gives an empty view, since the loop
    // never runs and at stays 0.
    size_t at = 0;
    for (size_t i = 0; i < n; ++i) {
        at = text.find('\n', at);
        if (at == std::string_view::npos) return text;
        ++at;
    }
    return text.substr(0, at);
}

// A row with no cells at all also counts as blank, as all_of over nothing is true.
bool blank_row(const Row& row) {
    return std::all_of(row.begin(), row.end(), [](const std::string& c) { return blanks::trim_blanks(c).empty(); });
}

// Accepts the two-character text backslash-t or the word "tab" for a tab; anything else gives its
// first character only, so "; " means ';'.
char delimiter_of(const std::string& given) {
    if (given.empty()) return ',';
    if (given == "\\t" || given == "tab") return '\t';
    return given[0];
}

Row trimmed_row(const Row& row) {
    Row out;
    out.reserve(row.size());
    for (const auto& cell : row) out.push_back(trimmed(cell));
    return out;
}

}  // namespace

void refuse_old_format(const std::string& bytes) {
    if (formats::detect_kind(bytes) == formats::FileKind::OldExcel) throw BadValue(formats::kOldExcelRefused);
}

// When the text is already UTF-8 it is viewed in place after the byte order mark; otherwise text_
// views repaired_, the converted copy the Upload holds.
Upload::Upload(const std::string& bytes) : bytes_(bytes) {
    refuse_old_format(bytes);
    workbook_ = formats::detect_kind(bytes) == formats::FileKind::Xlsx;
    if (workbook_) return;
    std::string_view text = bytes;
    if (text.starts_with(BYTE_ORDER_MARK)) text.remove_prefix(BYTE_ORDER_MARK.size());
    if (formats::is_utf8(text)) {
        text_ = text;
    } else {
        repaired_ = formats::to_utf8(bytes);
        text_ = repaired_;
    }
    // Text holding NUL bytes is some other kind of file.
    if (std::memchr(text_.data(), '\0', text_.size())) throw BadValue(formats::kCsvUnreadable);
}

struct RowSource::State {
    std::string_view text;
    std::optional<formats::CsvReader> csv;
    std::unique_ptr<formats::XlsxRows> book;
    size_t read = 0;
};

// A CSV is read from the text passed in, a workbook from the upload's bytes; with no sheet named,
// the empty name goes to open_chosen, and a sheet that cannot be opened is refused.
RowSource::RowSource(const Upload& upload, std::string_view text, char delimiter,
                     const std::optional<std::string>& sheet)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    if (!upload.workbook()) {
        s.text = text;
        s.csv.emplace(text, delimiter);
        return;
    }
    readable([&] {
        s.book = std::make_unique<formats::XlsxRows>(upload.bytes());
        if (!s.book->open_chosen(sheet.value_or(""))) throw BadValue(formats::kXlsxNothingToImport);
    });
}

RowSource::~RowSource() = default;

// A CSV numbers its rows 0, 1, 2… as read; a workbook's reader supplies its own numbers, which can
// skip empty rows, and find_headings relies on those gaps.
bool RowSource::next(Row& row, size_t& number) {
    State& s = *state_;
    if (s.book) return readable([&] { return s.book->next(row, number); });
    if (!readable([&] { return s.csv->next(row); })) return false;
    number = s.read++;
    return true;
}

std::optional<std::string> RowSource::sheet() const {
    return state_->book ? std::optional<std::string>(state_->book->sheet()) : std::nullopt;
}

std::vector<std::string> RowSource::sheets() const {
    return state_->book ? state_->book->sheet_names() : std::vector<std::string>();
}

// For a CSV this counts lines, so a quoted field with line breaks makes it overstate the rows.
size_t RowSource::row_estimate() const {
    const State& s = *state_;
    if (s.book) return s.book->row_estimate();
    return text_lines(s.text);
}

struct Table::State {
    State(const Upload& upload, const std::string& delimiter, const std::optional<std::string>& sheet)
        : source(upload, upload.text(), delimiter_of(delimiter), sheet), csv(!upload.workbook()) {}

    RowSource source;
    bool csv;
    Row headings;
    size_t heading = 0;
    std::deque<Row> waiting;  // rows read while looking for the headings
    std::optional<Row> peeked;

    // The heading row is looked for among the first rows (empty rows of a workbook in place).
    void find_headings() {
        Rows head;
        Row row;
        size_t number = 0;
        std::optional<Row> beyond;  // a workbook row numbered past the rows searched
        while (head.size() < HEADING_SEARCH_ROWS && source.next(row, number)) {
            if (number >= HEADING_SEARCH_ROWS) {
                head.resize(HEADING_SEARCH_ROWS);
                beyond = std::move(row);
                break;
            }
            head.resize(number);
            head.push_back(std::move(row));
        }
        if (head.empty()) return;
        heading = find_heading_row(head);
        headings = trimmed_row(head[heading]);
        // The padding rows are queued too; read() drops them as blank.
        for (size_t i = heading + 1; i < head.size(); ++i) waiting.push_back(std::move(head[i]));
        if (beyond) waiting.push_back(std::move(*beyond));
    }

    // Dash-only cells are cleared for CSV only, before the blank test, so a row of dashes is
    // skipped; each kept row is then padded or cut to the headings' width.
    bool read(Row& row) {
        while (true) {
            if (!waiting.empty()) {
                row = std::move(waiting.front());
                waiting.pop_front();
            } else {
                size_t number = 0;
                if (!source.next(row, number)) return false;
            }
            if (csv)
                for (auto& cell : row)
                    if (formats::is_dash_blank(cell)) cell.clear();
            if (blank_row(row)) continue;
            row.resize(headings.size());
            return true;
        }
    }
};

Table::Table(const Upload& upload, const std::string& delimiter, const std::optional<std::string>& sheet)
    : state_(std::make_unique<State>(upload, delimiter, sheet)) {
    state_->find_headings();
}

Table::~Table() = default;

const Row& Table::headings() const { return state_->headings; }

// The peeked row is held in peeked and handed out by the next call to next, so checking loses
// nothing.
bool Table::has_rows() {
    State& s = *state_;
    if (!s.peeked) {
        Row row;
        if (s.read(row)) s.peeked = std::move(row);
    }
    return s.peeked.has_value();
}

bool Table::next(Row& row) {
    State& s = *state_;
    if (s.peeked) {
        row = std::move(*s.peeked);
        s.peeked.reset();
        return true;
    }
    return s.read(row);
}

// Lines at and above the heading row are not data: 100 lines with the headings at index 2 give 97.
size_t Table::row_estimate() const {
    const size_t rows = state_->source.row_estimate();
    return rows > state_->heading ? rows - state_->heading - 1 : 0;
}

// A workbook's sheet_rows is the last row number seen plus one; when measuring, the loop reads on
// to the end only to count. A CSV's lines are counted over the whole text, but only the first
// PREVIEW_LINES lines are parsed.
PreviewSheet read_for_preview(const std::string& bytes, const std::optional<std::string>& sheet, bool measure) {
    const Upload upload(bytes);
    PreviewSheet p;
    if (upload.workbook()) {
        p.workbook = true;
        RowSource source(upload, {}, ',', sheet);
        p.sheets = source.sheets();
        p.sheet = source.sheet();
        Row row;
        size_t number = 0;
        while (source.next(row, number)) {  // to the end when measuring the sheet
            p.sheet_rows = number + 1;
            if (number >= PREVIEW_ROWS) {
                if (measure) continue;
                break;
            }
            p.rows.resize(number);
            p.rows.push_back(std::move(row));
        }
        return p;
    }
    const std::string_view text = upload.text();
    p.delimiter = formats::sniff_delimiter(text);
    p.lines = text_lines(text);
    const std::string_view head = first_lines(text, PREVIEW_LINES);
    p.rows = readable([&] { return formats::read_csv(head, p.delimiter); });
    // When the text was cut, its last parsed row may be a quoted field broken off midway, so it is
    // dropped.
    if (head.size() < text.size() && !p.rows.empty()) p.rows.pop_back();  // may be cut short
    if (p.rows.size() > PREVIEW_ROWS) p.rows.resize(PREVIEW_ROWS);
    return p;
}

// Trailing spaces and line breaks are ignored: "a\nb\n\n" counts 2, and text of blanks only counts
// 0.
size_t text_lines(std::string_view text) {
    const size_t last = text.find_last_not_of(" \t\r\n");
    if (last == std::string_view::npos) return 0;
    const std::string_view filled = text.substr(0, last + 1);
    return static_cast<size_t>(std::count(filled.begin(), filled.end(), '\n')) + 1;
}

// The first 16 hex digits of the SHA-256 of the whole upload.
std::string fingerprint(std::string_view bytes) { return net::sha256_hex(bytes).substr(0, 16); }

// UTF-8 continuation bytes are not counted, so the cut falls before the (limit+1)-th character's
// lead byte: "héllo" with limit 2 gives "hé".
std::string first_chars(std::string_view text, size_t limit) {
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (count++ == limit) return std::string(text.substr(0, i));
    }
    return std::string(text);
}

std::string trimmed(std::string_view cell) { return std::string(blanks::trim_blanks(cell)); }

}  // namespace importer::detail
