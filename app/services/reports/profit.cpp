// The profit and loss of a business year, from the year's live entries and its stock counts.
#include "services/reports/profit.h"

#include "db/db.h"
#include "fy.h"
#include "money.h"
#include "services/reports/internal.h"

namespace reports {
namespace {

json cents_or_null(const std::optional<int64_t>& cents) { return cents ? json(*cents) : json(nullptr); }

}  // namespace

std::optional<int64_t> stock_value_cents(const std::string& fy) {
    const json value = db::scalar("SELECT value_cents FROM stock_counts WHERE fy = ?", {fy});
    if (!value.is_number_integer()) return std::nullopt;
    return value.get<int64_t>();
}

json detail::profit_and_loss(const YearFigures& year, bool with_stock) {
    const auto [first, last] = fy::fy_bounds(year.fy);
    // The year's months run from its first day to its last: a cell of another month holds
    // entries dated outside the year.
    const std::string from = first.iso().substr(0, 7), to = last.iso().substr(0, 7);
    __int128 income = 0, cogs_ex = 0, expense = 0, asset = 0, drawings = 0;  // as stored: out is negative
    __int128 shares = 0;  // business shares of the expenses, money out positive
    for (const auto& cell : year.cells) {
        if (cell.month < from || cell.month > to) continue;
        const std::string& kind = cell.category->kind;
        if (kind == "income") income += cell.m.ex;
        else if (kind == "cogs") cogs_ex += cell.m.ex;
        else if (kind == "asset") asset += cell.m.ex;
        else if (kind == "drawings") drawings += cell.m.amount;  // the owner spent the tax too
        else if (kind == "expense") {
            expense += cell.m.ex;
            shares -= cell.m.share;  // each partly private entry rounded on its own
        }
    }

    std::optional<int64_t> opening, closing;
    if (with_stock) {
        opening = stock_value_cents(fy::prior_fy(year.fy));
        closing = stock_value_cents(year.fy);
    }
    const bool known = opening || closing;
    const __int128 movement = known ? static_cast<__int128>(opening.value_or(0)) - closing.value_or(0) : 0;
    const __int128 purchases = -cogs_ex;
    const __int128 cogs = purchases + movement;
    const __int128 gross_profit = income - cogs;
    const __int128 expenses_gross = -expense;

    using money::clamp_total;
    return {{"fy", year.fy},
            {"period_start", first.iso()},
            {"period_end", last.iso()},
            {"income_ex_gst_cents", clamp_total(income)},
            {"inventory_purchases_ex_gst_cents", clamp_total(purchases)},
            {"opening_stock_cents", cents_or_null(opening)},
            {"closing_stock_cents", cents_or_null(closing)},
            {"stock_movement_cents", clamp_total(movement)},
            {"stock_known", known},
            {"cogs_cents", clamp_total(cogs)},
            {"gross_profit_cents", clamp_total(gross_profit)},
            {"expenses_gross_ex_gst_cents", clamp_total(expenses_gross)},
            {"expenses_deductible_cents", clamp_total(shares)},
            {"private_portion_cents", clamp_total(expenses_gross - shares)},
            {"net_profit_cents", clamp_total(gross_profit - shares)},
            {"capital_purchases_ex_cents", clamp_total(-asset)},
            {"drawings_cents", clamp_total(-drawings)}};
}

json profit_and_loss(const std::string& fy, bool with_stock) {
    return detail::profit_and_loss(detail::year_figures(fy), with_stock);
}

}  // namespace reports
