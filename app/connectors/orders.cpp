// The order store shared by the marketplace connectors: writing an order, finding it again,
// the order list, the default start dates that look back from the newest stored data,
// flagging the entries of an order the marketplace now shows as cancelled, and the
// category look-ups every connector files its entries by.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "connectors/connectors.h"

#include "db/db.h"
#include "money.h"
#include "services/ledger/ledger.h"
#include "support/errors.h"
#include "support/text.h"

namespace connectors {
namespace {

// Character cap applied to the stored raw JSON text.
constexpr size_t RAW_LIMIT = 200000;

// A missing count is stored as SQL NULL rather than 0.
json optional_count(const std::optional<int64_t>& n) { return n ? json(*n) : json(nullptr); }

// The newest date in a column, less a margin; a year before today when there is none.
fy::Date look_back(std::string_view sql, std::string_view key, int margin_days) {
    // When the channel or source has no rows, MAX gives null, which does not parse, so the
    // fallback applies. Otherwise a newest day number N with a margin of 7 gives day N − 7.
    const auto newest = fy::parse_date(db::scalar(sql, {std::string(key)}));
    if (!newest) return fy::Date::from_days(fy::today().days() - 365);
    return fy::Date::from_days(newest->days() - margin_days);
}

}  // namespace

int64_t store_order(const Order& order) {
    // Compact output. Invalid UTF-8 inside the data is replaced instead of making dump throw, so
    // an odd reply still gets stored.
    const std::string raw = order.raw.dump(-1, ' ', false, json::error_handler_t::replace);
    // An empty currency is stored as the home currency. fy is derived from order_date, and
    // synced_at is stamped now.
    return db::insert("sales_orders",
                      {{"channel", order.channel},
                       {"external_order_id", order.external_order_id},
                       {"order_date", order.order_date.iso()},
                       {"buyer", order.buyer ? json(*order.buyer) : json(nullptr)},
                       {"currency", order.currency.empty() ? money::home_currency() : order.currency},
                       {"items_cents", order.items_cents},
                       {"shipping_cents", order.shipping_cents},
                       {"additional_cents", order.additional_cents},
                       {"coupon_cents", order.coupon_cents},
                       {"tax_cents", order.tax_cents},
                       {"grand_total_cents", order.grand_total_cents},
                       {"fee_cents", order.fee_cents},
                       {"item_count", optional_count(order.item_count)},
                       {"lot_count", optional_count(order.lot_count)},
                       {"status", order.status},
                       {"fy", fy::fy_of(order.order_date)},
                       {"raw_json", text::first_chars(raw, RAW_LIMIT)},
                       {"synced_at", db::now_iso()}});
}

std::optional<int64_t> order_id_of(std::string_view channel, std::string_view external_order_id) {
    const json id = db::scalar("SELECT id FROM sales_orders WHERE channel = ? AND external_order_id = ?",
                               {std::string(channel), std::string(external_order_id)});
    if (id.is_null()) return std::nullopt;
    return id.get<int64_t>();
}

json list_orders(const std::optional<std::string>& fy, const std::optional<std::string>& channel,
                 int64_t limit) {
    // "WHERE 1 = 1" lets each optional filter be appended with AND. Parameters are pushed in the
    // same order as their placeholders, with the limit last.
    std::string sql =
        "SELECT id, channel, external_order_id, order_date, buyer, currency, items_cents, shipping_cents, "
        "fee_cents, grand_total_cents, item_count, lot_count, status, fy FROM sales_orders WHERE 1 = 1";
    db::Params params;
    if (fy) {
        sql += " AND fy = ?";
        params.emplace_back(*fy);
    }
    if (channel) {
        sql += " AND channel = ?";
        params.emplace_back(*channel);
    }
    // Orders sharing a date are ordered newest id first, so the listing is stable.
    sql += " ORDER BY order_date DESC, id DESC LIMIT ?";
    params.emplace_back(limit);
    return db::query(sql, params);
}

fy::Date default_since_from_orders(std::string_view channel, int margin_days) {
    return look_back("SELECT MAX(order_date) FROM sales_orders WHERE channel = ?", channel, margin_days);
}

fy::Date default_since_from_entries(std::string_view source, int margin_days) {
    return look_back("SELECT MAX(txn_date) FROM transactions WHERE source = ?", source, margin_days);
}

namespace {
constexpr int64_t FIGURE_LIMIT = money::MAX_CENTS;
}

int64_t figure_cents(const json& value) {
    // Clamps rather than zeroing: a figure beyond the limit is pinned at ±FIGURE_LIMIT.
    // minor_units below returns 0 instead.
    return std::clamp(money::to_cents(value), -FIGURE_LIMIT, FIGURE_LIMIT);
}

int64_t minor_units(const json& value) {
    int64_t cents = 0;
    if (value.is_number_unsigned()) {  // checked first: an unsigned number is an integer too
        const uint64_t u = value.get<uint64_t>();
        // An unsigned value above the limit gives 0 here, before any conversion to int64_t could
        // wrap it.
        cents = u > static_cast<uint64_t>(FIGURE_LIMIT) ? 0 : static_cast<int64_t>(u);
    } else if (value.is_number_integer()) {
        cents = value.get<int64_t>();
    } else if (value.is_number_float()) {
        const double d = value.get<double>();
        if (!(std::fabs(d) <= static_cast<double>(FIGURE_LIMIT))) return 0;  // NaN too
        // llround rounds halves away from zero, so 12.5 becomes 13 and −12.5 becomes −13.
        cents = static_cast<int64_t>(std::llround(d));
    } else if (value.is_string()) {
        const std::string t = text::trim(value.get_ref<const std::string&>());
        // One leading minus sign is allowed; a plus sign or inner spaces are rejected. Text that
        // is empty or only "-" fails the size check below.
        const size_t digits_from = !t.empty() && t[0] == '-' ? 1 : 0;
        // At most 18 characters keeps stoll well inside the int64_t range, so it cannot throw for
        // overflow.
        if (t.size() == digits_from || t.size() > 18 ||
            t.find_first_not_of("0123456789", digits_from) != std::string::npos)
            return 0;
        cents = std::stoll(t);
    }
    // The final range check covers integers and digit strings. For example, "20000000000000"
    // (2×10^13) gives 0.
    return cents < -FIGURE_LIMIT || cents > FIGURE_LIMIT ? 0 : cents;
}

void add_capped(int64_t& total, int64_t cents) {
    // On overflow the builtin reports true. Since overflow can only happen in the direction of
    // `cents`, its sign picks which limit to hold at.
    if (__builtin_add_overflow(total, cents, &total))
        total = cents < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

std::optional<int64_t> category_id(std::string_view code) {
    const json row = ledger::category_by_code(code);
    if (row.is_null()) return std::nullopt;
    return row["id"].get<int64_t>();
}

int64_t required_category(std::string_view code) {
    if (const auto id = category_id(code)) return *id;
    throw ServiceFailed("The category " + std::string(code) + " is missing from your chart of accounts.");
}

// Returns false for an unknown order, and for a status that matches the stored one regardless of
// case. The new status is stored upper-cased. Entries already awaiting review are left untouched.
bool flag(std::string_view channel, std::string_view external_order_id, std::string_view new_status,
          std::string_view marketplace) {
    const json order = db::one("SELECT id, status FROM sales_orders WHERE channel = ? AND external_order_id = ?",
                               {std::string(channel), std::string(external_order_id)});
    if (order.is_null()) return false;
    const std::string status = text::upper(new_status);
    const std::string stored = order["status"].is_string() ? order["status"].get<std::string>() : "";
    if (text::upper(stored) == status) return false;
    db::execute("UPDATE sales_orders SET status = ? WHERE id = ?", {status, order["id"]});

    const json entries = db::query("SELECT id, notes FROM transactions WHERE order_id = ? AND status <> 'needs_review'",
                                   {order["id"]});
    // The status update above has already run, so false here can follow a changed order whose
    // entries were all already in review.
    if (entries.empty()) return false;
    const std::string warning = std::string(marketplace) + " now shows this order as " + text::lower(new_status) +
                                ". If the buyer was refunded, delete this entry or record the refund.";
    const std::string now = db::now_iso();
    for (const auto& e : entries) {
        const std::string notes = e["notes"].is_string() ? e["notes"].get<std::string>() : "";
        db::execute("UPDATE transactions SET status = 'needs_review', updated_at = ?, notes = ? WHERE id = ?",
                    {now, notes.empty() ? warning : notes + " " + warning, e["id"]});
    }
    return true;
}

}  // namespace connectors
