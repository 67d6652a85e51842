// The Square connector. Square's money objects are whole numbers in the currency's smallest
// unit, which for every currency the books deal in is cents, so amounts are taken as they come.
#include "connectors/square.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "config/config.h"
#include "db/db.h"
#include "money.h"
#include "net/http_client.h"
#include "services/ledger/ledger.h"
#include "support/errors.h"
#include "support/text.h"

namespace square {

namespace {

// Used as the stored order's channel, each entry's source and the key for
// default_since_from_orders, so all three stay tied to the same value.
constexpr const char* CHANNEL = "square";
constexpr const char* LABEL = "Square";
// Sent as the Square-Version header on every call.
constexpr const char* VERSION = "2025-01-23";
constexpr const char* NO_TOKEN = "No Square access token has been entered yet.";
constexpr const char* REJECTED = "Square rejected the access token.";
constexpr const char* UNREADABLE = "Square sent a reply Ledgerwick could not read.";
// result_of keeps only the first this many mismatch messages.
constexpr size_t MISMATCH_LIMIT = 25;
// Asked for as the page size of each order search.
constexpr int SEARCH_PAGE = 200;
// When this many pages have been read, fetch_orders returns what it has.
constexpr int MOST_PAGES = 5000;  // a guard against a service that never stops handing out cursors

// Compared with the upper-cased state, and both spellings are listed, so either one counts as
// cancelled.
constexpr const char* DEAD[] = {"DRAFT", "CANCELED", "CANCELLED"};

// Text of a field that may arrive as text or as a number; "" for anything else.
std::string text_of(const json& object, const char* key) {
    if (!object.is_object()) return "";
    auto it = object.find(key);
    if (it == object.end()) return "";
    if (it->is_string()) return text::trim(it->get_ref<const std::string&>());
    if (it->is_number_integer() || it->is_number_unsigned()) return it->dump();
    return "";
}

// The `amount` of a money object in cents; 0 when the object or its amount is absent,
// unreadable or absurd.
int64_t amount_of(const json& money_object) {
    // The amount's reading is left to connectors::minor_units.
    if (!money_object.is_object()) return 0;
    auto it = money_object.find("amount");
    return it == money_object.end() ? 0 : connectors::minor_units(*it);
}

int64_t money_field(const json& object, const char* key) {
    // A missing key or a non-object gives 0, so absent totals count as nothing.
    return object.is_object() && object.contains(key) ? amount_of(object[key]) : 0;
}

const json& list_field(const json& object, const char* key) {
    // The shared static empty array lets callers loop over the result even when the key is missing
    // or is not an array.
    static const json none = json::array();
    if (!object.is_object()) return none;
    auto it = object.find(key);
    return it != object.end() && it->is_array() ? *it : none;
}

// One request under /v2 with the token and version headers; commits the books first.
json call(const std::string& method, const std::string& path, const json& body = nullptr) {
    // The token is read and trimmed on every call, and an empty one fails before any request is
    // sent.
    const std::string token = text::trim(config::square_access_token());
    if (token.empty()) throw ServiceFailed(NO_TOKEN);
    const std::string base = config::service_url(config::Service::Square);

    net::Request request;
    request.method = method;
    request.url = base + "/v2" + path;
    request.headers = {{"Authorization", "Bearer " + token},
                       {"Square-Version", VERSION},
                       {"Content-Type", "application/json"}};
    // A body is sent only when one is given, so the GET for locations has none.
    if (!body.is_null()) request.body = body.dump();
    request.timeout_seconds = 30;

    connectors::release_books();
    const net::Response reply = net::send(request);
    // Checked before expect_success so that a refused token gets its own message.
    if (reply.status == 401 || reply.status == 403) throw ServiceFailed(REJECTED);
    net::expect_success(reply);
    json parsed = json::parse(reply.body, nullptr, false);
    // Every Square reply must be a JSON object; anything else fails the whole call.
    if (parsed.is_discarded() || !parsed.is_object()) throw ServiceFailed(UNREADABLE);
    return parsed;
}

json search_body(const std::vector<std::string>& location_ids, const fy::Date& since, const std::string& cursor) {
    // Filters on creation time from midnight UTC of `since`, oldest first, at SEARCH_PAGE orders a
    // request.
    json body = {
        {"location_ids", location_ids},
        {"limit", SEARCH_PAGE},
        {"query",
         {{"filter", {{"date_time_filter", {{"created_at", {{"start_at", since.iso() + "T00:00:00Z"}}}}}}},
          {"sort", {{"sort_field", "CREATED_AT"}, {"sort_order", "ASC"}}}}},
    };
    // The first page is sent without a cursor; later pages pass the cursor from the previous
    // reply.
    if (!cursor.empty()) body["cursor"] = cursor;
    return body;
}

// The categories a sync files into, looked up once.
struct Categories {
    std::optional<int64_t> sales, postage, fees;
    bool postage_looked_up = false;

