// The sums the reports are built from: overflow-safe SQL sums, a row reader that reads
// columns in place, and a year's live categorised entries summed per category and month in
// one pass over the year.
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>

#include "config/config.h"
#include "fy.h"
#include "money.h"
#include "services/ledger/ledger.h"
#include "services/reports/internal.h"
#include "support/text.h"

namespace reports::detail {

namespace {

// SQL sums can come back as integers or reals. A real is truncated towards zero, and anything
// else, such as the null SUM gives over no rows, reads as 0.
__int128 whole(const json& v) {
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_number()) return static_cast<__int128>(v.get<double>());
    return 0;
}

// In split mode each sum becomes two smaller sums, the quotient and the remainder by a billion,
// which sum_rows recombines. For example, values 2,500,000,001 and 1,500,000,000 give h = 3 and l
// = 1,000,000,001, and 3 × 1e9 + 1,000,000,001 = 4,000,000,001.
std::string select_of(std::string_view keys, const std::vector<Sum>& sums, std::string_view rest, bool split) {
    std::string sql = "SELECT ";
    sql += keys;
    for (size_t i = 0; i < sums.size(); ++i) {
        const std::string n = std::to_string(i);
        if (split)
            sql += ", SUM((" + sums[i].expr + ") / 1000000000) AS h" + n + ", SUM((" + sums[i].expr +
                   ") % 1000000000) AS l" + n;
        else
            sql += ", SUM(" + sums[i].expr + ") AS s" + n;
    }
    sql += ' ';
    sql += rest;
    return sql;
}

}  // namespace

std::vector<SumRow> sum_rows(std::string_view keys, const std::vector<Sum>& sums, std::string_view rest,
                             const db::Params& params) {
    // The plain query runs first. It is rerun split only when ledger::sum_overflowed recognises
    // the error; every other error propagates.
    bool split = false;
    json rows;
    try {
        rows = db::query(select_of(keys, sums, rest, false), params);
    } catch (const db::Error& e) {
        if (!ledger::sum_overflowed(e)) throw;
        split = true;
        rows = db::query(select_of(keys, sums, rest, true), params);
    }
    constexpr __int128 BILLION = 1'000'000'000;
    std::vector<SumRow> out;
    out.reserve(rows.size());
    for (auto& r : rows) {
        SumRow row;
        row.sums.reserve(sums.size());
        for (size_t i = 0; i < sums.size(); ++i) {
            const std::string n = std::to_string(i);
            // Recombined in 128 bits. SQLite's % keeps the sign of the dividend, so negative
            // values recombine exactly too.
            row.sums.push_back(split ? whole(r["h" + n]) * BILLION + whole(r["l" + n]) : whole(r["s" + n]));
        }
        // keys holds the whole result row, sum columns included; callers read the key columns by
        // name.
        row.keys = std::move(r);
        out.push_back(std::move(row));
    }
    return out;
}

// Both constructors share open(); one takes literal lists and the other vectors built at run time.
Scan::Scan(const char* sql, std::initializer_list<std::string_view> texts) { open(sql, texts); }
Scan::Scan(const char* sql, const std::vector<std::string>& texts) { open(sql, texts); }

template <class Texts>
void Scan::open(const char* sql, const Texts& texts) {
    sqlite3* handle = db::get();
    // The error is captured before finalize, so it reports the failing call. Since the throw
    // leaves the constructor, the destructor never runs, and this finalize is what frees the
    // statement.
    auto fail = [&] {
        const db::Error failure(sqlite3_extended_errcode(handle), sqlite3_errmsg(handle));
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        throw failure;
    };
    // A length of -1 reads the SQL up to its terminating NUL.
    if (sqlite3_prepare_v2(handle, sql, -1, &stmt_, nullptr) != SQLITE_OK) fail();
    int at = 0;
    for (std::string_view t : texts)
        if (sqlite3_bind_text(stmt_, ++at, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT) != SQLITE_OK)
            fail();
}

// sqlite3_finalize on a null statement is a no-op, so a Scan whose open failed is harmless here.
Scan::~Scan() { sqlite3_finalize(stmt_); }

// Any result other than a row or done throws with the connection's extended code and message.
bool Scan::next() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    sqlite3* handle = sqlite3_db_handle(stmt_);
    throw db::Error(sqlite3_extended_errcode(handle), sqlite3_errmsg(handle));
}

bool Scan::null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
int64_t Scan::integer(int column) const { return sqlite3_column_int64(stmt_, column); }
double Scan::real(int column) const { return sqlite3_column_double(stmt_, column); }
// The view points into SQLite's buffer and lasts only until the next step. A NULL column gives an
// empty view; the byte length is read after the text, so it matches the UTF-8 form.
std::string_view Scan::text(int column) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))) : std::string_view();
}

