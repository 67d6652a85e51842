// Public header of services/reports/, included by the routers and the year-end services.
// The figures the dashboard and the Reports screen draw: the years the books hold, year
// progress, the monthly series, breakdowns by category and by report group, channels, cost
// ratios, top suppliers, the spend calendar, the years side by side, the attention list,
// the dashboard, the general ledger and the reconciliation. Everything is computed on
// request from the books; nothing is stored. Read only; each call works on the calling
// thread's own connection, so all are safe from any thread. A label that is not a year
// is refused (BadValue).
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "fy.h"
#include "support/json.h"

namespace reports {

// One row per year, newest first: fy, txn_count, income_cents, spend_cents, is_current,
// suspect, archived. Zero rows fill the years from the first year of the books to today's.
json available_years();

// How far through the year `on` (default today) lies, 0 to 1, four places.
double progress(const std::string& fy, std::optional<fy::Date> on = std::nullopt);
// fy, progress, start, end, days_left, days_total.
json year_progress(const std::string& fy, std::optional<fy::Date> on = std::nullopt);

// fy and months: the year's twelve months in business-year order with income, cost of
// sales, expenses (business share), drawings, profit, count and the running profit.
json monthly_series(const std::string& fy);

// One row per category of the kinds selected (expense, spend, income, all, or one kind)
// with live entries in the year, largest gross first, with its share of the gross.
json category_breakdown(const std::string& fy, const std::string& kind = "expense");
// The same sums per report group and kind, each row with its categories.
json group_breakdown(const std::string& fy, const std::string& kind = "spend");
// The sales channels with goods, lines and, for the two marketplaces, their orders.
json channel_performance(const std::string& fy);
// The cost ratios of the year against its sales, from its profit and loss.
json cost_ratios(const std::string& fy, bool with_stock = true);
// The suppliers spent with most (expenses and cost of sales, tax included).
json top_vendors(const std::string& fy, int64_t limit = 12);
// One row per day of the year with live categorised entries: day, spend, income, n.
json spend_calendar(const std::string& fy);
// {years}: each year's profit and loss beside the others, oldest first, with the growth
// of its income over the year listed before it. Archived years only when asked for.
json year_on_year(bool include_archived = false, bool with_stock = true);

// {fy, items, total}: what needs the person's attention, in a fixed order, each item with
// kind, severity, count, message and a link. No year: the year the default rule picks.
json needs_attention(const std::optional<std::string>& fy = std::nullopt);

// False when the owner leaves stock off the dashboard.
bool dashboard_uses_stock();
// The dashboard record of a year (no year: the default rule). Its tracked balance is
// taken from `account_balances` when given (the list of ledger::account_balances), else
// read; its `accounts` is left null for the caller to fill.
json dashboard(const std::optional<std::string>& fy = std::nullopt,
               const std::optional<json>& account_balances = std::nullopt);

// Every live entry of the year with its category, account and whether it has a receipt,
// ordered by category kind, sort and code, then date.
json general_ledger(const std::string& fy);
// The same rows as JSON text, written straight from the books without a JSON value per
// field: a year can hold tens of thousands of entries.
std::string general_ledger_json(const std::string& fy);
// A part of the general ledger: the entries (in the same order) whose description,
// reference, notes, category name or code, or account name hold every word of `search`
// (any case; none: every entry), from `offset`, at most `limit` of them (none: all).
// {rows, total (entries that match), offset, limit} as JSON text: the order is read from
// the year-and-category index, then only the rows asked for, by id.
struct LedgerQuery {
    std::string search;
    int64_t offset = 0;
    std::optional<int64_t> limit;
};
std::string general_ledger_page_json(const std::string& fy, const LedgerQuery& query);
// by_source, moved_between_registers, batches (the 20 latest imports) and fy.
json reconciliation(const std::string& fy);

}  // namespace reports
