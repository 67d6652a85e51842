// Where the money came from and went: breakdowns by category and by report group, the
// sales channels, the cost ratios and the suppliers spent with most.
#include <algorithm>
#include <map>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "config/config.h"
#include "services/reports/internal.h"
#include "services/reports/profit.h"
#include "services/reports/reports.h"
#include "support/text.h"

namespace reports {

namespace detail {

namespace {

// Biggest first; equal figures in the chart's order (category sort, then code).
void sort_by_gross(std::vector<CategoryTotal>& rows) {
    // stable_sort plus the two tie-breaks fixes the order. Only rows equal in gross, sort and code
    // keep the order by_category gave them.
    std::stable_sort(rows.begin(), rows.end(), [](const CategoryTotal& a, const CategoryTotal& b) {
        if (a.m.gross != b.m.gross) return a.m.gross > b.m.gross;
        if (a.category->sort != b.category->sort) return a.category->sort < b.category->sort;
        return a.category->code < b.category->code;
    });
}

// Each figure passes through cents(), which clamps the 128-bit sums into the 64-bit range.
void put_measures(json& row, const Measures& m) {
    row["gross_cents"] = cents(m.gross);
    row["ex_gst_cents"] = cents(m.ex_gst);
    row["gst_cents"] = cents(m.gst);
    row["net_ex_gst_cents"] = cents(m.net_ex);
    row["net_gst_cents"] = cents(m.net_gst);
}

// Each row's gross over all the rows' gross (over 1 when they add up to nothing).
template <typename Rows, typename Gross>
void put_shares(json& out, const Rows& rows, Gross gross) {
    // The total is summed in 128 bits. When it is zero the divisor becomes 1, so fraction never
    // returns null here. out[i] must belong to rows[i]: both sequences need the same length and
    // order.
    __int128 total = 0;
    for (const auto& r : rows) total += gross(r);
    for (size_t i = 0; i < rows.size(); ++i) out[i]["share"] = fraction(gross(rows[i]), total == 0 ? 1 : total);
}

// A category without its own colour takes a palette colour by its rank, so its fallback colour can
// change when the rankings change.
std::string colour_at(const Category& c, size_t position) { return c.colour.empty() ? rainbow(position) : c.colour; }

}  // namespace

json category_breakdown(const YearFigures& year, std::string_view kind) {
    // The kind selection is resolved through kinds_of; "spend", for instance, covers expense, cogs
    // and asset. The month cells are merged into one total per category before sorting.
    auto rows = by_category(year, kinds_of(kind));
    sort_by_gross(rows);
    json out = json::array();
    for (size_t i = 0; i < rows.size(); ++i) {
        const Category& c = *rows[i].category;
        json row = {{"id", c.id},        {"code", c.code}, {"name", c.name}, {"kind", c.kind},
                    {"colour", colour_at(c, i)}, {"txn_count", rows[i].m.count}};
        put_measures(row, rows[i].m);
        out.push_back(std::move(row));
    }
    // This runs after sorting and over the same rows vector, so each share lands on its own row.
    put_shares(out, rows, [](const CategoryTotal& r) { return r.m.gross; });
    return out;
}

}  // namespace detail

json category_breakdown(const std::string& fy, const std::string& kind) {
    // Reads the year's figures fresh. The dashboard instead passes figures it has already read.
    return detail::category_breakdown(detail::year_figures(fy), kind);
}

json group_breakdown(const std::string& fy, const std::string& kind) {
    using namespace detail;
    const YearFigures year = year_figures(fy);
    auto categories = by_category(year, kinds_of(kind));
    struct Group {
        std::string name, kind;
        Measures m;
        std::vector<const CategoryTotal*> members;
    };
    std::vector<Group> groups;
    std::map<std::pair<std::string, std::string>, size_t> at;
    for (const auto& c : categories) {
        // A category with no report group falls under "Other expenses", whatever its kind.
        const std::string name = c.category->report_group.empty() ? "Other expenses" : c.category->report_group;
        // Groups are keyed by name and kind together, so one name used by both expense and cogs
        // categories gives two groups. at holds each group's index in groups. members point into
        // categories, which outlives this loop unchanged.
        const auto [slot, fresh] = at.try_emplace({name, c.category->kind}, groups.size());
        if (fresh) groups.push_back({name, c.category->kind, {}, {}});
        Group& g = groups[slot->second];
        g.m += c.m;
        g.members.push_back(&c);
    }
    // Groups are ranked by gross; ties are broken by name, then kind.
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
        return a.m.gross != b.m.gross ? a.m.gross > b.m.gross : std::tie(a.name, a.kind) < std::tie(b.name, b.kind);
    });
    json out = json::array();
    for (size_t i = 0; i < groups.size(); ++i) {
        Group& g = groups[i];
        // Members are ranked by ex-GST rather than gross. Their fallback colours go by position
        // within the group (j), while the group's own colour goes by its rank (i).
        std::stable_sort(g.members.begin(), g.members.end(),
                         [](const CategoryTotal* a, const CategoryTotal* b) { return a->m.ex_gst > b->m.ex_gst; });
        json members = json::array();
        for (size_t j = 0; j < g.members.size(); ++j) {
            const Category& c = *g.members[j]->category;
            members.push_back({{"code", c.code},
                               {"name", c.name},
                               {"colour", c.colour.empty() ? rainbow(j) : c.colour},
                               {"txn_count", g.members[j]->m.count},
                               {"ex_gst_cents", cents(g.members[j]->m.ex_gst)}});
        }
        json row = {{"report_group", g.name},
                    {"kind", g.kind},
                    {"txn_count", g.m.count},
                    {"category_count", g.members.size()}};
        put_measures(row, g.m);
        // Placeholder until put_shares fills it once every row exists.
        row["share"] = nullptr;
        row["colour"] = rainbow(i);
        row["name"] = g.name;
        row["categories"] = std::move(members);
        out.push_back(std::move(row));
    }
    put_shares(out, groups, [](const Group& g) { return g.m.gross; });
    return out;
}

