// Ledger reading: account balances and the filtered, sorted, paged entry list.
#include <algorithm>
#include <cctype>
#include <unordered_map>
#include <vector>

#include "db/db.h"
#include "money.h"
#include "services/ledger/ledger.h"
#include "services/ledger/internal.h"

namespace ledger {

namespace {

using detail::as_int;

// SORTABLE: each key with the terms it orders by ("{D}" is the chosen direction) and the
// table it needs joined for them, if any.
struct SortKey {
    const char* key;
    const char* terms;
    const char* join;
};
constexpr SortKey SORTABLE[] = {
    {"date", "t.txn_date {D}, t.id {D}", ""},
    {"description", "t.description COLLATE NOCASE {D}, t.txn_date DESC, t.id DESC", ""},
    {"category", "c.name COLLATE NOCASE {D}, t.txn_date DESC, t.id DESC", " LEFT JOIN categories c ON c.id = t.category_id"},
    {"amount", "t.amount_cents {D}, t.txn_date DESC, t.id DESC", ""},
    {"size", "ABS(t.amount_cents) {D}, t.txn_date DESC, t.id DESC", ""},
    {"gst", "t.gst_cents {D}, t.txn_date DESC, t.id DESC", ""},
    {"use", "t.business_use_pct {D}, t.txn_date DESC, t.id DESC", ""},
    {"source", "t.source COLLATE NOCASE {D}, t.txn_date DESC, t.id DESC", ""},
    {"account", "a.name COLLATE NOCASE {D}, t.txn_date DESC, t.id DESC", " LEFT JOIN accounts a ON a.id = t.account_id"},
    {"status", "t.status COLLATE NOCASE {D}, t.txn_date DESC, t.id DESC", ""},
};
constexpr const char* DEFAULT_SORT = "date";

bool same_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

bool given(const std::optional<std::string>& v) { return v && !v->empty(); }
bool given(const std::optional<int64_t>& v) { return v && *v != 0; }

const SortKey& sort_key(std::string_view sort) {
    for (const auto& k : SORTABLE)
        if (same_ignoring_case(sort, k.key)) return k;
    for (const auto& k : SORTABLE)
        if (std::string_view(k.key) == DEFAULT_SORT) return k;
    return SORTABLE[0];
}

constexpr const char* CATEGORY_JOIN = " LEFT JOIN categories c ON c.id = t.category_id";

// The WHERE clause of a list query and its bound values.
struct Filter {
    std::string where;
    db::Params params;
    bool needs_category = false;
    // A filter that may keep only a few entries anywhere in the books (a supplier, an
    // account, a search): its page is sorted from the matches rather than found by
    // walking the date index, which could visit every entry to fill a page.
    bool narrow = false;

