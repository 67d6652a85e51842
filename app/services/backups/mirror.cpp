// The readable workbook beside each backup in the documents folder: every live entry on
// "Transactions", and one line of totals per financial year on "By year".
#include <sqlite3.h>

#include <memory>

#include "config/config.h"
#include "db/db.h"
#include "formats/xlsx_writer.h"
#include "fy.h"
#include <malloc.h>

#include "services/backups/backups.h"
#include "services/backups/internal.h"

namespace backups {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t HEADING_FILL = 0x2E7DE0;
constexpr uint32_t HEADING_TEXT = 0xFFFFFF;

// Columns 0 to 13 come in the order write_entries reads them by index. Void entries are left out.
// The LEFT JOINs keep entries with no category or account, and their names then read as NULL,
// which text() turns into empty cells. Ordering by date and then id gives same-day entries a fixed
// order.
const char* const ENTRY_ROWS = R"(
    SELECT t.txn_date, t.fy, t.quarter, c.name, c.kind, t.description, t.reference,
           t.amount_cents, t.gst_cents, t.business_use_pct, a.name, t.source, t.status, t.notes
    FROM transactions t
    LEFT JOIN categories c ON c.id = t.category_id
    LEFT JOIN accounts a ON a.id = t.account_id
    WHERE t.status <> 'void'
    ORDER BY t.txn_date, t.id)";

// One row per financial year. COALESCE turns a kind with no entries that year into 0. The cogs,
// expense and drawings sums are negated, so a kind stored as negative amounts shows a positive
// total. For example, income 150000 and expense -40000 give 150000, 0, 40000, 0. COUNT(*) also
// counts uncategorised entries, which fall in none of the four sums.
const char* const YEAR_ROWS = R"(
    SELECT t.fy,
           COALESCE(SUM(CASE WHEN c.kind = 'income' THEN t.amount_cents END), 0),
           -COALESCE(SUM(CASE WHEN c.kind = 'cogs' THEN t.amount_cents END), 0),
           -COALESCE(SUM(CASE WHEN c.kind = 'expense' THEN t.amount_cents END), 0),
           -COALESCE(SUM(CASE WHEN c.kind = 'drawings' THEN t.amount_cents END), 0),
           COUNT(*)
    FROM transactions t
    LEFT JOIN categories c ON c.id = t.category_id
    WHERE t.status <> 'void'
    GROUP BY t.fy
    ORDER BY t.fy)";

// Deleter that finalises the statement whenever a Rows goes away, including when an exception
// leaves a sheet writer part-way.
struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

// A read-only statement over this thread's connection, stepped row by row.
class Rows {
public:
    // stmt_ takes the handle before rc is checked, so a handle handed back alongside an error is
    // still finalised when the throw unwinds.
    explicit Rows(const char* sql) : db_(db::get()) {
        sqlite3_stmt* raw = nullptr;
        const int rc = sqlite3_prepare_v2(db_, sql, -1, &raw, nullptr);
        stmt_.reset(raw);
        if (rc != SQLITE_OK) throw db::Error(rc, sqlite3_errmsg(db_));
    }
    // Returns true once per row and false at the end; any other step result throws db::Error with
    // SQLite's message.
    bool next() {
        const int rc = sqlite3_step(stmt_.get());
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) throw db::Error(rc, sqlite3_errmsg(db_));
        return false;
    }
    bool null(int col) const { return sqlite3_column_type(stmt_.get(), col) == SQLITE_NULL; }
    int64_t integer(int col) const { return sqlite3_column_int64(stmt_.get(), col); }
    double real(int col) const { return sqlite3_column_double(stmt_.get(), col); }
    // Text is fetched before the byte count, as SQLite's conversion rules need. The view lasts
    // only until the next step. A NULL column gives an empty view.
    std::string_view text(int col) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), col));
        return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(stmt_.get(), col)))
                 : std::string_view();
    }

private:
    sqlite3* db_;
    std::unique_ptr<sqlite3_stmt, Finalize> stmt_;
};

