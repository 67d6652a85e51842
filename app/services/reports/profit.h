// Public header of services/reports/, included by the routers and the other reports.
// The profit and loss of one business year (sales, cost of goods sold with the stock
// movement, running costs at their business share, capital and drawings beside them) and
// the year's stock count. Exports profit_and_loss and stock_value_cents. Read only.
// Each call works on the calling thread's own connection; safe from any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "support/json.h"

namespace reports {

// The profit and loss of the year `fy`, every figure in integer cents, keys in this order:
// fy, period_start, period_end, income_ex_gst_cents, inventory_purchases_ex_gst_cents,
// opening_stock_cents, closing_stock_cents (null when no count), stock_movement_cents,
// stock_known, cogs_cents, gross_profit_cents, expenses_gross_ex_gst_cents,
// expenses_deductible_cents, private_portion_cents, net_profit_cents,
// capital_purchases_ex_cents, drawings_cents.
// Counts the year's entries that are not void, carry the year's label and are dated within
// its bounds. With `with_stock` false no stock count is read: opening and closing are null,
// stock_known false and the movement 0. Throws BadValue for a label that is not a year.
json profit_and_loss(const std::string& fy, bool with_stock = true);

// The value of the year's stock count (its closing stock), or nullopt when it has none.
std::optional<int64_t> stock_value_cents(const std::string& fy);

}  // namespace reports