    // Sales falls back to INC-OTHER when INC-SQUARE is missing, so goods can still be filed.
    Categories() : sales(connectors::category_id("INC-SQUARE")), fees(connectors::category_id("EXP-PAYFEES")) {
        if (!sales) sales = connectors::category_id("INC-OTHER");
    }
    // Postage is looked up only the first time an order has postage. The flag tells "not looked up
    // yet" apart from "looked up and not found", so a missing category is not asked for again.
    std::optional<int64_t> shipping() {
        if (!postage_looked_up) postage = connectors::category_id("INC-SHIP"), postage_looked_up = true;
        return postage;
    }
};

struct Tally {
    int64_t listed = 0, added = 0, skipped_dead = 0, skipped_unpaid = 0, already_had = 0, failed = 0,
            income_cents = 0, fee_cents = 0;
    json mismatches = json::array();
};

// Fields every entry of one order shares, including the stored order's row id, which ties the
// entries to that order.
ledger::NewEntry order_entry(const std::string& order_id, const fy::Date& date, int64_t order_row,
                             int64_t account) {
    ledger::NewEntry e;
    e.txn_date = date.iso();
    e.reference = order_id;
    e.source = CHANNEL;
    e.account_id = account;
    e.order_id = order_row;
    return e;
}

// Saves the order row and returns its id. The currency comes from total_money and falls back to
// the home currency. The state is stored as received, without upper-casing, and the whole reply is
// kept as the raw order.
int64_t store(const json& order, const std::string& order_id, const fy::Date& date, const Split& s) {
    connectors::Order row;
    row.channel = CHANNEL;
    row.external_order_id = order_id;
    row.order_date = date;
    if (std::string buyer = text_of(order, "customer_id"); !buyer.empty()) row.buyer = buyer;
    row.currency = order.contains("total_money") ? text_of(order["total_money"], "currency") : "";
    if (row.currency.empty()) row.currency = money::home_currency();
    row.items_cents = s.goods;
    row.shipping_cents = s.postage;
    row.tax_cents = s.tax;
    row.grand_total_cents = s.total;
    row.status = order.contains("state") && order["state"].is_string() ? order["state"].get<std::string>() : "";
    row.raw = order;
    return connectors::store_order(row);
}

// Steps c to i for one live, paid order.
void bring_in(const json& order, const std::string& order_id, const Split& s, int64_t account,
              Categories& categories, Tally& t) {
    // An order already stored for this channel is skipped whole. This, not each entry's external
    // id, is what keeps a re-run from writing an order twice.
    if (connectors::order_id_of(CHANNEL, order_id)) {
        ++t.already_had;
        return;
    }
    // The date is checked before the order is stored, so an undated order leaves no order row,
    // only a mismatch message.
    const auto date = order_date(order);
    if (!date) {
        ++t.failed;
        t.mismatches.push_back("order " + order_id + ": no readable date");
        return;
    }
    const int64_t order_row = store(order, order_id, *date, s);

    // The goods entry needs a sales category; with neither category found, the order is still
    // stored and counted as added, but without a goods entry.
    if (s.goods != 0 && categories.sales) {
        ledger::NewEntry e = order_entry(order_id, *date, order_row, account);
        e.description = "Square order " + order_id;
        e.amount_cents = s.goods;
        e.category_id = categories.sales;
        e.external_id = order_id + ":goods";
        ledger::add_transaction(e);
        connectors::add_capped(t.income_cents, s.goods);
    }
    // With no INC-SHIP category, postage stays only on the stored order and gets no entry.
    if (s.postage != 0) {
        if (const auto shipping = categories.shipping()) {
            ledger::NewEntry e = order_entry(order_id, *date, order_row, account);
            e.description = "Postage charged - Square order " + order_id;
            e.amount_cents = s.postage;
            e.category_id = shipping;
            e.external_id = order_id + ":shipping";
            ledger::add_transaction(e);
        }
    }
    if (s.fee != 0) {
        ledger::NewEntry e = order_entry(order_id, *date, order_row, account);
        e.description = "Square fee - order " + order_id;
        e.category_id = categories.fees;
        e.external_id = order_id + ":fee";
        if (categories.fees) {
            e.amount_cents = s.fee;  // the category's kind makes it a cost
        } else {
            // Without a fees category, the amount is made negative so it still reads as a cost: a
            // fee of 35 is written as -35.
            e.amount_cents = -std::llabs(s.fee);
            e.force_sign = false;
        }
        ledger::add_transaction(e);
        // The fee is added to the tally as Square gives it, whichever branch wrote the entry.
        connectors::add_capped(t.fee_cents, s.fee);
    }
    // Counted once per order, whichever of its entries were actually written.
    ++t.added;
}

json result_of(Tally& t) {
    // Trims the mismatch list in place before reporting it.
    if (t.mismatches.size() > MISMATCH_LIMIT)
        t.mismatches.erase(t.mismatches.begin() + MISMATCH_LIMIT, t.mismatches.end());
    return {{"channel", CHANNEL},
            {"listed", t.listed},
            {"new", t.added},
            {"skipped_dead", t.skipped_dead},
            {"skipped_unpaid", t.skipped_unpaid},
            {"already_had", t.already_had},
            {"failed", t.failed},
            {"income_cents", t.income_cents},
            {"fee_cents", t.fee_cents},
            {"mismatches", t.mismatches}};
}

}  // namespace

bool configured() { return !text::trim_view(config::square_access_token()).empty(); }

json test_connection() {
    try {
        const json found = locations();
        std::string names;
        // Names at most the first three locations, with "?" for an unnamed one, while the count
        // covers them all.
        for (size_t i = 0; i < found.size() && i < 3; ++i) {
            const std::string name = text_of(found[i], "name");
            if (i > 0) names += ", ";
            names += name.empty() ? "?" : name;
        }
        return {{"ok", true},
                {"detail", "Authenticated. " + std::to_string(found.size()) + " location(s) reachable: " + names + "."}};
    } catch (const std::exception& e) {
        return {{"ok", false}, {"detail", connectors::describe(e, LABEL)}};
    }
}

fy::Date default_since() { return connectors::default_since_from_orders(CHANNEL, 7); }

// An empty array comes back when the reply has no locations list.
json locations() { return list_field(call("GET", "/locations"), "locations"); }

json fetch_orders(const fy::Date& since) {
    // Locations without an id are left out of the search.
    std::vector<std::string> ids;
    for (const json& location : locations())
        if (std::string id = text_of(location, "id"); !id.empty()) ids.push_back(std::move(id));
    json orders = json::array();
    // With no locations there is nothing to search, so no order request is sent.
    if (ids.empty()) return orders;

    std::string cursor;
    for (int page = 0; page < MOST_PAGES; ++page) {
        const json reply = call("POST", "/orders/search", search_body(ids, since, cursor));
        for (const json& order : list_field(reply, "orders")) orders.push_back(order);
        cursor = text_of(reply, "cursor");
        // An empty or missing cursor marks the last page.
        if (cursor.empty()) break;
    }
    return orders;
}

Split split(const json& order) {
    // Each figure falls back to 0 when its money object is missing or unreadable.
    Split s;
    s.total = money_field(order, "total_money");
    s.postage = money_field(order, "total_service_charge_money");
    s.tax = money_field(order, "total_tax_money");
    // Goods are what is left after service charges and tax, never below 0: a total of 5000 with
    // 800 charges and 455 tax gives goods of 3745.
    s.goods = std::max<int64_t>(0, s.total - s.postage - s.tax);
    // The fee sums each tender's processing_fee_money together with the effective_processed_money
    // of every item in its processing_fee list.
    for (const json& tender : list_field(order, "tenders")) {
        connectors::add_capped(s.fee, money_field(tender, "processing_fee_money"));
        for (const json& item : list_field(tender, "processing_fee"))
            connectors::add_capped(s.fee, money_field(item, "effective_processed_money"));
    }
    return s;
}

bool is_dead(const json& order) {
    // An order without an id cannot be stored or found again, so it is treated as dead.
    if (text_of(order, "id").empty()) return true;
    const std::string state = text::upper(text_of(order, "state"));
    return std::any_of(std::begin(DEAD), std::end(DEAD), [&](const char* dead) { return state == dead; });
}

std::optional<fy::Date> order_date(const json& order) {
    for (const char* key : {"closed_at", "created_at"}) {
        const std::string moment = text_of(order, key);
        if (moment.empty()) continue;
        // An unreadable closed_at does not end the search; created_at is tried next.
        if (auto date = fy::local_date(moment)) return date;
    }
    return std::nullopt;
}

json sync(const connectors::SyncOptions& options) {
    // The orders are read before anything is written, so a refused token leaves the books as they were.
    const json orders = fetch_orders(options.since);
    Categories categories;
    const int64_t account = ledger::ensure_account("Square", "marketplace");

    Tally t;
    // `listed` counts every fetched order, while only the first options.to_process(...) of them
    // are looked at.
    t.listed = static_cast<int64_t>(orders.size());
    for (size_t i = 0, n = options.to_process(orders.size()); i < n; ++i) {
        const json& order = orders[i];
        // The dead check comes before split(), so cancelled or draft orders are never counted as
        // unpaid.
        if (is_dead(order)) {
            ++t.skipped_dead;
            continue;
        }
        const Split s = split(order);
        // An order whose total is 0 is counted as unpaid and writes nothing.
        if (s.total == 0) {
            ++t.skipped_unpaid;
            continue;
        }
        bring_in(order, text_of(order, "id"), s, account, categories, t);
    }
    // Commits the entries of this run, since no request follows the last order to commit them.
    db::commit();
    return result_of(t);
}

}  // namespace square