// Cents to currency units, e.g. 12345 becomes 123.45.
double units(int64_t cents) { return static_cast<double>(cents) / 100.0; }

struct Looks {
    xlsx::Format heading, date, money, count;
};

xlsx::Style number_style(const char* format) {
    xlsx::Style s;
    s.number_format = format;
    return s;
}

// Registers the four formats once per workbook; both sheets share them.
Looks looks_of(xlsx::Workbook& book) {
    xlsx::Style heading;
    heading.bold = true;
    heading.fill = HEADING_FILL;
    heading.font_colour = HEADING_TEXT;
    return {book.style(heading), book.style(number_style("yyyy-mm-dd")), book.style(number_style("#,##0.00")),
            book.style(number_style("0"))};
}

// r counts data rows from 1, under the heading row 0. The closing filter spans the heading through
// the last row, columns 0 to 13; with no entries it covers the heading alone.
void write_entries(xlsx::Workbook& book, const Looks& look) {
    xlsx::Sheet sheet = book.add_sheet("Transactions");
    sheet.headings({{"Date", 12}, {"FY", 9}, {"Quarter", 8}, {"Category", 26}, {"Kind", 12},
                    {"Description", 46}, {"Reference", 18}, {"Amount", 12}, {fy::tax_name(true), 10},
                    {"Business use %", 13}, {"Account", 16}, {"Source", 13}, {"Status", 13}, {"Notes", 40}},
                   look.heading);
    sheet.freeze_rows(1);
    Rows rows(ENTRY_ROWS);
    int r = 0;
    while (rows.next()) {
        ++r;
        // A date that does not parse as ISO is kept as written text.
        if (auto d = fy::Date::from_iso(rows.text(0)))
            sheet.date(r, 0, d->y, d->m, d->d, look.date);
        else
            sheet.text(r, 0, rows.text(0));
        sheet.text(r, 1, rows.text(1));
        // The quarter cell stays empty when the quarter is NULL.
        if (!rows.null(2)) sheet.number(r, 2, static_cast<double>(rows.integer(2)), look.count);
        for (int col : {3, 4, 5, 6}) sheet.text(r, col, rows.text(col));
        sheet.number(r, 7, units(rows.integer(7)), look.money);  // NULL reads as 0
        sheet.number(r, 8, units(rows.integer(8)), look.money);
        // Business use is written unformatted, and only when present.
        if (!rows.null(9)) sheet.number(r, 9, rows.real(9));
        for (int col : {10, 11, 12, 13}) sheet.text(r, col, rows.text(col));
    }
    sheet.filter(0, 0, r, 13);
}

void write_years(xlsx::Workbook& book, const Looks& look) {
    xlsx::Sheet sheet = book.add_sheet("By year");
    sheet.headings({{"FY", 10}, {"Income", 14}, {"COGS", 14}, {"Expenses", 14}, {"Personal spending", 18},
                    {"Transactions", 13}},
                   look.heading);
    sheet.freeze_rows(1);
    Rows rows(YEAR_ROWS);
    for (int r = 1; rows.next(); ++r) {
        sheet.text(r, 0, rows.text(0));
        for (int col = 1; col <= 4; ++col) sheet.number(r, col, units(rows.integer(col)), look.money);
        sheet.number(r, 5, static_cast<double>(rows.integer(5)), look.count);
    }
}

}  // namespace

// The workbook is built under target.partial and renamed onto target only after it is closed, so
// target is either the old file or a whole new one. On any failure the partial file is removed and
// the error rethrown.
void write_xlsx_mirror(const fs::path& target) {
    const fs::path partial = detail::with_suffix(target, ".partial");
    try {
        fs::create_directories(target.parent_path());
        {
            xlsx::Workbook book(partial, true);
            const Looks look = looks_of(book);
            write_entries(book, look);
            write_years(book, look);
            book.close();
        }
        // The workbook of every entry is built in memory; give that memory back now
        // rather than keeping it for the life of the program.
        malloc_trim(0);
        fs::rename(partial, target);
    } catch (...) {
        std::error_code ignored;
        fs::remove(partial, ignored);
        throw;
    }
}

}  // namespace backups
