// Sales tax totals: every figure is a sum of the tax stored on each entry when it was
// written; nothing is worked out again here. One grouped pass over the year's entries
// (by category and month) feeds both the summary and the periods.
#include "services/reports/salestax.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "db/db.h"
#include "fy.h"
#include "money.h"
#include "services/ledger/ledger.h"
#include "support/blanks.h"
#include "support/text.h"

namespace salestax {
namespace {

constexpr const char* DEFAULT_NAME = "Sales tax";
// Category kinds whose tax was paid on purchases.
constexpr std::string_view PURCHASE_KINDS[] = {"expense", "cogs", "asset"};

bool is_purchase(std::string_view kind) {
    return std::find(std::begin(PURCHASE_KINDS), std::end(PURCHASE_KINDS), kind) != std::end(PURCHASE_KINDS);
}

std::string label_or_current(const std::optional<std::string>& year) {
    return year && !year->empty() ? *year : fy::current_fy();
}

// Registered at all, whatever the first day: registered on the last day the books take.
// The same reading of the setting as the one that decides each entry's tax.
bool registered() { return ledger::tax_registered_on(fy::LAST_DAY); }

std::string name_as_set() {
    const json v = db::setting("tax_name");
    const std::string name = v.is_string() ? std::string(blanks::trim_blanks(v.get<std::string>())) : "";
    return name.empty() ? DEFAULT_NAME : name;
}

json rate_as_set() {
    const json v = db::setting("tax_rate_pct");
    if (v.is_number()) return v;
    if (v.is_string()) {
        const std::string_view s = text::trim_view(v.get_ref<const std::string&>());
        double rate = 0;
        const auto [end, failure] = std::from_chars(s.data(), s.data() + s.size(), rate);
        if (failure == std::errc() && end == s.data() + s.size()) return rate;
    }
    return 0;
}

json registered_from_as_set() {
    const json v = db::setting("tax_registered_from");
    if (v.is_string() && blanks::trim_blanks(v.get_ref<const std::string&>()).empty()) return nullptr;
    return v;
}

// The reply's opening: the year, then the settings block.
json opening(const std::string& label) {
    json out = {{"fy", label}};
    const json block = settings();
    for (const auto& [key, value] : block.items()) out[key] = value;
    return out;
}

std::string note(bool is_registered, const std::string& name) {
    const std::string lower = text::lower(name);
    if (!is_registered)
        return "Not registered for " + lower + ", so nothing is being recorded. Turn it on under Set Up if you charge it.";
    return name + " you charged, less " + lower +
           " you paid. This is a total, not a return - what you actually owe or reclaim depends on rules this "
           "program does not know. Give these figures to whoever prepares your return.";
}

// The year's live entries dated within it, by category and month, read from
// ix_txn_year_category alone (the unary + keeps the search off ix_txn_fy_date, which would
// fetch every entry's row); the category's kind is looked up afterwards, not joined row by
// row. Each sum is taken in two parts that cannot overflow (see ledger::joined_sum).
constexpr const char* GROUPS_SQL =
    "SELECT t.category_id AS category_id, substr(t.txn_date, 1, 7) AS month, "
    "COALESCE(SUM(t.gst_cents / 1000000000), 0) AS tax_high, COALESCE(SUM(t.gst_cents % 1000000000), 0) AS tax_low, "
    "SUM(t.amount_cents / 1000000000) AS amount_high, SUM(t.amount_cents % 1000000000) AS amount_low, "
    "COUNT(*) FILTER (WHERE t.gst_cents <> 0) AS taxed "
    "FROM transactions t "
    "WHERE t.fy = ?1 AND +t.txn_date >= ?2 AND +t.txn_date <= ?3 AND t.status <> 'void' "
    "GROUP BY 1, 2";

struct Group {
    int quarter = 0;
    std::string month, kind;
    int64_t tax = 0, amount = 0, taxed = 0;
};

// The quarter of a month key "YYYY-MM": the one each entry of that month stores, since an
// entry's quarter is written from its date and re-filed with it when the year's start moves.
int quarter_of_month(const std::string& month) {
    const auto day = fy::Date::from_iso(month + "-01");
    return day ? fy::quarter_of(*day) : 0;
}

std::vector<Group> year_groups(const std::string& label) {
    const auto [first, last] = fy::fy_bounds(label);
    const json rows = db::query(GROUPS_SQL, {label, first.iso(), last.iso()});
    std::map<int64_t, std::string> kinds;
    for (const auto& c : db::query("SELECT id, kind FROM categories"))
        kinds[c["id"].get<int64_t>()] = c["kind"].is_string() ? c["kind"].get<std::string>() : "";
    std::vector<Group> groups;
    for (const auto& r : rows) {
        Group g;
        g.month = r["month"].get<std::string>();
        g.quarter = quarter_of_month(g.month);
        if (r["category_id"].is_number_integer())
            if (auto it = kinds.find(r["category_id"].get<int64_t>()); it != kinds.end()) g.kind = it->second;
        g.tax = ledger::joined_sum(r["tax_high"], r["tax_low"]);
        g.amount = ledger::joined_sum(r["amount_high"], r["amount_low"]);
        g.taxed = r["taxed"].get<int64_t>();
        groups.push_back(std::move(g));
    }
    return groups;
}

int64_t size_of(__int128 total) { return money::clamp_total(total < 0 ? -total : total); }

// One period's signed sums: tax and sales of income entries, and the tax and purchases of
// purchase entries turned positive.
struct Bucket {
    __int128 charged = 0, paid = 0, sales = 0, purchases = 0;
    int64_t entries = 0;