namespace {

void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            static constexpr char HEX[] = "0123456789abcdef";
            out += "\\u00";
            out += HEX[c >> 4];
            out += HEX[c & 15];
        } else {
            out += ch;
        }
    }
    out += '"';
}

// A floating-point value as the JSON writer prints it: shortest form, ".0" when whole.
void append_real(std::string& out, double value) {
    // JSON has no NaN or infinity, so those values are written as null.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[32];
    // to_chars with no format gives the shortest form that reads back to the same value; 32 bytes
    // hold any double.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    const std::string_view digits(buffer, static_cast<size_t>(end - buffer));
    out += digits;
    // A whole number such as 3 prints as "3" and gains ".0"; a value printed with an exponent is
    // left as it is.
    if (digits.find_first_of(".e") == std::string_view::npos) out += ".0";
}

}  // namespace

// Must follow a next() that returned true. Each value is written by its SQLite storage type, so a
// text column holding digits stays a JSON string.
void Scan::append_json(std::string& out, int from) const {
    out += '{';
    const int n = sqlite3_column_count(stmt_);
    for (int i = from; i < n; ++i) {
        if (i > from) out += ',';
        append_quoted(out, sqlite3_column_name(stmt_, i));
        out += ':';
        switch (sqlite3_column_type(stmt_, i)) {
            case SQLITE_NULL: out += "null"; break;
            case SQLITE_INTEGER: out += std::to_string(sqlite3_column_int64(stmt_, i)); break;
            case SQLITE_FLOAT: append_real(out, sqlite3_column_double(stmt_, i)); break;
            default: append_quoted(out, text(i));
        }
    }
    out += '}';
}

std::map<int64_t, Category> categories_by_id() {
    std::map<int64_t, Category> out;
    // Text columns that are not strings read as empty, and a sort that is not an integer reads as
    // 0. The expense and income flags are worked out once here for add_entry.
    for (const auto& r : db::query("SELECT id, code, name, kind, colour, report_group, sort FROM categories")) {
        Category c;
        c.id = r["id"].get<int64_t>();
        auto text = [&](const char* k) { return r[k].is_string() ? r[k].get<std::string>() : std::string(); };
        c.code = text("code");
        c.name = text("name");
        c.kind = text("kind");
        c.expense = c.kind == "expense";
        c.income = c.kind == "income";
        c.colour = text("colour");
        c.report_group = text("report_group");
        c.sort = r["sort"].is_number_integer() ? r["sort"].get<int64_t>() : 0;
        out.emplace(c.id, std::move(c));
    }
    return out;
}

// Every field merges by addition, so month cells can be combined into category or group totals in
// any order.
Measures& Measures::operator+=(const Measures& o) {
    count += o.count;
    amount += o.amount;
    ex += o.ex;
    gross += o.gross;
    ex_gst += o.ex_gst;
    gst += o.gst;
    net_ex += o.net_ex;
    net_gst += o.net_gst;
    share += o.share;
    return *this;
}

namespace {

__int128 magnitude(__int128 x) { return x < 0 ? -x : x; }

// One entry's measures under its category's kind. Expenses count at their business share,
// rounded on its own (money::apportion); every other kind in full.
void add_entry(Measures& m, const Category& c, int64_t amount, int64_t gst, double pct) {
    // Example with amount 11000, gst 1000, an expense at 100%: ex is 10000, gross 11000, ex_gst
    // 10000, gst 1000, net_ex -10000 and net_gst -1000.
    const int64_t ex = amount - gst;
    m.count += 1;
    m.amount += amount;
    m.ex += ex;
    m.gst += magnitude(gst);
    if (c.expense) {
        // At 100% or more the figures are taken whole, without calling apportion; a percentage
        // above 100 is never scaled up.
        const int64_t share = pct >= 100 ? ex : money::apportion(ex, pct);
        // Gross is apportioned from the magnitude, so it cannot go negative.
        m.gross += pct >= 100 ? magnitude(amount) : money::apportion(amount < 0 ? -amount : amount, pct);
        m.ex_gst += magnitude(share);
        m.net_ex -= share;
        // The net GST falls by the full GST whatever the business share, unlike net_ex, which
        // falls by the share alone.
        m.net_gst -= gst;
        m.share += share;
        return;
    }
    const bool income = c.income;
    m.gross += magnitude(amount);
    m.ex_gst += magnitude(ex);
    // Income raises the net figures; every other non-expense kind lowers them.
    m.net_ex += income ? ex : -ex;
    m.net_gst += income ? gst : -gst;
    m.share += ex;
}

}  // namespace