    void add(const std::string& condition) {
        where += where.empty() ? " WHERE " : " AND ";
        where += condition;
    }
    // Each "?" of the condition becomes the number of the value it binds (a value may be
    // used more than once, so every parameter is numbered).
    void add(std::string condition, json value) {
        params.push_back(std::move(value));
        std::string mark = std::to_string(params.size());
        mark.insert(mark.begin(), '?');
        for (size_t at = 0; (at = condition.find('?', at)) != std::string::npos; at += mark.size())
            condition.replace(at, 1, mark);
        add(condition);
    }
};

Filter filter_for(const ListQuery& q) {
    Filter f;
    if (given(q.status))
        f.add("t.status = ?", *q.status);
    else
        f.add("t.status <> 'void'");
    if (given(q.fy)) f.add("t.fy = ?", *q.fy);
    if (given(q.start)) f.add("t.txn_date >= ?", *q.start);
    if (given(q.end)) f.add("t.txn_date <= ?", *q.end);
    if (given(q.category_id)) f.add("t.category_id = ?", *q.category_id);
    if (given(q.account_id)) f.add("t.account_id = ?", *q.account_id);
    if (given(q.kind)) {
        f.add("c.kind = ?", *q.kind);
        f.needs_category = true;
    }
    if (given(q.source)) f.add("t.source = ?", *q.source);
    if (q.uncategorised) f.add("t.category_id IS NULL");
    f.narrow = given(q.category_id) || given(q.account_id) || given(q.kind) || given(q.source) ||
               q.uncategorised || given(q.search);
    // The suppliers are matched once, not joined row by row; empty columns skip the LIKE.
    if (given(q.search))
        f.add("(t.description LIKE ? OR (t.reference IS NOT NULL AND t.reference LIKE ?) "
              "OR (t.notes IS NOT NULL AND t.notes LIKE ?) "
              "OR (t.contact_id IS NOT NULL AND t.contact_id IN (SELECT id FROM contacts WHERE name LIKE ?)))",
              "%" + *q.search + "%");
    return f;
}

// A sum taken in two parts, put together without loss.
__int128 joined(const json& billions, const json& rest) {
    constexpr __int128 BILLION = 1'000'000'000;
    return as_int(billions).value_or(0) * BILLION + as_int(rest).value_or(0);
}

constexpr const char* TOTALS =
    "COUNT(*) {W} AS total, "
    "COALESCE(SUM(t.amount_cents) FILTER (WHERE t.amount_cents > 0) {W}, 0) AS total_in_cents, "
    "COALESCE(SUM(t.amount_cents) FILTER (WHERE t.amount_cents < 0) {W}, 0) AS total_out_cents";

// SQLite's SUM fails on a sum beyond 64 bits. Such a sum is taken again in two parts that
// cannot overflow (each figure's whole billions, and the rest), joined without loss.
constexpr const char* SPLIT_TOTALS =
    "COUNT(*) AS total, "
    "COALESCE(SUM(t.amount_cents / 1000000000) FILTER (WHERE t.amount_cents > 0), 0) AS in_high, "
    "COALESCE(SUM(t.amount_cents % 1000000000) FILTER (WHERE t.amount_cents > 0), 0) AS in_low, "
    "COALESCE(SUM(t.amount_cents / 1000000000) FILTER (WHERE t.amount_cents < 0), 0) AS out_high, "
    "COALESCE(SUM(t.amount_cents % 1000000000) FILTER (WHERE t.amount_cents < 0), 0) AS out_low";

std::string totals_terms(bool windowed) {
    std::string terms = TOTALS;
    for (size_t at; (at = terms.find("{W}")) != std::string::npos;) terms.replace(at, 3, windowed ? "OVER ()" : "");
    return terms;
}

// One page: its ids in order, and the totals over every match.
struct Page {
    std::vector<int64_t> ids;
    json totals;
};

std::string from_for(const Filter& f) {
    return std::string(" FROM transactions t") + (f.needs_category ? CATEGORY_JOIN : "") + f.where;
}

json totals_of(const Filter& f) {
    try {
        return db::one("SELECT " + totals_terms(false) + from_for(f), f.params);
    } catch (const db::Error& e) {
        if (!sum_overflowed(e)) throw;
    }
    const json r = db::one(std::string("SELECT ") + SPLIT_TOTALS + from_for(f), f.params);
    return {{"total", r["total"]},
            {"total_in_cents", joined_sum(r["in_high"], r["in_low"])},
            {"total_out_cents", joined_sum(r["out_high"], r["out_low"])}};
}

// The page's ids in one pass over the matches. A broad filter (a year, every entry) walks
// the date index and stops when the page is full, its totals read apart from a covering
// index; a narrow one reads its matches once, counting them as it goes (a window over
// every match), and sorts them instead of walking the date index, which might have to
// visit every entry of the books to fill a page. When the window's sums overflow, the
// page is read without them and the totals apart.
Page page_of(const Filter& f, const SortKey& key, std::string order, int64_t limit, int64_t offset) {
    std::string from = " FROM transactions t";
    const bool sorts_by_category = std::string_view(key.join) == CATEGORY_JOIN;
    if (f.needs_category || sorts_by_category) from += CATEGORY_JOIN;
    if (!sorts_by_category) from += key.join;
    db::Params params = f.params;
    params.push_back(limit);
    params.push_back(offset);
    const std::string n = std::to_string(params.size() - 1), m = std::to_string(params.size());
    if (f.narrow && order.rfind("t.", 0) == 0) order = "+" + order;  // "+": no index order
    const std::string rest = from + f.where + " ORDER BY " + order + " LIMIT ?" + n + " OFFSET ?" + m;
    bool windowed = f.narrow;
    json rows;
    if (windowed) {
        try {
            rows = db::query("SELECT t.id, " + totals_terms(true) + rest, params);
        } catch (const db::Error& e) {
            if (!sum_overflowed(e)) throw;
            windowed = false;
        }
    }
    if (!windowed) rows = db::query("SELECT t.id" + rest, params);
    Page page;
    for (const auto& r : rows) page.ids.push_back(r["id"].get<int64_t>());
    if (windowed && !rows.empty())
        page.totals = {{"total", rows[0]["total"]},
                       {"total_in_cents", rows[0]["total_in_cents"]},
                       {"total_out_cents", rows[0]["total_out_cents"]}};
    else if (windowed && offset == 0 && limit > 0)  // nothing matched at all
        page.totals = {{"total", 0}, {"total_in_cents", 0}, {"total_out_cents", 0}};
    else
        page.totals = totals_of(f);
    return page;
}

// The rows of those ids with their labels, in the order of `ids`.
json rows_for(const std::vector<int64_t>& ids) {
    if (ids.empty()) return json::array();
    json rows = db::query(
        std::string(detail::ENTRY_WITH_NAMES) + "WHERE t.id IN (SELECT value FROM json_each(?))",
        {json(ids).dump()});
    std::unordered_map<int64_t, size_t> at;
    for (size_t i = 0; i < rows.size(); ++i) at[rows[i]["id"].get<int64_t>()] = i;
    json ordered = json::array();
    for (int64_t id : ids)
        if (auto it = at.find(id); it != at.end()) ordered.push_back(std::move(rows[it->second]));
    return ordered;
}

}  // namespace

bool sum_overflowed(const std::exception& failure) {
    return dynamic_cast<const db::Error*>(&failure) &&
           std::string_view(failure.what()).find("integer overflow") != std::string_view::npos;
}

int64_t joined_sum(const json& billions, const json& rest) { return money::clamp_total(joined(billions, rest)); }

std::string order_clause(std::string_view sort, std::string_view direction) {
    const char* dir = same_ignoring_case(direction, "asc") ? "ASC" : "DESC";
    std::string terms = sort_key(sort).terms;
    for (size_t at; (at = terms.find("{D}")) != std::string::npos;) terms.replace(at, 3, dir);
    return terms;
}

namespace {

// Each account's live entries: (count, sum), the sum taken in parts when it overflows.
std::unordered_map<int64_t, std::pair<int64_t, __int128>> live_by_account() {
    std::unordered_map<int64_t, std::pair<int64_t, __int128>> live;
    try {
        for (const auto& r : db::query("SELECT account_id, COUNT(*) AS n, SUM(amount_cents) AS total FROM transactions "
                                       "WHERE status <> 'void' AND account_id IS NOT NULL GROUP BY account_id"))
            live[r["account_id"].get<int64_t>()] = {r["n"].get<int64_t>(), as_int(r["total"]).value_or(0)};
        return live;
    } catch (const db::Error& e) {
        if (!sum_overflowed(e)) throw;
    }
    live.clear();
    for (const auto& r : db::query("SELECT account_id, COUNT(*) AS n, SUM(amount_cents / 1000000000) AS high, "
                                   "SUM(amount_cents % 1000000000) AS low FROM transactions "
                                   "WHERE status <> 'void' AND account_id IS NOT NULL GROUP BY account_id"))
        live[r["account_id"].get<int64_t>()] = {r["n"].get<int64_t>(), joined(r["high"], r["low"])};
    return live;
}

// The count and sum of an account's live entries dated before its opening date.
std::pair<int64_t, __int128> before_opening(const json& account) {
    const db::Params params = {account["id"], account["opening_date"]};
    try {
        const json r = db::one("SELECT COUNT(*) AS n, COALESCE(SUM(amount_cents), 0) AS total FROM transactions "
                               "WHERE account_id = ? AND status <> 'void' AND txn_date < ?",
                               params);
        return {r["n"].get<int64_t>(), as_int(r["total"]).value_or(0)};
    } catch (const db::Error& e) {
        if (!sum_overflowed(e)) throw;
    }
    const json r = db::one("SELECT COUNT(*) AS n, COALESCE(SUM(amount_cents / 1000000000), 0) AS high, "
                           "COALESCE(SUM(amount_cents % 1000000000), 0) AS low FROM transactions "
                           "WHERE account_id = ? AND status <> 'void' AND txn_date < ?",
                           params);
    return {r["n"].get<int64_t>(), joined(r["high"], r["low"])};
}

}  // namespace

json account_balances(bool include_inactive) {
    // Every account's live entries in one pass over the account index; then, only for the
    // accounts that track from an opening date, what lies before it.
    auto live = live_by_account();
    const json accounts = db::query(
        "SELECT id, name, kind, is_tax_reserve, opening_balance_cents, opening_date, is_active FROM accounts "
        "WHERE is_active = 1 OR ? ORDER BY sort, name",
        {include_inactive});
    json out = json::array();
    for (json row : accounts) {
        const auto [count, sum] = live[row["id"].get<int64_t>()];
        const bool tracking = row["opening_date"].is_string() && !row["opening_date"].get<std::string>().empty();
        const auto [before_count, before_sum] = tracking ? before_opening(row) : std::pair<int64_t, __int128>{0, 0};
        const __int128 movement = sum - before_sum;
        row["movement_cents"] = money::clamp_total(movement);
        row["txn_count"] = count;
        row["historical_count"] = before_count;
        row["balance_cents"] = money::clamp_total(as_int(row["opening_balance_cents"]).value_or(0) + movement);
        row["tracking"] = tracking;
        out.push_back(std::move(row));
    }
    return out;
}

json list_transactions(const ListQuery& q) {
    const Filter f = filter_for(q);
    const int64_t limit = std::max<int64_t>(q.limit, 0);
    const int64_t offset = std::max<int64_t>(q.offset, 0);
    const std::string sort = q.sort.value_or("");
    const Page page = page_of(f, sort_key(sort), order_clause(sort, q.direction.value_or("")), limit, offset);
    return {{"rows", rows_for(page.ids)},
            {"total", page.totals["total"]},
            {"total_in_cents", page.totals["total_in_cents"]},
            {"total_out_cents", page.totals["total_out_cents"]},
            {"limit", limit},
            {"offset", offset}};
}

}  // namespace ledger
