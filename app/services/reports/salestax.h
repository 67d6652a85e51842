// Public header of services/reports/ (sales tax), included by the routers.
// Sales tax of a business year, as stored on each entry: what was charged on sales, what
// was paid on purchases and the difference, the same figures by quarter and by month, and
// the sales that carry no tax while the business is registered. A total, not a return.
// Reads only; functions in namespace salestax, each on its thread's own connection.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "support/json.h"

namespace salestax {

inline constexpr int64_t DEFAULT_UNTAXED_LIMIT = 50;
inline constexpr int64_t MOST_UNTAXED = 200;

// {registered, name, rate_pct, registered_from}: the tax as the person set it up.
json settings();

// Each call below works on `year` (a label such as "2025-26"), or on the current financial
// year when none is given, and throws BadValue for a label that is not a year.

// {fy, registered, name, rate_pct, registered_from, charged_on_sales_cents,
//  paid_on_purchases_cents, difference_cents, entries_with_tax, note}, over the year's live
// entries dated within it.
json summary(const std::optional<std::string>& year = std::nullopt);

// {fy, registered, name, rate_pct, registered_from, quarters, months, totals}; each period is
// {period, charged_cents, paid_cents, sales_cents, purchases_cents, entries, difference_cents},
// signed, in ascending order of its name, and only when it holds an entry with tax. `totals`
// holds the sum of each list's rows as the same kind of row (period "Total"): {quarters,
// months}. Their tax and entries always agree; sales and purchases differ only when a month
// without tax shares its quarter with one that has some.
json by_period(const std::optional<std::string>& year = std::nullopt);

// The year's live sales in categories taxed at the standard rate that carry no tax, while
// the business is registered (an empty list otherwise): [{id, txn_date, description,
// amount_cents, category}], largest first, at most `limit` (cut to MOST_UNTAXED).
json untaxed_sales(const std::optional<std::string>& year = std::nullopt,
                   int64_t limit = DEFAULT_UNTAXED_LIMIT);

}  // namespace salestax
