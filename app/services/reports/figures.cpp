// The sums the reports are built from: overflow-safe SQL sums, and a year's live
// categorised entries summed per category and month in one pass over the year.
#include <algorithm>
#include <iterator>

#include "config/config.h"
#include "fy.h"
#include "money.h"
#include "services/ledger/ledger.h"
#include "services/reports/internal.h"
#include "support/text.h"

namespace reports::detail {

namespace {

__int128 whole(const json& v) {
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_number()) return static_cast<__int128>(v.get<double>());
    return 0;
}

std::string select_of(std::string_view keys, const std::vector<Sum>& sums, std::string_view rest, bool split) {
    std::string sql = "SELECT ";
    sql += keys;
    for (size_t i = 0; i < sums.size(); ++i) {
        const std::string n = std::to_string(i);
        if (split)
            sql += ", SUM((" + sums[i].expr + ") / 1000000000) AS h" + n + ", SUM((" + sums[i].expr +
                   ") % 1000000000) AS l" + n;
        else
            sql += ", SUM(" + sums[i].expr + ") AS s" + n;
    }
    sql += ' ';
    sql += rest;
    return sql;
}

}  // namespace

std::vector<SumRow> sum_rows(std::string_view keys, const std::vector<Sum>& sums, std::string_view rest,
                             const db::Params& params) {
    bool split = false;
    json rows;
    try {
        rows = db::query(select_of(keys, sums, rest, false), params);
    } catch (const db::Error& e) {
        if (!ledger::sum_overflowed(e)) throw;
        split = true;
        rows = db::query(select_of(keys, sums, rest, true), params);
    }
    constexpr __int128 BILLION = 1'000'000'000;
    std::vector<SumRow> out;
    out.reserve(rows.size());
    for (auto& r : rows) {
        SumRow row;
        row.sums.reserve(sums.size());
        for (size_t i = 0; i < sums.size(); ++i) {
            const std::string n = std::to_string(i);
            row.sums.push_back(split ? whole(r["h" + n]) * BILLION + whole(r["l" + n]) : whole(r["s" + n]));
        }
        row.keys = std::move(r);
        out.push_back(std::move(row));
    }
    return out;
}

__int128 sum_of(std::string_view expr, std::string_view rest, const db::Params& params) {
    const auto rows = sum_rows("1 AS one", {{"total", std::string(expr)}}, rest, params);
    return rows.empty() ? 0 : rows[0].sums[0];
}

std::string share_sql(std::string_view expr) {
    const std::string x = "(" + std::string(expr) + ")";
    const std::string pct = "CAST(t.business_use_pct AS INTEGER)";
    return "(CASE WHEN t.business_use_pct IS NULL OR t.business_use_pct >= 100 THEN " + x + " WHEN " +
           FRACTIONAL_USE + " THEN 0 ELSE (" + x + " * " + pct + " + CASE WHEN " + x + " * " + pct +
           " < 0 THEN -50 ELSE 50 END) / 100 END)";
}

std::map<int64_t, Category> categories_by_id() {
    std::map<int64_t, Category> out;
    for (const auto& r : db::query("SELECT id, code, name, kind, colour, report_group, sort FROM categories")) {
        Category c;
        c.id = r["id"].get<int64_t>();
        auto text = [&](const char* k) { return r[k].is_string() ? r[k].get<std::string>() : std::string(); };
        c.code = text("code");
        c.name = text("name");
        c.kind = text("kind");
        c.colour = text("colour");
        c.report_group = text("report_group");
        c.sort = r["sort"].is_number_integer() ? r["sort"].get<int64_t>() : 0;
        out.emplace(c.id, std::move(c));
    }
    return out;
}

Measures& Measures::operator+=(const Measures& o) {
    count += o.count;
    amount += o.amount;
    ex += o.ex;
    gross += o.gross;
    ex_gst += o.ex_gst;
    gst += o.gst;
    net_ex += o.net_ex;
    net_gst += o.net_gst;
    share += o.share;
    return *this;
}

