// The ledger as an accountant reads it: every live entry of a year under its category,
// and a reconciliation of where the year's entries came from.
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

json reconciliation(const std::string& fy) {
    fy::fy_bounds(fy);
    const auto sources = detail::sum_rows(
        "t.source AS source, COUNT(*) AS n",
        {{"income", "CASE WHEN c.kind = 'income' THEN t.amount_cents ELSE 0 END"},
         {"spend", "CASE WHEN c.kind IN ('expense', 'cogs') THEN -t.amount_cents ELSE 0 END"}},
        "FROM transactions t LEFT JOIN categories c ON c.id = t.category_id "
        "WHERE t.fy = ?1 AND t.status <> 'void' GROUP BY t.source ORDER BY n DESC, t.source",
        {fy});
    json by_source = json::array();
    for (const auto& r : sources)
        by_source.push_back({{"source", r.keys["source"]},
                             {"n", r.keys["n"]},
                             {"income", detail::cents(r.sums[0])},
                             {"spend", detail::cents(r.sums[1])}});
    // Lines an older spreadsheet filed in another year's register say so in their notes.
    const json moved = db::query(
        "SELECT txn_date, description, amount_cents, notes FROM transactions "
        "WHERE fy = ?1 AND notes LIKE '%recorded in the%register%' ORDER BY txn_date, id",
        {fy});
    const json batches =
        db::query("SELECT * FROM import_batches ORDER BY started_at DESC, id DESC LIMIT ?1", {LATEST_BATCHES});
    return {{"by_source", by_source}, {"moved_between_registers", moved}, {"batches", batches}, {"fy", fy}};
}

}  // namespace reports