namespace {

// Adds a scan's rows to one year's cells; a row whose category is no longer there is
// counted as stray. Rows of one category and month usually come together (the index's order).
class YearFiller {
public:
    explicit YearFiller(YearFigures& year) : year_(year) {}
    void add(int64_t id, std::string_view month, int64_t amount, int64_t gst, double pct) {
        // cell_ caches the last cell, so a run of rows with the same category and month skips the
        // map lookup.
        if (!cell_ || cell_->category->id != id || cell_->month != month) {
            const auto c = year_.categories.find(id);
            if (c == year_.categories.end()) {
                // Clearing the cache makes the next row look its cell up afresh.
                cell_ = nullptr;
                ++year_.stray;
                return;
            }
            const auto [slot, fresh] = at_.try_emplace({id, std::string(month)}, year_.cells.size());
            // push_back may move the cells, so cell_ is re-pointed straight after; it is never
            // held across a push.
            if (fresh) year_.cells.push_back({&c->second, std::string(month), {}});
            cell_ = &year_.cells[slot->second];
        }
        add_entry(cell_->m, *cell_->category, amount, gst, pct);
    }

private:
    YearFigures& year_;
    std::map<std::pair<int64_t, std::string>, size_t> at_;
    Cell* cell_ = nullptr;
};

}  // namespace

YearFigures year_figures(const std::string& fy) {
    fy::fy_bounds(fy);  // refuses a label that is not a year
    YearFigures year;
    year.fy = fy;
    year.categories = categories_by_id();
    // Read from the year's covering index in its own order: category, then date.
    Scan scan("SELECT t.category_id, t.txn_date, t.amount_cents, t.gst_cents, t.business_use_pct "
              "FROM transactions t WHERE t.fy = ?1 AND t.status <> 'void' AND t.category_id IS NOT NULL",
              {fy});
    YearFiller filler(year);
    while (scan.next())
        filler.add(scan.integer(0), scan.text(1).substr(0, 7), scan.integer(2), scan.integer(3),  // no tax reads 0
                   scan.null(4) ? 100.0 : scan.real(4));
    return year;
}

std::map<std::string, YearFigures> every_year_figures() {
    const auto categories = categories_by_id();
    std::map<std::string, YearFigures> years;
    // Each filler holds a reference into years, which std::map keeps valid as more years are
    // added.
    std::map<std::string, YearFiller> fillers;
    // One pass over the covering index, year by year.
    Scan scan("SELECT t.fy, t.category_id, t.txn_date, t.amount_cents, t.gst_cents, t.business_use_pct "
              "FROM transactions t WHERE t.status <> 'void' AND t.category_id IS NOT NULL",
              {});
    std::string label;
    YearFiller* filler = nullptr;
    while (scan.next()) {
        // Rows need not come grouped by year. When the label changes, an existing filler is found
        // again rather than started anew; label is a copy because the view dies at the next step.
        if (!filler || scan.text(0) != label) {
            label = scan.text(0);
            auto [year, fresh] = years.try_emplace(label);
            if (fresh) {
                year->second.fy = label;
                year->second.categories = categories;
            }
            filler = &fillers.try_emplace(label, year->second).first->second;
        }
        filler->add(scan.integer(1), scan.text(2).substr(0, 7), scan.integer(3), scan.integer(4),  // no tax reads 0
                    scan.null(5) ? 100.0 : scan.real(5));
    }
    return years;
}

// Merges the month cells of the chosen kinds into one total per category, in the order categories
// first appear among the cells.
std::vector<CategoryTotal> by_category(const YearFigures& year, const std::vector<std::string>& kinds) {
    std::map<int64_t, size_t> at;
    std::vector<CategoryTotal> out;
    for (const auto& cell : year.cells) {
        if (std::find(kinds.begin(), kinds.end(), cell.category->kind) == kinds.end()) continue;
        const auto [slot, fresh] = at.try_emplace(cell.category->id, out.size());
        if (fresh)
            out.push_back({cell.category, cell.m});
        else
            out[slot->second].m += cell.m;
    }
    return out;
}

std::vector<std::string> kinds_of(std::string_view selection) {
    if (selection == "expense") return {"expense"};
    if (selection == "spend") return {"expense", "cogs", "asset"};
    if (selection == "income") return {"income"};
    if (selection == "all") return {"expense", "cogs", "asset", "income", "drawings"};
    // Any other selection is taken as a single kind name.
    return {std::string(selection)};
}

json fraction(__int128 numerator, __int128 denominator) {
    if (denominator == 0) return nullptr;
    // Multiplies by 10000 before round_div, which keeps four decimals: 1 over 3 gives 3333, then
    // 0.3333.
    return static_cast<double>(money::round_div(numerator * 10000, denominator)) / 10000.0;
}

int64_t cents(__int128 total) { return money::clamp_total(total); }

// Positions past the end of the palette wrap around to its start.
std::string rainbow(size_t position) { return config::RAINBOW[position % std::size(config::RAINBOW)]; }

std::string setting_text(std::string_view key) {
    const json v = db::setting(key);
    // Missing or non-string settings read as empty; string values are trimmed.
    return v.is_string() ? text::trim(v.get<std::string>()) : "";
}

}  // namespace reports::detail
