// The ledger as an accountant reads it: every live entry of a year under its category,
// and a reconciliation of where the year's entries came from.
#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "services/reports/internal.h"
#include "services/reports/reports.h"
#include "support/text.h"

namespace reports {

namespace {

constexpr int64_t LATEST_BATCHES = 20;

}  // namespace

namespace {

// The ledger's columns and joins, after SELECT and before the WHERE clause.
constexpr std::string_view LEDGER_FIELDS =
    "c.code AS category_code, c.name AS category_name, c.kind AS kind, c.report_group AS report_group, "
    "t.txn_date, t.description, t.reference, t.amount_cents, t.gst_cents, t.business_use_pct, t.notes, "
    "t.source, t.status, a.name AS account_name, (r.id IS NOT NULL) AS has_receipt "
    "FROM transactions t LEFT JOIN categories c ON c.id = t.category_id "
    "LEFT JOIN accounts a ON a.id = t.account_id LEFT JOIN receipts r ON r.id = t.receipt_id ";

const std::string LEDGER_ROWS = "SELECT " + std::string(LEDGER_FIELDS) +
                                "WHERE t.fy = ?1 AND t.status <> 'void' "
                                "ORDER BY c.kind, c.sort, c.code, t.txn_date, t.id";

// An entry's place in the ledger's order: its category's rank, then date, then id.
struct Place {
    int64_t rank;
    std::string date;
    int64_t id;
    int64_t category;  // 0 for none
    bool operator<(const Place& o) const {
        return rank != o.rank ? rank < o.rank : date != o.date ? date < o.date : id < o.id;
    }
};

// Each category's rank in the order kind, sort, code (equal keys share a rank); entries with
// no category, or one no longer there, come first at rank 0.
std::map<int64_t, int64_t> category_ranks() {
    std::map<int64_t, int64_t> out;
    json before;
    int64_t rank = 0;
    for (auto& r : db::query("SELECT id, kind, sort, code FROM categories ORDER BY kind, sort, code")) {
        const json key = {r["kind"], r["sort"], r["code"]};
        if (rank == 0 || key != before) ++rank;
        before = key;
        out[r["id"].get<int64_t>()] = rank;
    }
    return out;
}

// The year's live entries in ledger order, read from the year-and-category index alone.
std::vector<Place> ledger_order(const std::string& fy) {
    const auto ranks = category_ranks();
    std::vector<Place> out;
    detail::Scan scan("SELECT t.id, t.category_id, t.txn_date FROM transactions t "
                      "WHERE t.fy = ?1 AND t.status <> 'void'",
                      {fy});
    while (scan.next()) {
        const int64_t category = scan.null(1) ? 0 : scan.integer(1);
        const auto at = ranks.find(category);
        out.push_back({at == ranks.end() ? 0 : at->second, std::string(scan.text(2)), scan.integer(0), category});
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::set<int64_t> ids_of(const char* sql, std::initializer_list<std::string_view> texts) {
    std::set<int64_t> out;
    detail::Scan scan(sql, texts);
    while (scan.next()) out.insert(scan.integer(0));
    return out;
}

// Drops the entries that do not hold `word` in their description, reference or notes, their
// category's name or code, or their account's name (any case, as LIKE compares).
void keep_holding(std::vector<Place>& places, const std::string& fy, std::string_view word) {
    const std::string pattern = text::like_containing(word);
    const auto entries = ids_of("SELECT t.id FROM transactions t WHERE t.fy = ?1 AND t.status <> 'void' "
                                "AND (t.description LIKE ?2 ESCAPE '\\' OR t.reference LIKE ?2 ESCAPE '\\' "
                                "OR t.notes LIKE ?2 ESCAPE '\\')",
                                {fy, pattern});
    const auto in_accounts = ids_of("SELECT t.id FROM transactions t WHERE t.account_id IN "
                                    "(SELECT id FROM accounts WHERE name LIKE ?2 ESCAPE '\\') "
                                    "AND t.fy = ?1 AND t.status <> 'void'",
                                    {fy, pattern});
    const auto categories =
        ids_of("SELECT id FROM categories WHERE name LIKE ?1 ESCAPE '\\' OR code LIKE ?1 ESCAPE '\\'", {pattern});
    std::erase_if(places, [&](const Place& p) {
        return !entries.count(p.id) && !in_accounts.count(p.id) && !categories.count(p.category);
    });
}

// Ids asked for in one statement, well under SQLite's limit on parameters.
constexpr size_t IDS_AT_ONCE = 500;

// The rows of places[from, to), in that order, as a JSON list written straight from the
// books: each part of the list is read by id, and its rows put in their places.
std::string rows_text(const std::vector<Place>& places, size_t from, size_t to) {
    std::string out = "[";
    std::unordered_map<int64_t, std::string> found;
    for (size_t chunk = from; chunk < to; chunk += IDS_AT_ONCE) {
        const size_t last = std::min(to, chunk + IDS_AT_ONCE);
        std::string sql = "SELECT t.id, " + std::string(LEDGER_FIELDS) + "WHERE t.id IN (";
        std::vector<std::string> ids;
        for (size_t i = chunk; i < last; ++i) {
            sql += i == chunk ? "?" : ",?";
            ids.push_back(std::to_string(places[i].id));
        }
        sql += ")";
        found.clear();
        detail::Scan scan(sql.c_str(), ids);
        while (scan.next()) {
            std::string row;
            scan.append_json(row, 1);  // without the id
            found.emplace(scan.integer(0), std::move(row));
        }
        for (size_t i = chunk; i < last; ++i) {
            const auto it = found.find(places[i].id);
            if (it == found.end()) continue;  // gone since the order was read
            if (out.size() > 1) out += ',';
            out += it->second;
        }
    }
    return out + "]";
}

}  // namespace

json general_ledger(const std::string& fy) {
    fy::fy_bounds(fy);  // refuses a label that is not a year
    return db::query(LEDGER_ROWS, {fy});
}

std::string general_ledger_json(const std::string& fy) {
    fy::fy_bounds(fy);
    std::string out = "[";
    detail::Scan scan(LEDGER_ROWS.c_str(), {fy});
    for (bool first = true; scan.next(); first = false) {
        if (!first) out += ',';
        scan.append_json(out);
    }
    out += ']';
    return out;
}

std::string general_ledger_page_json(const std::string& fy, const LedgerQuery& query) {
    fy::fy_bounds(fy);
    std::vector<Place> places = ledger_order(fy);
    std::string_view rest = query.search;
    while (!places.empty()) {
        const size_t start = rest.find_first_not_of(" \t\r\n");
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const size_t end = std::min(rest.find_first_of(" \t\r\n"), rest.size());
        keep_holding(places, fy, rest.substr(0, end));
        rest.remove_prefix(end);
    }
    const size_t total = places.size();
    const size_t from = std::min<size_t>(static_cast<size_t>(std::max<int64_t>(query.offset, 0)), total);
    const size_t to = query.limit ? std::min<size_t>(from + static_cast<size_t>(std::max<int64_t>(*query.limit, 0)), total)
                                  : total;
    return "{\"rows\":" + rows_text(places, from, to) + ",\"total\":" + std::to_string(total) +
           ",\"offset\":" + std::to_string(query.offset) +
           ",\"limit\":" + (query.limit ? std::to_string(*query.limit) : std::string("null")) + "}";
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