    void add(const Group& g) {
        if (g.kind == "income") {
            charged += g.tax;
            sales += g.amount;
        } else {
            paid -= g.tax;
            purchases -= g.amount;
        }
        entries += g.taxed;
    }
};

json period_row(const std::string& period, const Bucket& b) {
    return {{"period", period},
            {"charged_cents", money::clamp_total(b.charged)},
            {"paid_cents", money::clamp_total(b.paid)},
            {"sales_cents", money::clamp_total(b.sales)},
            {"purchases_cents", money::clamp_total(b.purchases)},
            {"entries", b.entries},
            {"difference_cents", money::clamp_total(b.charged - b.paid)}};
}

// The periods that hold an entry with tax, and the total of exactly those rows.
std::pair<json, json> period_rows(const std::map<std::string, Bucket>& buckets) {
    json rows = json::array();
    Bucket total;
    for (const auto& [period, b] : buckets) {
        if (b.entries == 0) continue;
        rows.push_back(period_row(period, b));
        total.charged += b.charged;
        total.paid += b.paid;
        total.sales += b.sales;
        total.purchases += b.purchases;
        total.entries += b.entries;
    }
    return {std::move(rows), period_row("Total", total)};
}

}  // namespace

json settings() {
    return {{"registered", registered()},
            {"name", name_as_set()},
            {"rate_pct", rate_as_set()},
            {"registered_from", registered_from_as_set()}};
}

json summary(const std::optional<std::string>& year) {
    const std::string label = label_or_current(year);
    __int128 charged = 0, paid = 0;
    int64_t with_tax = 0;
    for (const auto& g : year_groups(label)) {
        with_tax += g.taxed;
        if (g.kind == "income") charged += g.tax;
        else if (is_purchase(g.kind)) paid += g.tax;
    }
    json out = opening(label);
    const int64_t charged_size = size_of(charged), paid_size = size_of(paid);
    out["charged_on_sales_cents"] = charged_size;
    out["paid_on_purchases_cents"] = paid_size;
    out["difference_cents"] = charged_size - paid_size;
    out["entries_with_tax"] = with_tax;
    out["note"] = note(out["registered"].get<bool>(), out["name"].get<std::string>());
    return out;
}

json by_period(const std::optional<std::string>& year) {
    const std::string label = label_or_current(year);
    std::map<std::string, Bucket> quarters, months;
    for (const auto& g : year_groups(label)) {
        if (g.kind != "income" && !is_purchase(g.kind)) continue;
        quarters["Q" + std::to_string(g.quarter)].add(g);
        months[g.month].add(g);
    }
    auto [quarter_rows, quarters_total] = period_rows(quarters);
    auto [month_rows, months_total] = period_rows(months);
    json out = opening(label);
    out["quarters"] = std::move(quarter_rows);
    out["months"] = std::move(month_rows);
    out["totals"] = {{"quarters", std::move(quarters_total)}, {"months", std::move(months_total)}};
    return out;
}

json untaxed_sales(const std::optional<std::string>& year, int64_t limit) {
    const std::string label = label_or_current(year);
    fy::fy_start_year(label);  // refuses a label that is not a year, as the totals do
    if (!registered()) return json::array();
    // MAX(a, -a) orders by size without ABS, which fails on the smallest 64-bit integer.
    return db::query(
        "SELECT t.id, t.txn_date, t.description, t.amount_cents, c.name AS category "
        "FROM transactions t JOIN categories c ON c.id = t.category_id "
        "WHERE t.fy = ? AND t.status <> 'void' AND c.kind = 'income' AND c.gst_treatment = 'standard' "
        "AND COALESCE(t.gst_cents, 0) = 0 AND t.amount_cents <> 0 "
        "ORDER BY MAX(t.amount_cents, -t.amount_cents) DESC, t.txn_date DESC, t.id DESC LIMIT ?",
        {label, std::clamp<int64_t>(limit, 0, MOST_UNTAXED)});
}

}  // namespace salestax
