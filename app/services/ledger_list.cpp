// Ledger reading: account balances and the filtered, sorted, paged entry list.
#include <algorithm>
#include <cctype>
#include <unordered_map>
#include <vector>

#include "db/db.h"
#include "services/ledger.h"
#include "services/ledger_internal.h"

namespace ledger {

namespace {

using detail::as_int;

// SORTABLE: each key with the terms it orders by ("{D}" is the chosen direction) and the
// table it needs joined for them, if any.
struct SortKey {
    // Matched against the requested sort without regard to case.
    const char* key;
    const char* terms;
    // Added to the FROM clause when the terms name a column from another table.
    const char* join;
};
// Every key except date breaks ties by newest date and then id, whichever direction is chosen.
// Date applies the chosen direction to both of its terms.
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

// Compares byte by byte through std::tolower, and only text of equal length can match.
bool same_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

bool given(const std::optional<std::string>& v) { return v && !v->empty(); }
// An id of 0 counts as not given, just as empty text does in the overload above.
bool given(const std::optional<int64_t>& v) { return v && *v != 0; }

// An unknown or empty sort falls back to date. The final return is reached only if the default key
// is missing from the table.
const SortKey& sort_key(std::string_view sort) {
    for (const auto& k : SORTABLE)
        if (same_ignoring_case(sort, k.key)) return k;
    for (const auto& k : SORTABLE)
        if (std::string_view(k.key) == DEFAULT_SORT) return k;
    return SORTABLE[0];
}

// This is the same text as the category key's join, so page_ids can compare the two and add the
// join only once.
constexpr const char* CATEGORY_JOIN = " LEFT JOIN categories c ON c.id = t.category_id";

// The WHERE clause of a list query and its bound values.
struct Filter {
    std::string where;
    db::Params params;
    bool needs_category = false;

    // The first condition opens the clause with WHERE, and each later one is joined with AND.
    void add(const std::string& condition) { where += (where.empty() ? " WHERE " : " AND ") + condition; }
    // Each "?" of the condition becomes the number of the value it binds (a value may be
    // used more than once, so every parameter is numbered).
    void add(std::string condition, json value) {
        params.push_back(std::move(value));
        const std::string mark = "?" + std::to_string(params.size());
        // After each replacement the search resumes past the inserted mark, so the mark's own "?"
        // is never replaced again. The search condition's four "?" all become, for example, "?4",
        // bound to a single value.
        for (size_t at = 0; (at = condition.find('?', at)) != std::string::npos; at += mark.size())
            condition.replace(at, 1, mark);
        add(condition);
    }
};

// Without a status, void entries are left out. With one, only that status is listed, void
// included. The status condition means the clause always has at least one condition.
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
    // This is added alongside any category id filter, not in place of it.
    if (q.uncategorised) f.add("t.category_id IS NULL");
    if (given(q.search))  // the suppliers are matched once, not joined row by row
        f.add("(t.description LIKE ? OR t.reference LIKE ? OR t.notes LIKE ? "
              "OR t.contact_id IN (SELECT id FROM contacts WHERE name LIKE ?))",
              "%" + *q.search + "%");
    return f;
}

// The ids of one page, in order: only the tables the filter and the order need.
std::vector<int64_t> page_ids(const Filter& f, const SortKey& key, const std::string& order, int64_t limit,
                              int64_t offset) {
    std::string from = " FROM transactions t";
    // Filtering by kind and sorting by category both need the same category join, which is added
    // only once. Otherwise the sort key's own join is used.
    if (f.needs_category || std::string_view(key.join) == CATEGORY_JOIN) from += CATEGORY_JOIN;
    else from += key.join;
    db::Params params = f.params;
    params.push_back(limit);
    params.push_back(offset);
    // The limit and offset are numbered after the filter's values, because the filter's marks are
    // numbered too.
    const std::string n = std::to_string(params.size() - 1), m = std::to_string(params.size());
    std::vector<int64_t> ids;
    for (const auto& r : db::query("SELECT t.id" + from + f.where + " ORDER BY " + order + " LIMIT ?" + n +
                                       " OFFSET ?" + m,
                                   params))
        ids.push_back(r["id"].get<int64_t>());
    return ids;
}

// The rows of those ids with their labels, in the order of `ids`.
json rows_for(const std::vector<int64_t>& ids) {
    if (ids.empty()) return json::array();
    json rows = db::query(
        "SELECT t.*, c.name AS category_name, c.code AS category_code, c.kind AS category_kind, "
        "c.colour AS category_colour, a.name AS account_name, ct.name AS contact_name, "
        "r.file_path AS receipt_path, r.original_name AS receipt_original_name "
        "FROM transactions t "
        "LEFT JOIN categories c ON c.id = t.category_id "
        "LEFT JOIN accounts a ON a.id = t.account_id "
        "LEFT JOIN contacts ct ON ct.id = t.contact_id "
        "LEFT JOIN receipts r ON r.id = t.receipt_id "
        "WHERE t.id IN (SELECT value FROM json_each(?))",
        {json(ids).dump()});
    std::unordered_map<int64_t, size_t> at;
    for (size_t i = 0; i < rows.size(); ++i) at[rows[i]["id"].get<int64_t>()] = i;
    json ordered = json::array();
    for (int64_t id : ids)
        if (auto it = at.find(id); it != at.end()) ordered.push_back(std::move(rows[it->second]));
    return ordered;
}

}  // namespace