namespace {

enum Col { AMOUNT, ABS_AMOUNT, GST, ABS_GST, EX, ABS_EX, SHARE_EX, SHARE_ABS_AMOUNT, SHARE_ABS_EX };

const std::vector<Sum>& year_sums() {
    static const std::vector<Sum> sums = [] {
        const std::string amount = "t.amount_cents", gst = "COALESCE(t.gst_cents, 0)";
        const std::string ex = "(t.amount_cents - COALESCE(t.gst_cents, 0))";
        return std::vector<Sum>{{"amount", amount},
                                {"abs_amount", "ABS(" + amount + ")"},
                                {"gst", gst},
                                {"abs_gst", "ABS(" + gst + ")"},
                                {"ex", ex},
                                {"abs_ex", "ABS" + ex},
                                {"share_ex", share_sql(ex)},
                                {"share_abs_amount", share_sql("ABS(" + amount + ")")},
                                {"share_abs_ex", "ABS(" + share_sql(ex) + ")"}};
    }();
    return sums;
}

// The measures of a group of entries of one category, by its kind.
Measures measures_of(const Category& c, const SumRow& row) {
    const auto& s = row.sums;
    __int128 share = s[SHARE_EX], share_abs_amount = s[SHARE_ABS_AMOUNT], share_abs_ex = s[SHARE_ABS_EX];
    const json& pct = row.keys["fractional_pct"];
    if (pct.is_number()) {  // one entry whose share needs exact decimal arithmetic
        const double p = pct.get<double>();
        share = money::apportion(money::clamp_total(s[EX]), p);
        share_abs_amount = money::apportion(money::clamp_total(s[ABS_AMOUNT]), p);
        share_abs_ex = share < 0 ? -share : share;
    }
    Measures m;
    m.count = row.keys["n"].get<int64_t>();
    m.amount = s[AMOUNT];
    m.ex = s[EX];
    m.gst = s[ABS_GST];
    if (c.kind == "expense") {
        m.gross = share_abs_amount;
        m.ex_gst = share_abs_ex;
        m.net_ex = -share;
        m.net_gst = -s[GST];
        m.share = share;
    } else {
        const bool income = c.kind == "income";
        m.gross = s[ABS_AMOUNT];
        m.ex_gst = s[ABS_EX];
        m.net_ex = income ? s[EX] : -s[EX];
        m.net_gst = income ? s[GST] : -s[GST];
        m.share = s[EX];
    }
    return m;
}

}  // namespace

YearFigures year_figures(const std::string& fy) {
    fy::fy_bounds(fy);  // refuses a label that is not a year
    YearFigures year;
    year.fy = fy;
    year.categories = categories_by_id();
    const std::string keys = std::string("t.category_id AS category_id, substr(t.txn_date, 1, 7) AS month, ") +
                             "COUNT(*) AS n, MIN(CASE WHEN " + FRACTIONAL_USE +
                             " THEN t.business_use_pct END) AS fractional_pct";
    const std::string rest = std::string("FROM transactions t WHERE t.fy = ?1 AND t.status <> 'void' ") +
                             "AND t.category_id IS NOT NULL GROUP BY t.category_id, month, CASE WHEN " +
                             FRACTIONAL_USE + " THEN t.id END";
    std::map<std::pair<int64_t, std::string>, size_t> at;
    for (const auto& row : sum_rows(keys, year_sums(), rest, {fy})) {
        const int64_t id = row.keys["category_id"].get<int64_t>();
        const auto c = year.categories.find(id);
        if (c == year.categories.end()) continue;  // a category that is no longer there
        std::string month = row.keys["month"].is_string() ? row.keys["month"].get<std::string>() : "";
        const Measures m = measures_of(c->second, row);
        const auto [slot, fresh] = at.try_emplace({id, month}, year.cells.size());
        if (fresh)
            year.cells.push_back({&c->second, std::move(month), m});
        else
            year.cells[slot->second].m += m;
    }
    return year;
}

std::vector<CategoryTotal> by_category(const YearFigures& year, const std::vector<std::string>& kinds) {
    std::map<int64_t, size_t> at;
    std::vector<CategoryTotal> out;
    for (const auto& cell : year.cells) {
        if (std::find(kinds.begin(), kinds.end(), cell.category->kind) == kinds.end()) continue;
        const auto [slot, fresh] = at.try_emplace(cell.category->id, out.size());
        if (fresh)
            out.push_back({cell.category, cell.m});
        else
            out[slot->second].m += cell.m;
    }
    return out;
}

std::vector<std::string> kinds_of(std::string_view selection) {
    if (selection == "expense") return {"expense"};
    if (selection == "spend") return {"expense", "cogs", "asset"};
    if (selection == "income") return {"income"};
    if (selection == "all") return {"expense", "cogs", "asset", "income", "drawings"};
    return {std::string(selection)};
}

json fraction(__int128 numerator, __int128 denominator) {
    if (denominator == 0) return nullptr;
    return static_cast<double>(money::round_div(numerator * 10000, denominator)) / 10000.0;
}

int64_t cents(__int128 total) { return money::clamp_total(total); }

std::string rainbow(size_t position) { return config::RAINBOW[position % std::size(config::RAINBOW)]; }

std::string setting_text(std::string_view key) {
    const json v = db::setting(key);
    return v.is_string() ? text::trim(v.get<std::string>()) : "";
}

}  // namespace reports::detail
