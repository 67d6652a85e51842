// Figures over time: the year's twelve months, and the spend calendar day by day.
#include <map>

#include "services/reports/internal.h"
#include "services/reports/reports.h"

namespace reports {

// Each cell adds its count to its month whatever its kind. Income adds ex, cogs subtracts ex,
// expenses subtract share and drawings subtract amount, so negative stored sums come out as
// positive figures. Cells of any other kind add to the count but to no money column.
json detail::monthly_series(const YearFigures& year) {
    // The sums are held in __int128 so a month of many large entries cannot overflow before
    // cents() is applied to them.
    struct Month {
        int64_t count = 0;
        __int128 income = 0, cogs = 0, expenses = 0, drawings = 0;
    };
    std::map<std::string, Month> months;
    for (const auto& cell : year.cells) {
        Month& m = months[cell.month];
        const std::string& kind = cell.category->kind;
        m.count += cell.m.count;
        if (kind == "income") m.income += cell.m.ex;
        if (kind == "cogs") m.cogs -= cell.m.ex;
        if (kind == "expense") m.expenses -= cell.m.share;
        if (kind == "drawings") m.drawings -= cell.m.amount;
    }
    json out = json::array();
    __int128 running = 0;
    // Walks the year's month keys, not the map, so a month without cells still gets a row of zeros
    // and the running total carries through it. Cells whose month is not among the keys are left
    // out.
    for (const std::string& key : fy::fy_month_keys(year.fy)) {
        const Month m = months.count(key) ? months[key] : Month{};
        // Drawings stay out of profit. Example: income 500000, cogs 120000 and expenses 80000 give
        // a profit of 300000, which running adds to the total of every earlier month.
        const __int128 profit = m.income - m.cogs - m.expenses;
        running += profit;
        // Keys are "YYYY-MM", so characters 5 and 6 hold the month number. "2025-03" gives 3, and
        // the label is the first three letters of MONTH_NAME[3].
        const int month_number = std::stoi(key.substr(5, 2));
        out.push_back({{"month", key},
                       {"label", std::string(fy::MONTH_NAME[month_number]).substr(0, 3)},
                       {"income_cents", cents(m.income)},
                       {"cogs_cents", cents(m.cogs)},
                       {"expenses_cents", cents(m.expenses)},
                       {"drawings_cents", cents(m.drawings)},
                       {"profit_cents", cents(profit)},
                       {"txn_count", m.count},
                       {"cumulative_profit_cents", cents(running)}});
    }
    return out;
}

json monthly_series(const std::string& fy) {
    return {{"fy", fy}, {"months", detail::monthly_series(detail::year_figures(fy))}};
}

json spend_calendar(const std::string& fy) {
    fy::fy_bounds(fy);  // refuses a label that is not a year
    const auto categories = detail::categories_by_id();
    struct Day {
        int64_t count = 0;
        __int128 spend = 0, income = 0;
    };
    // std::less<> lets find take the row's string_view, so a std::string is built only the first
    // time a date appears.
    std::map<std::string, Day, std::less<>> days;
    detail::Scan scan("SELECT t.category_id, t.txn_date, t.amount_cents FROM transactions t "
                      "WHERE t.fy = ?1 AND t.status <> 'void' AND t.category_id IS NOT NULL",
                      {fy});
    while (scan.next()) {
        // Entries whose category is not in the map are skipped entirely and are not counted in n.
        const auto c = categories.find(scan.integer(0));
        if (c == categories.end()) continue;
        const std::string_view date = scan.text(1);
        auto at = days.find(date);
        if (at == days.end()) at = days.emplace(std::string(date), Day{}).first;
        Day& d = at->second;
        // n counts every entry with a known category, including kinds that are neither spend nor
        // income. spend is the negated sum of expense and cogs amounts, and income is the plain
        // sum.
        d.count += 1;
        const std::string& kind = c->second.kind;
        if (kind == "expense" || kind == "cogs") d.spend -= scan.integer(2);
        if (kind == "income") d.income += scan.integer(2);
    }
    json out = json::array();
    // Days come out in ascending key order, which for ISO dates is calendar order. Days without an
    // entry do not appear.
    for (const auto& [date, d] : days)
        out.push_back({{"day", date}, {"spend", detail::cents(d.spend)}, {"income", detail::cents(d.income)},
                       {"n", d.count}});
    return out;
}

}  // namespace reports
