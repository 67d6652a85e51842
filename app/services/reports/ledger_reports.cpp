// The ledger as an accountant reads it: every live entry of a year under its category,
// and a reconciliation of where the year's entries came from.
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "services/reports/internal.h"
#include "services/reports/reports.h"

namespace reports {

namespace {

constexpr int64_t LATEST_BATCHES = 20;

}  // namespace

namespace {

constexpr const char* LEDGER_ROWS =
    "SELECT c.code AS category_code, c.name AS category_name, c.kind AS kind, c.report_group AS report_group, "
    "t.txn_date, t.description, t.reference, t.amount_cents, t.gst_cents, t.business_use_pct, t.notes, "
    "t.source, t.status, a.name AS account_name, (r.id IS NOT NULL) AS has_receipt "
    "FROM transactions t LEFT JOIN categories c ON c.id = t.category_id "
    "LEFT JOIN accounts a ON a.id = t.account_id LEFT JOIN receipts r ON r.id = t.receipt_id "
    "WHERE t.fy = ?1 AND t.status <> 'void' ORDER BY c.kind, c.sort, c.code, t.txn_date, t.id";

}  // namespace

json general_ledger(const std::string& fy) {
    fy::fy_bounds(fy);  // refuses a label that is not a year
    return db::query(LEDGER_ROWS, {fy});
}

std::string general_ledger_json(const std::string& fy) {
    fy::fy_bounds(fy);
    std::string out = "[";
    detail::Scan scan(LEDGER_ROWS, {fy});
    for (bool first = true; scan.next(); first = false) {
        if (!first) out += ',';
        scan.append_json(out);
    }
    out += ']';
    return out;
}

namespace {

struct SourceTotals {
    int64_t count = 0;
    __int128 income = 0, spend = 0;
};

// The year's live entries per source. No index holds the year and the source together, so
// each entry's source is read from the source index (every year's, a narrow one) and the
// year's entries from the year-and-category index, joined here by id: no entry row is visited.
std::map<std::string, SourceTotals> by_source(const std::string& fy) {
    std::vector<std::string> names;
    std::vector<uint8_t> source_of;  // by entry id: 1 + the position in names, 0 for none
    {
        detail::Scan scan("SELECT id, source FROM transactions INDEXED BY ix_txn_source_external", {});
        while (scan.next()) {
            const auto id = static_cast<size_t>(scan.integer(0));
            const std::string_view source = scan.text(1);
            auto at = std::find(names.begin(), names.end(), source);
            if (at == names.end()) at = names.insert(names.end(), std::string(source));
            if (id >= source_of.size()) source_of.resize(std::max(id + 1, source_of.size() * 2), 0);
            source_of[id] = static_cast<uint8_t>(at - names.begin() + 1);
        }
    }
    const auto categories = detail::categories_by_id();
    std::map<std::string, SourceTotals> totals;
    detail::Scan scan("SELECT t.id, t.category_id, t.amount_cents FROM transactions t "
                      "WHERE t.fy = ?1 AND t.status <> 'void'",
                      {fy});
    while (scan.next()) {
        const auto id = static_cast<size_t>(scan.integer(0));
        if (id >= source_of.size() || source_of[id] == 0) continue;  // written since the first read
        SourceTotals& t = totals[names[source_of[id] - 1]];
        t.count += 1;
        const auto c = scan.null(1) ? categories.end() : categories.find(scan.integer(1));
        if (c == categories.end()) continue;
        if (c->second.kind == "income") t.income += scan.integer(2);
        if (c->second.kind == "expense" || c->second.kind == "cogs") t.spend -= scan.integer(2);
    }
    return totals;
}

}  // namespace

json reconciliation(const std::string& fy) {
    fy::fy_bounds(fy);
    const auto totals = by_source(fy);
    std::vector<std::pair<std::string, SourceTotals>> sources(totals.begin(), totals.end());
    std::stable_sort(sources.begin(), sources.end(),
                     [](const auto& a, const auto& b) { return a.second.count > b.second.count; });
    json listed = json::array();
    for (const auto& [source, t] : sources)
        listed.push_back({{"source", source},
                          {"n", t.count},
                          {"income", detail::cents(t.income)},
                          {"spend", detail::cents(t.spend)}});
    // Lines an older spreadsheet filed in another year's register say so in their notes.
    const json moved = db::query(
        "SELECT txn_date, description, amount_cents, notes FROM transactions INDEXED BY ix_txn_fy_cover "
        "WHERE fy = ?1 AND notes LIKE '%recorded in the%register%' ORDER BY txn_date, id",
        {fy});
    const json batches =
        db::query("SELECT * FROM import_batches ORDER BY started_at DESC, id DESC LIMIT ?1", {LATEST_BATCHES});
    return {{"by_source", listed}, {"moved_between_registers", moved}, {"batches", batches}, {"fy", fy}};
}

}  // namespace reports