namespace {

// Income categories reported as sales channels. orders_from names the marketplace whose
// sales_orders rows supply order counts and totals.
struct Channel {
    const char* code;
    const char* name;
    const char* colour;      // a palette name
    const char* orders_from;  // the sales_orders channel, or nullptr
};
// This order is only the order in which rows are built; the output is re-sorted by goods.
constexpr Channel CHANNELS[] = {
    {"INC-BL", "BrickLink", "blue", "bricklink"},    {"INC-BO", "Brick Owl", "cyan", "brickowl"},
    {"INC-EB", "eBay", "green", nullptr},            {"INC-MKT", "Marketplace", "gold", nullptr},
    {"INC-MARKETS", "Market stalls", "orange", nullptr}, {"INC-WEB", "Website", "pink", nullptr},
    {"INC-STORE", "Storefront", "red", nullptr},     {"INC-OTHER", "Other", "muted", nullptr},
};

struct Orders {
    int64_t count = 0;
    // The sums stay in 128 bits, as sum_rows returns them.
    __int128 shipping = 0, grand_total = 0, items = 0;
};

// Channels with no orders in the year are absent from the map, and channel_performance treats
// absence as zero orders.
std::map<std::string, Orders> marketplace_orders(const std::string& fy) {
    std::map<std::string, Orders> out;
    const auto rows = detail::sum_rows(
        "channel, COUNT(*) AS n",
        {{"shipping", "COALESCE(shipping_cents, 0)"},
         {"grand_total", "COALESCE(grand_total_cents, 0)"},
         {"items", "COALESCE(item_count, 0)"}},
        "FROM sales_orders WHERE fy = ?1 AND channel IN ('bricklink', 'brickowl') GROUP BY channel", {fy});
    // The sums come back in the order listed above: shipping, grand total, items.
    for (const auto& r : rows)
        out[r.keys["channel"].get<std::string>()] = {r.keys["n"].get<int64_t>(), r.sums[0], r.sums[1], r.sums[2]};
    return out;
}

// Whole division rounded down (towards minus infinity).
__int128 floor_div(__int128 a, __int128 b) {
    // C++ division truncates towards zero, so when there is a remainder and the signs differ, the
    // quotient is one too high. For example, -7 / 2 truncates to -3; the remainder is -1 and the
    // signs differ, giving -4.
    __int128 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// The sum of ex tax over the year's categories whose code is listed or starts with a prefix,
// less the codes excluded.
struct CodeSet {
    std::vector<std::string_view> codes, prefixes, except;
    bool has(const std::string& code) const {
        // Exclusions are checked first, so they win over both exact codes and prefixes.
        // POSTAGE_OUT, for instance, leaves out EXP-POST-PACK although it starts with EXP-POST-.
        if (std::find(except.begin(), except.end(), code) != except.end()) return false;
        if (std::find(codes.begin(), codes.end(), code) != codes.end()) return true;
        // rfind(p, 0) == 0 is a starts-with test.
        return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return code.rfind(p, 0) == 0; });
    }
};

