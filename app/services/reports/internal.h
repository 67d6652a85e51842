// Internal to services/reports/: for its own files (and their unit tests) only.
// What the reports share: sums in SQL that cannot overflow, a year's figures per category
// and month in one pass (business shares rounded exactly per entry), the measures of the
// breakdowns, fractions to four places and the palette. Per-thread connection; safe from
// any thread.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.h"
#include "support/json.h"

struct sqlite3_stmt;

namespace reports::detail {

// One summed column: its name in the reply and the SQL expression summed.
struct Sum {
    std::string name;
    std::string expr;
};
// A row of a summing query: its other columns as read, and each sum in 128 bits.
struct SumRow {
    json keys;
    std::vector<__int128> sums;  // in the order the sums were given
};
// Runs "SELECT <keys>, SUM(<expr>) ... <rest>". SQLite's SUM fails beyond 64 bits; such a
// query is run again with each sum taken in two parts that cannot overflow.
std::vector<SumRow> sum_rows(std::string_view keys, const std::vector<Sum>& sums, std::string_view rest,
                             const db::Params& params = {});

// Steps through the rows of one query on this thread's connection, reading each column in
// place (no JSON per row): the scans over a year's entries. Its parameters are texts.
// Throws db::Error on a failure.
class Scan {
public:
    Scan(const char* sql, std::initializer_list<std::string_view> texts);
    Scan(const char* sql, const std::vector<std::string>& texts);
    ~Scan();
    Scan(const Scan&) = delete;
    Scan& operator=(const Scan&) = delete;
    bool next();
    bool null(int column) const;
    int64_t integer(int column) const;  // 0 for NULL
    double real(int column) const;
    std::string_view text(int column) const;
    // The current row as a JSON object keyed by column name, appended to `out` as text,
    // from column `from` on.
    void append_json(std::string& out, int from = 0) const;

private:
    template <class Texts>
    void open(const char* sql, const Texts& texts);
    sqlite3_stmt* stmt_ = nullptr;
};

// A category as the reports need it.
struct Category {
    int64_t id = 0;
    std::string code, name, kind, colour, report_group;
    int64_t sort = 0;
    bool expense = false, income = false;  // kind is "expense", "income" (read per entry)
};
// Every category by id.
std::map<int64_t, Category> categories_by_id();

// The sums of the breakdown measures over some entries.
struct Measures {
    int64_t count = 0;
    __int128 amount = 0;     // signed amounts, tax included
    __int128 ex = 0;         // signed ex tax
    __int128 gross = 0;      // the table's gross (business share of |amount| for expenses)
    __int128 ex_gst = 0;     // the table's ex tax (magnitude)
    __int128 gst = 0;        // |tax|
    __int128 net_ex = 0;     // direction kept: positive in the business's favour
    __int128 net_gst = 0;
    __int128 share = 0;      // signed business share of ex tax (expenses), else ex tax
    Measures& operator+=(const Measures& o);
};

// The year's live categorised entries, summed per category and calendar month ("YYYY-MM"
// of txn_date), in one pass.
struct Cell {
    const Category* category = nullptr;
    std::string month;
    Measures m;
};
struct YearFigures {
    std::string fy;
    std::map<int64_t, Category> categories;
    std::vector<Cell> cells;
    int64_t stray = 0;  // live entries whose category is no longer there
};
YearFigures year_figures(const std::string& fy);
// The same for every year label the books hold, in one pass (labels are not checked).
// Its cells point into its own categories: keep it in place.
std::map<std::string, YearFigures> every_year_figures();

// The available years (see reports::available_years) from every year's figures.
json available_years(const std::map<std::string, YearFigures>& figures);

// The profit and loss of a year (see reports::profit_and_loss) from its figures: the cells
// of its own months, so that entries dated outside the year are left out.
json profit_and_loss(const YearFigures& year, bool with_stock);

// Per category of the kinds chosen, the measures summed over the months.
struct CategoryTotal {
    const Category* category;
    Measures m;
};
std::vector<CategoryTotal> by_category(const YearFigures& year, const std::vector<std::string>& kinds);
// The kinds a selection names: expense, spend, income, all, or that single kind.
std::vector<std::string> kinds_of(std::string_view selection);

// The reports built from a year's figures, shared by their endpoints and the dashboard
// (which reads the year once for all of them). `pl` is the year's profit and loss.
json monthly_series(const YearFigures& year);
json category_breakdown(const YearFigures& year, std::string_view kind);
json channel_performance(const YearFigures& year);
json cost_ratios(const YearFigures& year, const json& pl);
// The attention list of a year, given the available years.
json needs_attention(const std::string& fy, const json& years);

// A fraction to four places (half away from zero); null when the denominator is 0.
json fraction(__int128 numerator, __int128 denominator);
// Cents for a reply: the figure, held at the int64 limit.
int64_t cents(__int128 total);
// The palette's seven chart colours by row position.
std::string rainbow(size_t position);
// The value of a setting as trimmed text ("" when absent or not text).
std::string setting_text(std::string_view key);

}  // namespace reports::detail
