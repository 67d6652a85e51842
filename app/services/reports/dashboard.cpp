// The dashboard: one record with everything Home shows for a year, the books read once for
// the years list and the year's profit and loss, monthly series, breakdowns, channels and ratios.
#include "db/db.h"
#include "services/ledger/ledger.h"
#include "services/reports/internal.h"
#include "services/reports/reports.h"

namespace reports {

namespace {

// The sum of the balances of the active accounts that track one from an opening date;
// null when none does.
json tracked_balance(const json& balances) {
    __int128 total = 0;
    bool any = false;
    for (const auto& a : balances) {
        if (!a.value("tracking", false) || a.value("is_active", 1) != 1) continue;
        any = true;
        total += a["balance_cents"].get<int64_t>();
    }
    return any ? json(detail::cents(total)) : json();
}

}  // namespace

bool dashboard_uses_stock() {
    const json v = db::setting("dashboard_exclude_stock");
    const bool excluded = v.is_boolean() ? v.get<bool>() : v.is_number() ? v.get<double>() != 0 : v == "true";
    return !excluded;
}

json dashboard(const std::optional<std::string>& fy, const std::optional<json>& account_balances) {
    const std::string year = fy::default_year(fy);
    const bool with_stock = dashboard_uses_stock();
    fy::fy_bounds(year);  // refuses a label that is not a year
    // Every year is read once: the years list, and this year's figures and profit and loss.
    auto every_year = detail::every_year_figures();
    const json years = detail::available_years(every_year);
    auto [at, fresh] = every_year.try_emplace(year);  // a year with no entries
    if (fresh) {
        at->second.fy = year;
        at->second.categories = detail::categories_by_id();
    }
    const detail::YearFigures& figures = at->second;
    const json pl = detail::profit_and_loss(figures, with_stock);
    return {{"stock_excluded", !with_stock},
            {"fy", year},
            {"generated_at", db::now_iso()},
            {"progress", progress(year)},
            {"profit_and_loss", pl},
            {"monthly", detail::monthly_series(figures)},
            {"expense_breakdown", detail::category_breakdown(figures, "spend")},
            {"income_breakdown", detail::category_breakdown(figures, "income")},
            {"channels", detail::channel_performance(figures)},
            {"ratios", detail::cost_ratios(figures, pl)},
            {"balance_cents", tracked_balance(account_balances ? *account_balances : ledger::account_balances())},
            {"accounts", nullptr},
            {"attention", detail::needs_attention(year, years)},
            {"years", years}};
}

}  // namespace reports
