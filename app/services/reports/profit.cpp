// The profit and loss of a business year, from the year's live entries and its stock counts.
#include "services/reports/profit.h"

#include "db/db.h"
#include "fy.h"
#include "money.h"
#include "services/ledger/ledger.h"

namespace reports {
namespace {

// Sums by category over the year's live entries, then by kind, each taken in two parts that
// cannot overflow (x / 10^9 and x % 10^9, put together by ledger::joined_sum). ?1 is the
// label, ?2 the first day, ?3 the day after the last. The dates are checked on the index
// entries (the unary + keeps the search off ix_txn_fy_date), so that the whole year is
// read from ix_txn_year_category, which holds every column used here.
constexpr const char* KIND_SUMS = R"(
SELECT c.kind AS kind,
       SUM(s.amount_high) AS amount_high, SUM(s.amount_low) AS amount_low,
       SUM(s.tax_high) AS tax_high, SUM(s.tax_low) AS tax_low
FROM (SELECT t.category_id AS category_id,
             SUM(t.amount_cents / 1000000000) AS amount_high, SUM(t.amount_cents % 1000000000) AS amount_low,
             SUM(t.gst_cents / 1000000000) AS tax_high, SUM(t.gst_cents % 1000000000) AS tax_low
      FROM transactions t
      WHERE t.fy = ?1 AND +t.txn_date >= ?2 AND +t.txn_date < ?3 AND t.status <> 'void'
        AND t.category_id IS NOT NULL
      GROUP BY t.category_id) s
JOIN categories c ON c.id = s.category_id
WHERE c.kind IN ('income', 'cogs', 'expense', 'asset', 'drawings')
GROUP BY c.kind)";

// The expenses that are only partly the business's: each is rounded on its own.
constexpr const char* PART_PRIVATE = R"(
SELECT t.amount_cents - COALESCE(t.gst_cents, 0) AS ex, t.business_use_pct AS pct
FROM transactions t
WHERE t.fy = ?1 AND +t.txn_date >= ?2 AND +t.txn_date < ?3 AND t.status <> 'void'
  AND t.business_use_pct < 100 AND t.category_id IN (SELECT id FROM categories WHERE kind = 'expense'))";

struct Sums {
    __int128 income = 0, cogs = 0, expense = 0, asset = 0, drawings = 0;  // as stored: out is negative
    __int128 shares = 0;  // business shares of the expenses, money out positive
};

Sums year_sums(const std::string& label, const fy::Date& first, const fy::Date& last) {
    const db::Params params{label, first.iso(), fy::Date::from_days(last.days() + 1).iso()};
    Sums s;
    for (const auto& row : db::query(KIND_SUMS, params)) {
        const std::string kind = row["kind"].get<std::string>();
        const __int128 amount = ledger::joined_sum(row["amount_high"], row["amount_low"]);
        const __int128 ex = amount - ledger::joined_sum(row["tax_high"], row["tax_low"]);
        if (kind == "income") s.income = ex;
        else if (kind == "cogs") s.cogs = ex;
        else if (kind == "expense") s.expense = ex;
        else if (kind == "asset") s.asset = ex;
        else if (kind == "drawings") s.drawings = amount;  // the owner spent the tax too
    }
    // Whole expenses count in full; the partly private ones replace their whole by their share.
    s.shares = -s.expense;
    for (const auto& row : db::query(PART_PRIVATE, params)) {
        const int64_t out = -row["ex"].get<int64_t>();
        s.shares += money::apportion(out, row["pct"].get<double>()) - static_cast<__int128>(out);
    }
    return s;
}

json cents_or_null(const std::optional<int64_t>& cents) { return cents ? json(*cents) : json(nullptr); }

}  // namespace

std::optional<int64_t> stock_value_cents(const std::string& fy) {
    const json value = db::scalar("SELECT value_cents FROM stock_counts WHERE fy = ?", {fy});
    if (!value.is_number_integer()) return std::nullopt;
    return value.get<int64_t>();
}

json profit_and_loss(const std::string& fy, bool with_stock) {
    const auto [first, last] = fy::fy_bounds(fy);
    const Sums s = year_sums(fy, first, last);

    std::optional<int64_t> opening, closing;
    if (with_stock) {
        opening = stock_value_cents(fy::prior_fy(fy));
        closing = stock_value_cents(fy);
    }
    const bool known = opening || closing;
    const __int128 movement = known ? static_cast<__int128>(opening.value_or(0)) - closing.value_or(0) : 0;
    const __int128 purchases = -s.cogs;
    const __int128 cogs = purchases + movement;
    const __int128 gross_profit = s.income - cogs;
    const __int128 expenses_gross = -s.expense;

    using money::clamp_total;
    return {{"fy", fy},
            {"period_start", first.iso()},
            {"period_end", last.iso()},
            {"income_ex_gst_cents", clamp_total(s.income)},
            {"inventory_purchases_ex_gst_cents", clamp_total(purchases)},
            {"opening_stock_cents", cents_or_null(opening)},
            {"closing_stock_cents", cents_or_null(closing)},
            {"stock_movement_cents", clamp_total(movement)},
            {"stock_known", known},
            {"cogs_cents", clamp_total(cogs)},
            {"gross_profit_cents", clamp_total(gross_profit)},
            {"expenses_gross_ex_gst_cents", clamp_total(expenses_gross)},
            {"expenses_deductible_cents", clamp_total(s.shares)},
            {"private_portion_cents", clamp_total(expenses_gross - s.shares)},
            {"net_profit_cents", clamp_total(gross_profit - s.shares)},
            {"capital_purchases_ex_cents", clamp_total(-s.asset)},
            {"drawings_cents", clamp_total(-s.drawings)}};
}

}  // namespace reports
