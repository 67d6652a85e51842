// Re-filing dated rows under a new year-start month, with a preview that writes nothing.
#include "services/settings/year_shift.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "db/db.h"
#include "fy.h"
#include "services/settings/settings.h"
#include "support/errors.h"

namespace year_shift {
namespace {

constexpr const char* BAD_MONTH = "A month has to be between 1 and 12.";

// Tables whose year label comes from a date. `one_per_year`: the label is unique.
struct DatedTable {
    const char* table;
    const char* date_column;
    bool one_per_year;
};
constexpr DatedTable DATED[] = {{"transactions", "txn_date", false},
                                {"sales_orders", "order_date", false},
                                {"stock_counts", "as_at", true},
                                {"tax_payments", "paid_date", false},
                                {"trips", "trip_date", false}};

// Tables whose label is a reference the person chose: left alone, listed.
struct KeptTable {
    const char* table;
    const char* what;
};
constexpr KeptTable KEPT[] = {{"cents_per_km_rates", "travel rates you have confirmed"},
                              {"stock_lines", "stocktake worksheet lines"},
                              {"checklist_ticks", "monthly checklist ticks"},
                              {"writeoff_rules", "write-off thresholds"}};

constexpr const char* YEAR_SETTINGS[] = {"active_fy", "books_start_fy"};
constexpr size_t CHUNK = 400;

// One row whose label changes.
struct Move {
    int64_t id;
    json from;  // the stored label (may be null)
    std::string to;
    json date;
};

struct Plan {
    json body;
    std::map<std::string, std::vector<Move>> moves;  // by table
};

bool table_exists(const char* name) {
    return db::scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?", {name}, 0)
               .get<int64_t>() > 0;
}

// A run of decimal digits read as a number; nothing for any other text.
std::optional<int> digits(std::string_view s) {
    if (s.empty()) return std::nullopt;
    int n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

std::optional<int> month_of(std::string_view stored_date) {
    if (stored_date.size() < 7) return std::nullopt;
    auto m = digits(stored_date.substr(5, 2));
    if (!m || *m < 1 || *m > 12) return std::nullopt;
    return m;
}

// The day a stock count is filed by: the day it was counted, held within the year it was
// saved for (a count taken in the first days of July is still the closing figure of the
// year that ended in June); the year's last day when it has no date. Without a year
// label, its date as stored.
json count_day(const json& row) {
    if (!row["fy"].is_string()) return row["d"];
    const auto counted = row["d"].is_string() ? fy::Date::from_iso(row["d"].get<std::string>().substr(0, 10))
                                              : std::nullopt;
    try {
        const auto [first, last] = fy::fy_bounds(row["fy"].get<std::string>());
        return std::clamp(counted.value_or(last), first, last).iso();
    } catch (const BadValue&) {
        return row["d"];
    }
}

std::vector<Move> moves_in(const DatedTable& t, int month) {
    std::vector<Move> out;
    const std::string sql = std::string("SELECT rowid AS id, ") + t.date_column + " AS d, fy FROM " + t.table +
                            " ORDER BY rowid";
    for (const auto& row : db::query(sql)) {
        const json day = t.one_per_year ? count_day(row) : row["d"];
        if (!day.is_string()) continue;
        auto label = label_for(day.get<std::string>(), month);
        if (!label) continue;
        if (row["fy"].is_string() && row["fy"].get<std::string>() == *label) continue;
        out.push_back({row["id"].get<int64_t>(), row["fy"], *label, row["d"]});
    }
    return out;
}

// Stock counts that would share a year once the changing ones have moved.
json stock_clashes(const std::vector<Move>& moving) {
    std::map<std::string, json> landing;
    for (const auto& row : db::query("SELECT rowid AS id, fy, as_at FROM stock_counts ORDER BY rowid")) {
        std::string lands = row["fy"].is_string() ? row["fy"].get<std::string>() : "";
        for (const auto& m : moving)
            if (m.id == row["id"].get<int64_t>()) lands = m.to;
        landing[lands].push_back({{"fy", row["fy"]}, {"date", row["as_at"]}});
    }
    json clashes = json::array();
    for (auto& [label, rows] : landing)
        if (rows.size() > 1)
            clashes.push_back({{"table", "stock_counts"}, {"lands_in", label}, {"rows", rows}});
    return clashes;
}

json left_alone() {
    json out = json::array();
    for (const auto& k : KEPT) {
        if (!table_exists(k.table)) continue;
        const int64_t rows = db::scalar(std::string("SELECT COUNT(*) FROM ") + k.table, {}, 0).get<int64_t>();
        if (rows > 0) out.push_back({{"table", k.table}, {"what", k.what}, {"rows", rows}});
    }
    return out;
}

Plan build(int64_t wanted) {
    if (wanted < 1 || wanted > 12) throw BadValue(BAD_MONTH);
    const int month = static_cast<int>(wanted);
    const int from = fy::start_month();
    Plan plan;
    json by_table = json::object();
    json clashes = json::array();
    int64_t moving = 0;
    for (const auto& t : DATED) {
        if (!table_exists(t.table)) continue;
        auto moves = moves_in(t, month);
        if (t.one_per_year) clashes = stock_clashes(moves);
        if (moves.empty()) continue;
        by_table[t.table] = moves.size();
        moving += static_cast<int64_t>(moves.size());
        plan.moves[t.table] = std::move(moves);
    }
    plan.body = {{"from_month", from},           {"to_month", month},
                 {"from_name", fy::MONTH_NAME[from]}, {"to_name", fy::MONTH_NAME[month]},
                 {"changing", from != month},    {"entries_moving", moving},
                 {"by_table", by_table},         {"clashes", clashes},
                 {"safe", clashes.empty()},      {"left_alone", left_alone()}};
    return plan;
}

// Sets `column` to `value` on the given rows, a few hundred at a time.
void set_column(const std::string& table, const char* column, const json& value, const std::vector<int64_t>& ids) {
    for (size_t start = 0; start < ids.size(); start += CHUNK) {
        const size_t end = std::min(ids.size(), start + CHUNK);
        std::string sql = "UPDATE " + table + " SET " + column + " = ? WHERE rowid IN (";
        db::Params params{value};
        for (size_t i = start; i < end; ++i) {
            sql += i == start ? "?" : ", ?";
            params.push_back(ids[i]);
        }
        db::execute(sql + ")", params);
    }
}

void relabel(const std::string& table, const std::vector<Move>& moves, bool one_per_year) {
    if (one_per_year) {
        // Out of the way first, so that two counts trading years never meet mid-way.
        for (const auto& m : moves)
            db::execute("UPDATE " + table + " SET fy = ? WHERE rowid = ?",
                        {"~moving~" + std::to_string(m.id), m.id});
    }
    std::map<std::string, std::vector<int64_t>> by_label;
    for (const auto& m : moves) by_label[m.to].push_back(m.id);
    for (const auto& [label, ids] : by_label) set_column(table, "fy", label, ids);
}

void requarter(int month) {
    std::map<int, std::vector<int64_t>> by_quarter;
    for (const auto& row : db::query("SELECT rowid AS id, substr(txn_date, 1, 10) AS d, quarter FROM transactions "
                                     "WHERE length(txn_date) >= 7")) {
        auto m = month_of(row["d"].get<std::string>());
        if (!m) continue;
        const int quarter = (*m - month + 12) % 12 / 3 + 1;
        if (row["quarter"].is_number_integer() && row["quarter"].get<int>() == quarter) continue;
        by_quarter[quarter].push_back(row["id"].get<int64_t>());
    }
    for (const auto& [quarter, ids] : by_quarter) set_column("transactions", "quarter", quarter, ids);
}

// The year settings move to the new year that holds the old year's first day.
void move_year_settings(int from, int to) {
    for (const char* key : YEAR_SETTINGS) {
        const json value = db::setting(key);
        if (!value.is_string() || value.get<std::string>().size() < 4) continue;
        auto year = digits(std::string_view(value.get<std::string>()).substr(0, 4));
        if (!year) continue;
        settings::stage(key, fy::fy_label(from >= to ? *year : *year - 1, to));
    }
}

}  // namespace

std::optional<std::string> label_for(std::string_view stored_date, int month) {
    const std::string_view date = stored_date.substr(0, 10);
    if (date.size() < 7) return std::nullopt;
    auto year = digits(date.substr(0, 4));
    auto m = month_of(date);
    if (!year || !m) return std::nullopt;
    return fy::fy_label(*m >= month ? *year : *year - 1, month);
}

json preview(int64_t month) { return build(month).body; }

json apply(int64_t wanted) {
    Plan plan = build(wanted);
    const int month = static_cast<int>(wanted);
    if (!plan.body["clashes"].empty())
        throw BadValue("Two stocktakes would both end up in " + plan.body["clashes"][0]["lands_in"].get<std::string>() +
                       ", and a year can only have one. Delete or re-date one of them on the Stocktake screen, "
                       "then change the start month.");
    const int from = plan.body["from_month"].get<int>();
    int64_t moved = 0;
    for (const auto& t : DATED) {
        auto it = plan.moves.find(t.table);
        if (it == plan.moves.end()) continue;
        relabel(t.table, it->second, t.one_per_year);
        moved += static_cast<int64_t>(it->second.size());
    }
    if (table_exists("transactions")) requarter(month);
    move_year_settings(from, month);
    db::audit("settings", std::nullopt, "fy_start_month_changed",
              {{"from", from}, {"to", month}, {"rows_restamped", moved}});
    plan.body["moved"] = moved;
    return plan.body;
}

}  // namespace year_shift