std::string order_clause(std::string_view sort, std::string_view direction) {
    // Anything other than "asc" gives DESC. For example, sort "Amount" with "ASC" gives
    // "t.amount_cents ASC, t.txn_date DESC, t.id DESC".
    const char* dir = same_ignoring_case(direction, "asc") ? "ASC" : "DESC";
    std::string terms = sort_key(sort).terms;
    for (size_t at; (at = terms.find("{D}")) != std::string::npos;) terms.replace(at, 3, dir);
    return terms;
}

json account_balances(bool include_inactive) {
    // Movement adds up only the non-void entries on or after the opening date, or all of them when
    // there is no opening date. txn_count counts every non-void entry, and historical_count counts
    // those before the opening date. Binding true lets inactive accounts through as well.
    const json rows = db::query(
        "SELECT a.id, a.name, a.kind, a.is_tax_reserve, a.opening_balance_cents, a.opening_date, a.is_active, "
        "  COALESCE(SUM(CASE WHEN NULLIF(a.opening_date, '') IS NULL OR t.txn_date >= a.opening_date "
        "      THEN t.amount_cents END), 0) AS movement_cents, "
        "  COUNT(t.id) AS txn_count, "
        "  COUNT(CASE WHEN NULLIF(a.opening_date, '') IS NOT NULL AND t.txn_date < a.opening_date "
        "      THEN 1 END) AS historical_count "
        "FROM accounts a "
        "LEFT JOIN transactions t ON t.account_id = a.id AND t.status <> 'void' "
        "WHERE a.is_active = 1 OR ? "
        "GROUP BY a.id ORDER BY a.sort, a.name",
        {include_inactive});
    json out = json::array();
    for (json row : rows) {
        const int64_t opening = as_int(row["opening_balance_cents"]).value_or(0);
        const int64_t movement = as_int(row["movement_cents"]).value_or(0);
        row["balance_cents"] = opening + movement;
        // An account is tracked only when its opening date is non-empty text, the same test the
        // query uses for the movement.
        row["tracking"] = row["opening_date"].is_string() && !row["opening_date"].get<std::string>().empty();
        out.push_back(std::move(row));
    }
    return out;
}

json list_transactions(const ListQuery& q) {
    const Filter f = filter_for(q);
    const std::string from = std::string(" FROM transactions t") + (f.needs_category ? CATEGORY_JOIN : "");
    // The totals use the same filter without paging, so total counts every match, not just the
    // page.
    const json totals = db::one(
        "SELECT COUNT(*) AS total, "
        "COALESCE(SUM(t.amount_cents) FILTER (WHERE t.amount_cents > 0), 0) AS total_in_cents, "
        "COALESCE(SUM(t.amount_cents) FILTER (WHERE t.amount_cents < 0), 0) AS total_out_cents" +
            from + f.where,
        f.params);
    // A negative limit or offset is raised to 0.
    const int64_t limit = std::max<int64_t>(q.limit, 0);
    const int64_t offset = std::max<int64_t>(q.offset, 0);
    const std::string order = order_clause(q.sort.value_or(""), q.direction.value_or(""));
    return {{"rows", rows_for(page_ids(f, sort_key(q.sort.value_or("")), order, limit, offset))},
            {"total", totals["total"]},
            {"total_in_cents", totals["total_in_cents"]},
            {"total_out_cents", totals["total_out_cents"]},
            {"limit", limit},
            {"offset", offset}};
}

}  // namespace ledger
