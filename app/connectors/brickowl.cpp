// The Brick Owl connector. Brick Owl's order data has used several names for the same
// figure over time, so every figure is read from a list of known keys and the parts are
// checked against the order's total before an order is split into goods and postage.
#include "connectors/brickowl.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

#include "config/config.h"
#include "db/db.h"
#include "money.h"
#include "net/http_client.h"
#include "services/ledger/ledger.h"
#include "support/errors.h"
#include "support/text.h"

namespace brickowl {

namespace {

// Stored as each order's channel and each entry's source. The lookups in bring_in and
// untouched_goods_entry match on it.
constexpr const char* CHANNEL = "brickowl";
constexpr const char* LABEL = "Brick Owl";
constexpr const char* NOT_SET_UP =
    "Brick Owl is not set up yet. Add your Brick Owl key under Data & Imports, API Keys.";
constexpr const char* REJECTED = "Brick Owl rejected the API key.";
constexpr const char* REVIEW_NOTE =
    "Brick Owl did not return a breakdown that matches the order total, so Ledgerwick has "
    "recorded the full amount as goods income.\n"
    "If part of the order was postage, review the entry and split the amounts manually.";
constexpr size_t MISMATCH_LIMIT = 25;
// resplit_one cuts the raw_json it writes back to the first this-many characters.
constexpr size_t RAW_LIMIT = 200000;  // characters of raw_json kept

// The key lists are tried in order and the first filled value wins. Because 0 counts as filled, a
// base_order_total of 0 hides a non-zero order_total.
constexpr const char* TOTAL_KEYS[] = {"base_order_total", "order_total", "total"};
constexpr const char* SHIPPING_KEYS[] = {"ship_total", "base_shipping_total", "shipping_total",
                                         "base_shipping", "shipping"};
constexpr const char* SUBTOTAL_KEYS[] = {"base_sub_total", "sub_total", "base_subtotal", "subtotal"};
constexpr const char* TAX_KEYS[] = {"tax_amount", "base_tax_total", "tax_total", "tax"};
constexpr const char* COUPON_KEYS[] = {"base_coupon_discount", "coupon_discount", "discount"};
constexpr const char* DATE_KEYS[] = {"iso_order_time", "order_date", "order_time"};

// Lower-case, because status_of lowers the status before the exact comparison in listed().
constexpr const char* DEAD[] = {"void", "canceled", "cancelled"};
// Statuses treated as not yet paid. is_paid counts every other status, blank ones included, as
// paid unless it is dead.
constexpr const char* UNPAID[] = {"payment sent", "awaiting payment", "payment submitted", "unpaid",
                                  "pending"};

template <typename List>
bool listed(const std::string& word, const List& list) {
    for (const char* w : list)
        if (word == w) return true;
    return false;
}

// A value that says something: not null and not blank text.
bool filled(const json& v) {
    if (v.is_null()) return false;
    // Numbers, booleans, objects and arrays all count as filled, zero included. Only null and
    // blank text do not.
    if (v.is_string()) return !text::trim_view(v.get_ref<const std::string&>()).empty();
    return true;
}

template <typename List>
const json* first_filled(const json& order, const List& keys) {
    if (!order.is_object()) return nullptr;
    for (const char* key : keys) {
        auto it = order.find(key);
        // Returns a pointer into order, which is valid only while order lives.
        if (it != order.end() && filled(*it)) return &*it;
    }
    return nullptr;
}

template <typename List>
int64_t figure(const json& order, const List& keys) {
    const json* v = first_filled(order, keys);
    // 0 when no key in the list is filled. breakdown reads that 0 as "not given".
    return v ? connectors::figure_cents(*v) : 0;
}

// Text of a field that may arrive as text or as a number; "" for anything else.
std::string text_of(const json& order, const char* key) {
    if (!order.is_object() || !order.contains(key)) return "";
    const json& v = order[key];
    if (v.is_string()) return text::trim(v.get_ref<const std::string&>());
    // Numbers are written with dump(), so 12 becomes "12" and 12.5 becomes "12.5".
    if (v.is_number_integer() || v.is_number_unsigned()) return v.dump();
    if (v.is_number_float()) return v.dump();
    return "";
}

std::optional<int64_t> count_of(const json& order, const char* key) {
    if (!order.is_object() || !order.contains(key)) return std::nullopt;
    const json& v = order[key];
    if (v.is_number_unsigned())  // may lie beyond int64_t
        return v.get<uint64_t>() <= INT64_MAX ? std::optional<int64_t>(v.get<int64_t>()) : std::nullopt;
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (!std::isfinite(d) || std::fabs(d) > 1e15) return std::nullopt;
        return static_cast<int64_t>(d);
    }
    const std::string t = text_of(order, key);
    // Text must be digits only and at most 15 of them, which keeps stoll in range. "-3", "1.0" and
    // " " all give nullopt.
    if (t.empty() || t.size() > 15 || t.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::stoll(t);
}

std::string status_of(const json& order) { return text::lower(text_of(order, "status")); }

// numerator / denominator to the nearest whole number, halves to the even neighbour.
int64_t divide_half_even(__int128 numerator, __int128 denominator) {
    // The sign is moved onto the numerator, and the work is done on the magnitude. Rounding is
    // therefore symmetric: 7/2 gives 4 (3.5, whose even neighbour is 4), 5/2 gives 2, and -7/2
    // gives -4.
    if (denominator < 0) numerator = -numerator, denominator = -denominator;
    const bool negative = numerator < 0;
    const __int128 n = negative ? -numerator : numerator;
    __int128 q = n / denominator;
    const __int128 twice_rest = 2 * (n % denominator);
    // A remainder that is exactly half rounds up only from an odd quotient. Anything more than
    // half always rounds up.
    if (twice_rest > denominator || (twice_rest == denominator && q % 2 == 1)) ++q;
    return static_cast<int64_t>(negative ? -q : q);
}

std::optional<fy::Date> local_date_of(int64_t unix_seconds) {
    const std::time_t instant = static_cast<std::time_t>(unix_seconds);
    std::tm local{};
    // The date comes from the machine's local time zone, so the same instant can fall on different
    // days on different machines.
    if (!localtime_r(&instant, &local)) return std::nullopt;
    return fy::Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// Unix seconds held by a date value: any number, digits-only text, and for order_time
// also a decimal number written as text.
std::optional<int64_t> unix_seconds(const json& v, bool order_time) {
    if (v.is_number_unsigned())  // may lie beyond int64_t
        return v.get<uint64_t>() <= INT64_MAX ? std::optional<int64_t>(v.get<int64_t>()) : std::nullopt;
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // A float must be finite and no larger than 1e12 in size. It is floored, so -0.5 becomes
        // -1.
        if (!std::isfinite(d) || std::fabs(d) > 1e12) return std::nullopt;
        return static_cast<int64_t>(std::floor(d));
    }
    if (!v.is_string()) return std::nullopt;
    const std::string t = text::trim(v.get_ref<const std::string&>());
    // Text over 15 characters is refused, which keeps stoll in range.
    if (t.empty() || t.size() > 15) return std::nullopt;
    if (t.find_first_not_of("0123456789") == std::string::npos) return std::stoll(t);
    // Only order_time accepts text with a single dot that is not the first character. The fraction
    // is dropped, so "1700000000.75" gives 1700000000.
    if (order_time && t.find_first_not_of("0123456789.") == std::string::npos &&
        t.find('.') == t.rfind('.') && t.front() != '.')
        return std::stoll(t.substr(0, t.find('.')));
    return std::nullopt;
}

std::string kind_name(const json& v) {
    if (v.is_null()) return "nothing";
    if (v.is_object()) return "an object";
    if (v.is_string()) return "text";
    if (v.is_number()) return "a number";
    if (v.is_boolean()) return "true or false";
    // Everything left after the other checks, arrays included, is called a list.
    return "a list";
}

// The reply's JSON; text that is not JSON stands as a string, an empty body as null.
json read_reply(const std::string& body) {
    json parsed = json::parse(body, nullptr, false);
    if (!parsed.is_discarded()) return parsed;
    if (text::trim_view(body).empty()) return nullptr;
    // Non-JSON text comes back as a JSON string. The callers then reject it by its kind, so their
    // message says "text".
    return body;
}

// One GET under /v1 with the key added; commits the books first.
json call(const std::string& path, net::Pairs params) {
    const std::string key = text::trim(config::brickowl_api_key());
    if (key.empty()) throw ServiceFailed(NOT_SET_UP);
    const std::string base = config::service_url(config::Service::BrickOwl);
    // The key is put first among the parameters. A 401 or 403 is turned into REJECTED before
    // expect_success sees the reply.
    params.insert(params.begin(), {"key", key});
    const std::string url = base + "/v1" + path + "?" + net::query_string(params);
    connectors::release_books();
    const net::Response reply = net::get(url, {}, 30);
    if (reply.status == 401 || reply.status == 403) throw ServiceFailed(REJECTED);
    net::expect_success(reply);
    return read_reply(reply.body);
}

json merged(json summary, const json& detail) {
    if (!summary.is_object()) summary = json::object();
    // Each detail key overwrites the summary's key of the same name, so the order view takes
    // precedence over the list row.
    for (const auto& [key, value] : detail.items()) summary[key] = value;
    return summary;
}

// At least one subtotal key and one shipping key carry a value: the split is Brick Owl's own.
bool has_detail(const json& order) {
    // A subtotal value that is merely derived from the total does not count here. resplit_one uses
    // this check to insist on real breakdown fields.
    return first_filled(order, SUBTOTAL_KEYS) && first_filled(order, SHIPPING_KEYS);
}

ledger::NewEntry order_entry(const std::string& order_id, const std::string& date, int64_t order_row) {
    ledger::NewEntry e;
    e.txn_date = date;
    e.reference = order_id;
    e.source = CHANNEL;
    e.order_id = order_row;
    return e;
}

void add_postage(const std::string& order_id, const std::string& date, int64_t order_row, int64_t cents,
                 std::optional<int64_t> account) {
    ledger::NewEntry e = order_entry(order_id, date, order_row);
    e.description = "Postage charged - Brick Owl order " + order_id;
    e.amount_cents = cents;
    // Looked up anew for each postage entry.
    e.category_id = connectors::category_id("INC-SHIP");
    e.account_id = account;
    e.external_id = order_id + ":shipping";
    ledger::add_transaction(e);
}

// What one sync has counted so far, in the order of the reply.
struct Tally {
    int64_t listed = 0, added = 0, skipped_dead = 0, skipped_unpaid = 0, already_had = 0, failed = 0,
            unsplit = 0, income_cents = 0, shipping_cents = 0, now_cancelled = 0;
    // statuses counts paid orders by their lower-cased status, with "(none)" for a blank one.
    json mismatches = json::array(), statuses = json::object(), notes = json::array();
};

// Steps d to k for one paid order.
void bring_in(const json& summary, const std::string& order_id, int64_t account, Tally& t) {
    // Already-stored orders are counted before any detail is fetched, so a repeat sync makes no
    // per-order requests for them.
    if (connectors::order_id_of(CHANNEL, order_id)) {
        ++t.already_had;
        return;
    }
    json order;
    try {
        order = merged(summary, fetch_order(order_id));
    } catch (const std::exception& e) {
        ++t.failed;
        t.mismatches.push_back("order " + order_id + ": " + connectors::describe(e, LABEL));
        return;
    }
    const auto date = order_date(order);
    if (!date) {
        ++t.failed;
        t.mismatches.push_back("order " + order_id + ": could not read an order date");
        return;
    }
    Breakdown b = breakdown(order);
    // When the parts do not match the total, the whole total is booked as goods, or the derived
    // goods if the total is 0. Shipping and tax are zeroed, and the entry is marked needs_review
    // with REVIEW_NOTE. That marker is what a later resplit_earlier looks for.
    if (!b.ok) {
        b.goods = b.total != 0 ? b.total : b.goods;
        b.shipping = b.tax = 0;
        ++t.unsplit;
    }
    connectors::Order row;
    row.channel = CHANNEL;
    row.external_order_id = order_id;
    row.order_date = *date;
    std::string buyer = text_of(order, "buyer_name");
    if (buyer.empty()) buyer = text_of(order, "customer_username");
    if (!buyer.empty()) row.buyer = buyer;
    row.currency = text_of(order, "base_currency");
    if (row.currency.empty()) row.currency = text_of(order, "currency");
    if (row.currency.empty()) row.currency = money::home_currency();
    row.items_cents = b.goods;
    row.shipping_cents = b.shipping;
    row.coupon_cents = b.coupon;
    row.tax_cents = b.tax;
    row.grand_total_cents = b.total;
    row.item_count = count_of(order, "total_quantity");
    row.lot_count = count_of(order, "total_lots");
    // A string status is kept exactly as sent, not trimmed or lower-cased. Other kinds go through
    // text_of.
    row.status = order.contains("status") && order["status"].is_string() ? order["status"].get<std::string>()
                                                                         : text_of(order, "status");
    // The whole merged order is kept, and resplit_one can later re-read it from raw_json.
    row.raw = order;
    const int64_t order_row = connectors::store_order(row);

    if (b.goods != 0) {
        ledger::NewEntry e = order_entry(order_id, date->iso(), order_row);
        e.description = "Brick Owl order " + order_id;
        e.amount_cents = b.goods;
        e.category_id = connectors::category_id("INC-BO");
        e.account_id = account;
        e.external_id = order_id + ":goods";
        if (!b.ok) {
            e.notes = REVIEW_NOTE;
            e.status = "needs_review";
        }
        ledger::add_transaction(e);
        t.income_cents += b.goods;
    }
    if (b.shipping != 0) {
        add_postage(order_id, date->iso(), order_row, b.shipping, account);
        t.shipping_cents += b.shipping;
    }
    ++t.added;
}

json result_of(Tally& t) {
    // Only the mismatch list is capped. The counts still cover every order.
    if (t.mismatches.size() > MISMATCH_LIMIT) t.mismatches.erase(t.mismatches.begin() + MISMATCH_LIMIT, t.mismatches.end());
    return {{"channel", CHANNEL},
            {"listed", t.listed},
            {"new", t.added},
            {"skipped_dead", t.skipped_dead},
            {"skipped_unpaid", t.skipped_unpaid},
            {"already_had", t.already_had},
            {"failed", t.failed},
            {"unsplit", t.unsplit},
            {"income_cents", t.income_cents},
            {"shipping_cents", t.shipping_cents},
            {"mismatches", t.mismatches},
            {"statuses", t.statuses},
            {"now_cancelled", t.now_cancelled},
            {"notes", t.notes}};
}

// The goods entry of an order recorded whole, when nobody has touched it since; null otherwise.
json untouched_goods_entry(const json& stored) {
    // All of the following must hold, or null comes back: the goods entry is still needs_review,
    // still in INC-BO (when that category exists), its amount matches the stored grand total in
    // size, it has never been updated in the audit log, and no shipping entry exists yet.
    const std::string order_id = stored["external_order_id"].get<std::string>();
    const json entry = db::one("SELECT * FROM transactions WHERE source = ? AND external_id = ?",
                               {CHANNEL, order_id + ":goods"});
    if (entry.is_null() || entry["status"] != "needs_review") return nullptr;
    // If INC-BO has no id, the category check is skipped.
    if (const auto inc_bo = connectors::category_id("INC-BO"); inc_bo && entry["category_id"] != json(*inc_bo)) return nullptr;
    const int64_t amount = entry["amount_cents"].is_number() ? entry["amount_cents"].get<int64_t>() : 0;
    const int64_t total = stored["grand_total_cents"].is_number() ? stored["grand_total_cents"].get<int64_t>() : 0;
    if (std::llabs(amount) != std::llabs(total)) return nullptr;
    if (!db::one("SELECT id FROM audit_log WHERE entity = 'transaction' AND entity_id = ? AND action = 'update' "
                 "LIMIT 1",
                 {entry["id"]})
             .is_null())
        return nullptr;
    if (!db::one("SELECT id FROM transactions WHERE source = ? AND external_id = ?", {CHANNEL, order_id + ":shipping"})
             .is_null())
        return nullptr;
    return entry;
}

// Steps 4 to 7 for one order whose goods entry may be split; true when it was.
bool resplit_one(const json& stored, const json& entry) {
    const std::string order_id = stored["external_order_id"].get<std::string>();
    const int64_t order_row = stored["id"].get<int64_t>();
    // raw_json that is missing, unparseable or not an object is replaced by an empty object, and
    // the breakdown then fails. That failure leads to a fresh fetch of the order.
    json raw = stored["raw_json"].is_string() ? json::parse(stored["raw_json"].get<std::string>(), nullptr, false)
                                              : json::object();
    if (raw.is_discarded() || !raw.is_object()) raw = json::object();
    Breakdown b = breakdown(raw);
    // A split counts only when the stored figures balance and carry their own subtotal and
    // shipping fields. Otherwise the order view is fetched and the same test is repeated.
    if (!b.ok || !has_detail(raw)) {
        try {
            raw = merged(raw, fetch_order(order_id));
        } catch (const std::exception&) {
            // A fetch failure leaves this order untouched; it is simply not counted as split.
            return false;
        }
        b = breakdown(raw);
        if (!b.ok || !has_detail(raw)) return false;
        // raw_json is rewritten only when detail was fetched. Invalid UTF-8 is replaced during
        // dump, and the text is cut to RAW_LIMIT characters.
        db::execute("UPDATE sales_orders SET raw_json = ? WHERE id = ?",
                    {text::first_chars(raw.dump(-1, ' ', false, json::error_handler_t::replace), RAW_LIMIT),
                     order_row});
    }
    const int64_t entry_id = entry["id"].get<int64_t>();
    // The goods entry keeps its id, date and account. Only the amount, the status and the cleared
    // note change.
    ledger::update_transaction(entry_id, {{"amount_cents", b.goods}, {"status", "confirmed"}, {"notes", nullptr}});
    if (b.shipping != 0) {
        std::optional<int64_t> account;
        if (entry["account_id"].is_number()) account = entry["account_id"].get<int64_t>();
        // The postage entry takes the goods entry's date and account, so both entries of the order
        // line up.
        add_postage(order_id, entry["txn_date"].get<std::string>(), order_row, b.shipping, account);
    }
    // grand_total_cents is not rewritten, because the total itself has not changed.
    db::execute("UPDATE sales_orders SET items_cents = ?, shipping_cents = ?, coupon_cents = ?, tax_cents = ? "
                "WHERE id = ?",
                {b.goods, b.shipping, b.coupon, b.tax, order_row});
    db::audit("sales_order", order_row, "resplit",
              {{"by", "brickowl connector"},
               {"total", b.total},
               {"goods", b.goods},
               {"shipping", b.shipping},
               {"tax", b.tax},
               {"coupon", b.coupon},
               {"ok", b.ok}});
    return true;
}

}  // namespace

bool configured() { return !text::trim_view(config::brickowl_api_key()).empty(); }

json test_connection() {
    try {
        // One order row is enough to show that the key is accepted.
        const json rows = call("/order/list", {{"limit", "1"}});
        const size_t n = rows.is_array() ? rows.size() : 0;
        return {{"ok", true}, {"detail", "Authenticated. Order list reachable (" + std::to_string(n) + " row sampled)."}};
    } catch (const std::exception& e) {
        return {{"ok", false}, {"detail", connectors::describe(e, LABEL)}};
    }
}

fy::Date default_since() { return connectors::default_since_from_orders(CHANNEL, 60); }

json fetch_orders(const std::optional<fy::Date>& since) {
    net::Pairs params{{"limit", "1000"}};
    // The since date is also sent as order_time: since->days() multiplied by 86400 seconds per
    // day. The rows are filtered again locally below.
    if (since) params.emplace_back("order_time", std::to_string(since->days() * 86400));
    const json rows = call("/order/list", params);
    if (!rows.is_array()) throw ServiceFailed("Unexpected reply from the order list: " + kind_name(rows));
    json orders = json::array();
    std::vector<std::string> seen;
    for (const json& row : rows) {
        const std::string id = text_of(row, "order_id");
        // Duplicate order ids keep their first row. Rows without an id are dropped.
        if (id.empty() || std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
        seen.push_back(id);
        if (since) {
            const auto date = order_date(row);
            // Only rows whose date is readable and earlier than since are dropped. Undated rows
            // stay in.
            if (date && *date < *since) continue;
        }
        orders.push_back(row);
    }
    return orders;
}

json fetch_order(const std::string& order_id) {
    json detail = call("/order/view", {{"order_id", order_id}});
    if (!detail.is_object()) throw ServiceFailed("Unexpected reply from the order view: " + kind_name(detail));
    return detail;
}

std::optional<fy::Date> order_date(const json& order) {
    for (const char* key : DATE_KEYS) {
        // The keys are tried in DATE_KEYS order. A key whose value cannot be read as a date passes
        // on to the next key.
        if (!order.is_object() || !order.contains(key) || !filled(order[key])) continue;
        const json& v = order[key];
        const bool order_time = std::string_view(key) == "order_time";
        if (const auto seconds = unix_seconds(v, order_time)) {
            // Numeric seconds become a date in the machine's local time zone.
            if (auto date = local_date_of(*seconds)) return date;
            continue;
        }
        // order_time only ever holds Unix seconds: anything else there cannot be read.
        if (order_time || !v.is_string()) continue;
        // Other string values are read as a date by fy::local_date.
        if (auto date = fy::local_date(v.get_ref<const std::string&>())) return date;
    }
    return std::nullopt;
}

Breakdown breakdown(const json& order) {
    Breakdown b;
    b.total = figure(order, TOTAL_KEYS);
    int64_t shipping = figure(order, SHIPPING_KEYS);
    int64_t subtotal = figure(order, SUBTOTAL_KEYS);
    // Tax is made positive and the coupon negative, whatever sign Brick Owl used. Later code
    // relies on these signs.
    int64_t tax = std::llabs(figure(order, TAX_KEYS));
    const int64_t coupon = -std::llabs(figure(order, COUPON_KEYS));
    // A missing subtotal is derived from the total. With total 1200, shipping 200, coupon -100 and
    // tax 0, subtotal = 1200 - 200 + 100 - 0 = 1100, and the parts then sum back to 1200.
    if (subtotal == 0 && b.total != 0) subtotal = b.total - shipping - coupon - tax;
    const int64_t parts = subtotal + shipping + coupon;
    // Two shapes are accepted. In "inside", the tax is already in the parts. In "on_top", the tax
    // is added to them. Both allow 5 cents of difference from a non-zero total.
    const bool inside = b.total != 0 && std::llabs(parts - b.total) <= 5;
    const bool on_top = b.total != 0 && tax != 0 && std::llabs(parts + tax - b.total) <= 5;
    int64_t goods = subtotal + coupon;
    // Tax included in the parts is taken back out of goods and shipping in proportion. With
    // subtotal 1000, shipping 200 and tax 120 inside a total of 1200, postage_share = 120*200/1200
    // = 20, so shipping is 180 and goods is 1000 - 100 = 900.
    if (inside && tax != 0 && parts != 0) {
        const int64_t postage_share = divide_half_even(static_cast<__int128>(tax) * shipping, parts);
        shipping -= postage_share;
        goods -= tax - postage_share;
    } else if (!inside && !on_top) {
        // Neither shape matched, so tax is dropped and ok is false. bring_in then books the order
        // whole.
        tax = 0;
    }
    b.goods = goods;
    b.shipping = shipping;
    b.tax = tax;
    // The coupon is stored as a positive amount taken off.
    b.coupon = -coupon;
    b.ok = inside || on_top;
    return b;
}

bool is_dead(const json& order) { return listed(status_of(order), DEAD); }

bool is_paid(const json& order) {
    const std::string status = status_of(order);
    return !listed(status, DEAD) && !listed(status, UNPAID);
}

json sync(const connectors::SyncOptions& options) {
    // The list is read before anything is written, so a refused key leaves the books as they were.
    const json orders = fetch_orders(options.since);
    const int64_t account = ledger::ensure_account("PayPal", "paypal");

    Tally t;
    t.listed = static_cast<int64_t>(orders.size());
    // options.to_process decides how many of the listed orders are handled, in the order of the
    // reply.
    for (size_t i = 0, n = options.to_process(orders.size()); i < n; ++i) {
        const json& summary = orders[i];
        const std::string order_id = text_of(summary, "order_id");
        const std::string status = status_of(summary);
        if (is_dead(summary)) {
            ++t.skipped_dead;
            // The status is passed to flag as sent, trimmed but not lower-cased.
            if (connectors::flag(CHANNEL, order_id, text_of(summary, "status"), LABEL)) {
                ++t.now_cancelled;
                t.notes.push_back("Brick Owl order " + order_id + " is now " + status +
                                  ". Its entries are flagged for review: delete them if the buyer was refunded.");
            }
            continue;
        }
        if (!is_paid(summary)) {
            ++t.skipped_unpaid;
            continue;
        }
        const std::string seen_as = status.empty() ? "(none)" : status;
        // Counted before bring_in, so statuses also include orders that were already stored or
        // that failed.
        t.statuses[seen_as] = t.statuses.value(seen_as, 0) + 1;
        bring_in(summary, order_id, account, t);
    }
    // New orders are committed before the resplit pass, so that pass also sees orders that were
    // just recorded whole.
    db::commit();

    json result = result_of(t);
    if (const int64_t n = resplit_earlier(); n > 0) {
        result["resplit"] = n;
        result["notes"].push_back(std::to_string(n) +
                                  (n == 1 ? " earlier Brick Owl order was" : " earlier Brick Owl orders were") +
                                  " recorded as one lump of goods income. Now split into goods and postage, "
                                  "and no longer flagged.");
    }
    return result;
}

int64_t resplit_earlier() {
    // Only orders without shipping are candidates. untouched_goods_entry narrows them further.
    const json stored = db::query(
        "SELECT id, external_order_id, grand_total_cents, raw_json FROM sales_orders "
        "WHERE channel = ? AND COALESCE(shipping_cents, 0) = 0 ORDER BY id",
        {CHANNEL});
    int64_t count = 0;
    for (const json& order : stored) {
        const json entry = untouched_goods_entry(order);
        if (entry.is_null()) continue;
        if (resplit_one(order, entry)) ++count;
    }
    // A second commit covers the entries and order rows changed by the resplits.
    db::commit();
    return count;
}

}  // namespace brickowl
