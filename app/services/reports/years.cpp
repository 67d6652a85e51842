// The years the books hold (with their floor, the fresh-start line and the zero years in
// between), progress through a year, and the years side by side.
#include <algorithm>
#include <map>
#include <set>

#include "services/reports/internal.h"
#include "services/reports/profit.h"
#include "services/reports/reports.h"

namespace reports {

namespace {

using detail::cents;

// Fewer entries than this in a year before the floor make the year suspect (stray dates).
constexpr int64_t FLOOR_ENTRIES = 20;
// Without a books_start_fy setting, the first year shown is the earliest year holding at least
// this many entries. Failing that, it is the earliest year holding any entry, and failing that,
// the current year.
constexpr int64_t FIRST_YEAR_ENTRIES = 5;
// A year before the floor with 1 to 4 entries is flagged suspect. A year with no entries never is.
constexpr int64_t SUSPECT_BELOW = 5;

// Per-year totals. __int128 keeps the sums of many cells from overflowing before they are handed
// to cents.
struct YearRow {
    int64_t count = 0;
    __int128 income = 0, spend = 0;
};

// Live entries per year label (uncategorised ones, and those of a category no longer there,
// too), in label order, from every year's figures; the uncategorised are counted from the
// category index.
std::map<std::string, YearRow> years_held(const std::map<std::string, detail::YearFigures>& figures) {
    std::map<std::string, YearRow> years;
    for (const auto& [label, year] : figures) {
        // operator[] creates the row, so a year whose figures hold only stray entries still gets a
        // row with zero income and spend.
        YearRow& y = years[label];
        y.count += year.stray;
        for (const auto& cell : year.cells) {
            y.count += cell.m.count;
            if (cell.category->kind == "income") y.income += cell.m.amount;
            // Spend subtracts the expense and cogs amounts, so spend_cents has the opposite sign
            // to those cells.
            if (cell.category->kind == "expense" || cell.category->kind == "cogs") y.spend -= cell.m.amount;
        }
    }
    // A year that holds only uncategorised live entries first appears here, with zero income and
    // spend.
    for (const auto& r : db::query("SELECT fy, COUNT(*) AS n FROM transactions "
                                   "WHERE category_id IS NULL AND status <> 'void' GROUP BY fy"))
        years[r["fy"].get<std::string>()].count += r["n"].get<int64_t>();
    return years;
}

// The earliest label holding at least `least` entries.
std::optional<std::string> earliest_with(const std::map<std::string, YearRow>& years, int64_t least) {
    // std::map walks labels in ascending string order, so the first label meeting the count is the
    // lowest one.
    for (const auto& [label, row] : years)
        if (row.count >= least) return label;
    return std::nullopt;
}

}  // namespace

// Builds the year list, newest first. The floor is the earliest year holding FLOOR_ENTRIES
// entries, or the current year when none does, and it feeds only the suspect flag. The first year
// shown comes from the books_start_fy setting or from the entry counts. Every missing year from
// the first year up to the current one is added as an empty row.
json detail::available_years(const std::map<std::string, YearFigures>& figures) {
    auto years = years_held(figures);
    const std::string current = fy::current_fy();
    // Example: with counts 2019:3, 2020:40 and 2021:12, the floor is 2020, so 2019 is marked
    // suspect.
    const std::string floor = earliest_with(years, FLOOR_ENTRIES).value_or(current);
    const std::string line = detail::setting_text("books_start_fy");
    // A set books_start_fy wins even when years holding entries come before it. Those years stay
    // in the list and are marked archived, because archived is decided by label < line.
    const std::string first = !line.empty() ? line
                                            : earliest_with(years, FIRST_YEAR_ENTRIES)
                                                  .value_or(earliest_with(years, 1).value_or(current));
    // Gaps are found by start year and filled through fy_label. emplace leaves existing rows
    // untouched. Example: held years 2019 and 2022 with the current year 2023 add empty rows for
    // 2020, 2021 and 2023. If the first year is later than the current one, nothing is added.
    std::set<int> held;
    for (const auto& [label, row] : years) held.insert(fy::fy_start_year(label));
    for (int y = fy::fy_start_year(first); y <= fy::fy_start_year(current); ++y)
        if (!held.count(y)) years.emplace(fy::fy_label(y), YearRow{});

    json out = json::array();
    // Reverse iteration gives newest first. year_on_year reverses the list again to get oldest
    // first.
    for (auto it = years.rbegin(); it != years.rend(); ++it) {
        const auto& [label, row] = *it;
        out.push_back({{"fy", label},
                       {"txn_count", row.count},
                       {"income_cents", cents(row.income)},
                       {"spend_cents", cents(row.spend)},
                       {"is_current", label == current},
                       {"suspect", row.count >= 1 && row.count < SUSPECT_BELOW && label < floor},
                       {"archived", !line.empty() && label < line}});
    }
    return out;
}

json available_years() { return detail::available_years(detail::every_year_figures()); }

// Fraction of the year gone by `on` (today when absent). It is 0 on or before the first day and 1
// on or after the last. Example: with 364 days between the bounds and a day 91 days past the
// start, the result is 91/364 = 0.25.
double progress(const std::string& fy, std::optional<fy::Date> on) {
    const auto [first, last] = fy::fy_bounds(fy);
    const fy::Date day = on.value_or(fy::today());
    if (day <= first) return 0.0;
    if (day >= last) return 1.0;
    return detail::fraction(day.days() - first.days(), last.days() - first.days()).get<double>();
}

// days_left never goes below 0 after the year ends. Before the year starts, days_left is larger
// than days_total while progress stays 0.
json year_progress(const std::string& fy, std::optional<fy::Date> on) {
    const auto [first, last] = fy::fy_bounds(fy);
    const fy::Date day = on.value_or(fy::today());
    return {{"fy", fy},
            {"progress", progress(fy, day)},
            {"start", first.iso()},
            {"end", last.iso()},
            {"days_left", std::max<int64_t>(0, last.days() - day.days())},
            {"days_total", last.days() - first.days()}};
}

// One read of the year figures feeds both available_years and each year's profit and loss, so
// counts and amounts come from the same data. Archived years are skipped unless include_archived
// is set.
json year_on_year(bool include_archived, bool with_stock) {
    auto figures = detail::every_year_figures();
    const json years = detail::available_years(figures);
    json listed = json::array();
    for (auto it = years.rbegin(); it != years.rend(); ++it) {  // oldest first
        const json& y = *it;
        if (y["archived"].get<bool>() && !include_archived) continue;
        const std::string label = y["fy"].get<std::string>();
        // Filled-in zero years have no figures. try_emplace adds an empty set labelled with the
        // year, so profit_and_loss has something to work on.
        auto [year, fresh] = figures.try_emplace(label);  // a year with no entries
        if (fresh) year->second.fy = label;
        const json pl = detail::profit_and_loss(year->second, with_stock);
        listed.push_back({{"fy", y["fy"]},
                          {"income_cents", pl["income_ex_gst_cents"]},
                          {"cogs_cents", pl["cogs_cents"]},
                          {"expenses_cents", pl["expenses_deductible_cents"]},
                          {"profit_cents", pl["net_profit_cents"]},
                          {"drawings_cents", pl["drawings_cents"]},
                          {"txn_count", y["txn_count"]},
                          {"is_current", y["is_current"]},
                          {"suspect", y["suspect"]},
                          {"archived", y["archived"]},
                          {"income_growth", nullptr}});
    }
    // Growth compares each listed year with the year listed before it, so a skipped archived year
    // is never the base. The oldest row keeps null. The difference is taken in __int128 so it
    // cannot overflow. Example: 100000 then 125000 passes fraction(25000, 100000). A zero base is
    // left to detail::fraction.
    for (size_t i = 1; i < listed.size(); ++i) {
        const int64_t before = listed[i - 1]["income_cents"].get<int64_t>();
        const int64_t now = listed[i]["income_cents"].get<int64_t>();
        listed[i]["income_growth"] = detail::fraction(static_cast<__int128>(now) - before, before);
    }
    return {{"years", listed}};
}

}  // namespace reports