__int128 ex_tax_of(const detail::YearFigures& year, const CodeSet& set) {
    __int128 total = 0;
    // Sums every month's cell, using ex (amount less GST) unapportioned and signed, not the
    // business-share figures.
    for (const auto& cell : year.cells)
        if (set.has(cell.category->code)) total += cell.m.ex;
    return total;
}

}  // namespace

json detail::channel_performance(const YearFigures& year) {
    std::map<std::string, Measures> goods;
    for (const auto& cell : year.cells)
        if (cell.category->kind == "income") goods[cell.category->code] += cell.m;
    const auto orders = marketplace_orders(year.fy);
    struct Row {
        const Channel* channel;
        Measures m;
        Orders o;
    };
    std::vector<Row> rows;
    for (const auto& ch : CHANNELS) {
        const Measures m = goods.count(ch.code) ? goods[ch.code] : Measures{};
        // A channel appears only when its income category has entries or a non-zero ex total.
        if (m.ex == 0 && m.count == 0) continue;
        // Only channels with orders_from look up orders. The others get empty Orders, so their
        // order count is 0 and their average order is null.
        const auto o = ch.orders_from ? orders.find(ch.orders_from) : orders.end();
        rows.push_back({&ch, m, o == orders.end() ? Orders{} : o->second});
    }
    // Ranked by goods ex tax; channels with equal goods keep their CHANNELS order.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.m.ex > b.m.ex; });
    json out = json::array();
    // The average order is the grand total over the order count, rounded down: 1001 cents over 2
    // orders gives 500. item_count passes through cents() only to narrow the 128-bit sum.
    for (const auto& r : rows)
        out.push_back({{"code", r.channel->code},
                       {"channel", r.channel->name},
                       {"colour", config::brand(r.channel->colour)},
                       {"goods_cents", cents(r.m.ex)},
                       {"shipping_collected_cents", cents(r.o.shipping)},
                       {"order_count", r.o.count},
                       {"item_count", cents(r.o.items)},
                       {"avg_order_cents", r.o.count ? json(cents(floor_div(r.o.grand_total, r.o.count))) : json()},
                       {"line_count", r.m.count}});
    return out;
}

json channel_performance(const std::string& fy) { return detail::channel_performance(detail::year_figures(fy)); }

json detail::cost_ratios(const YearFigures& year, const json& pl) {
    // The sets partition the fee and postage codes. The payment fee codes are excluded from the
    // marketplace prefix, and packaging from postage, so no cell counts in two cost lines.
    static const CodeSet PACKAGING{{"EXP-POST-PACK"}, {}, {}};
    static const CodeSet POSTAGE_OUT{{"EXP-POSTAGE"}, {"EXP-POST-"}, {"EXP-POST-PACK"}};
    static const CodeSet PAYMENT_FEES{{"EXP-PAYFEES", "EXP-FEE-STRIPE", "EXP-FEE-PAYPAL", "EXP-FEE-SQUARE"}, {}, {}};
    static const CodeSet MARKETPLACE_FEES{
        {"EXP-FEES"}, {"EXP-FEE-"}, {"EXP-FEE-STRIPE", "EXP-FEE-PAYPAL", "EXP-FEE-SQUARE", "EXP-PAYFEES"}};
    static const CodeSet SUBSCRIPTIONS{{"EXP-SUBS"}, {"EXP-SUB-"}, {}};
    static const CodeSet POSTAGE_IN{{"INC-SHIP"}, {}, {}};

    // Every ratio divides by the P&L's ex-GST income, and fraction gives null for each of them
    // when revenue is zero.
    const __int128 revenue = pl["income_ex_gst_cents"].get<int64_t>();
    // The cost sets are negated and postage_in is not, so costs and income, carried with opposite
    // signs in ex, read the same way.
    const __int128 packaging = -ex_tax_of(year, PACKAGING), postage_out = -ex_tax_of(year, POSTAGE_OUT);
    const __int128 payment = -ex_tax_of(year, PAYMENT_FEES), marketplace = -ex_tax_of(year, MARKETPLACE_FEES);
    const __int128 subscriptions = -ex_tax_of(year, SUBSCRIPTIONS), postage_in = ex_tax_of(year, POSTAGE_IN);
    const __int128 cogs = pl["cogs_cents"].get<int64_t>();
    const __int128 deductible = pl["expenses_deductible_cents"].get<int64_t>();
    // fraction rounds each ratio to four decimals: postage_out of 1234 over revenue of 10000 gives
    // 0.1234. total_cost_ratio combines cogs and deductible expenses.
    return {{"fy", year.fy},
            {"revenue_ex_gst_cents", cents(revenue)},
            {"cogs_cents", cents(cogs)},
            {"gross_margin", fraction(pl["gross_profit_cents"].get<int64_t>(), revenue)},
            {"postage_out_cents", cents(postage_out)},
            {"postage_in_cents", cents(postage_in)},
            {"postage_net_cents", cents(postage_out - postage_in)},
            {"postage_ratio", fraction(postage_out, revenue)},
            {"packaging_cents", cents(packaging)},
            {"packaging_ratio", fraction(packaging, revenue)},
            {"marketplace_fee_cents", cents(marketplace)},
            {"marketplace_fee_ratio", fraction(marketplace, revenue)},
            {"payment_fee_cents", cents(payment)},
            {"payment_fee_ratio", fraction(payment, revenue)},
            {"subscriptions_cents", cents(subscriptions)},
            {"subscription_ratio", fraction(subscriptions, revenue)},
            {"total_cost_ratio", fraction(cogs + deductible, revenue)},
            {"net_margin", fraction(pl["net_profit_cents"].get<int64_t>(), revenue)}};
}

json cost_ratios(const std::string& fy, bool with_stock) {
    const detail::YearFigures year = detail::year_figures(fy);
    // with_stock changes only the P&L (cogs and the margins); the category sums are the same
    // either way.
    return detail::cost_ratios(year, detail::profit_and_loss(year, with_stock));
}

json top_vendors(const std::string& fy, int64_t limit) {
    fy::fy_bounds(fy);  // refuses a label that is not a year
    std::unordered_map<int64_t, std::string> suppliers;
    // Contact names are trimmed. A contact whose name is not a string is left out, so its entries
    // fall back to their description.
    for (const auto& r : db::query("SELECT id, name FROM contacts"))
        if (r["name"].is_string()) suppliers.emplace(r["id"].get<int64_t>(), text::trim(r["name"].get<std::string>()));
    struct Vendor {
        std::string name;  // as written on one of its entries (the first in text order)
        int64_t count = 0;
        __int128 cents = 0;
    };
    std::unordered_map<std::string, Vendor> vendors;
    // The year's entries read from the index that holds supplier and description; which of
    // them are purchases comes from the year-and-category index, so no entry row is visited.
    detail::Scan scan(
        "SELECT t.contact_id, t.description, t.amount_cents FROM transactions t INDEXED BY ix_txn_fy_cover "
        "WHERE t.fy = ?1 AND t.status <> 'void' AND t.id IN (SELECT id FROM transactions WHERE fy = ?1 "
        "AND category_id IN (SELECT id FROM categories WHERE kind IN ('expense', 'cogs')))",
        {fy});
    std::string key;
    while (scan.next()) {
        // The contact's name is used when the entry has a contact with a non-empty name; otherwise
        // the entry's description stands as the vendor.
        const auto supplier = scan.null(0) ? suppliers.end() : suppliers.find(scan.integer(0));
        const std::string name = supplier != suppliers.end() && !supplier->second.empty()
                                     ? supplier->second
                                     : std::string(scan.text(1));
        // Vendors are merged case-insensitively, so "TOOLS" and "Tools" count as one.
        key = text::lower(name);
        Vendor& v = vendors[key];
        // The displayed name is the smallest spelling in byte order, which is the same whatever
        // order the rows arrive in. Uppercase sorts first, so "TOOLS" wins over "Tools".
        if (v.count == 0 || name < v.name) v.name = name;
        v.count += 1;
        // The amount is subtracted, so spend that is stored negative ranks as a positive figure.
        v.cents -= scan.integer(2);
    }
    std::vector<const Vendor*> ranked;
    ranked.reserve(vendors.size());
    for (const auto& [k, v] : vendors) ranked.push_back(&v);
    // Keys are distinct lowered names, so no two vendors share a display name, and this order is
    // total.
    std::sort(ranked.begin(), ranked.end(), [](const Vendor* a, const Vendor* b) {
        return a->cents != b->cents ? a->cents > b->cents : a->name < b->name;
    });
    json out = json::array();
    // A limit of zero or below gives an empty list.
    for (size_t i = 0; i < ranked.size() && static_cast<int64_t>(i) < limit; ++i)
        out.push_back({{"vendor", ranked[i]->name}, {"n", ranked[i]->count}, {"cents", detail::cents(ranked[i]->cents)}});
    return out;
}

}  // namespace reports
