// What every connector has in common: the registry, the status list, the connection test,
// the sync (one at a time in the whole program), the order store and list, the sentence a
// failure becomes, the cancelled-order flag and the foreign-currency texts. Each
// connector's own mapping of its service's data lives in its own file.
#pragma once
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fy.h"
#include "support/json.h"

namespace connectors {

// What a sync is asked to do. `since` is always filled in: the person's date when
// `since_given`, otherwise the connector's default start.
struct SyncOptions {
    fy::Date since;
    bool since_given = false;
    std::optional<int64_t> limit;  // only the first `limit` listed orders are processed
    bool import_gross = false;

    // How many of `listed` orders to process: all of them unless a limit of 0 or more is set.
    size_t to_process(size_t listed) const {
        return limit && *limit >= 0 ? std::min(listed, static_cast<size_t>(*limit)) : listed;
    }
};

struct Connector {
    std::string name, label;
    bool (*configured)();
    json (*test_connection)();  // {ok, detail}; never throws
    json (*sync)(const SyncOptions& options);  // the result object; throws when it cannot be done
    fy::Date (*default_since)();
};

// In registry order: bricklink, brickowl, stripe, paypal, square.
const std::vector<Connector>& registry();
// Throws NotFound("No connector called {name}").
const Connector& find(std::string_view name);

// One object per connector: name, label, configured, last_transaction_date,
// transaction_count, order_count, last_sync_at.
json status_list();
json test(std::string_view name);
// The whole sync request: since read (400), the lock taken (409), the connector run (502 with
// describe's sentence), last_sync_{name} written on success, `since` added to the result.
json sync(std::string_view name, const std::optional<std::string>& since,
          std::optional<int64_t> limit, bool import_gross);
bool sync_running();  // the sync lock is held

// The sentence for a failure, naming the service ("the service" when none is given).
std::string describe(const std::exception& error, std::string_view service = "the service");
bool is_locked(const std::exception& error);  // SQLite said "locked"

// Commits whatever this thread's connection has written; called before every request sent.
void release_books();

// An order as stored in sales_orders.
struct Order {
    std::string channel, external_order_id;
    fy::Date order_date;
    std::optional<std::string> buyer;
    std::string currency;  // empty: the home currency
    int64_t items_cents = 0, shipping_cents = 0, additional_cents = 0, coupon_cents = 0,
            tax_cents = 0, fee_cents = 0, grand_total_cents = 0;
    std::optional<int64_t> item_count, lot_count;
    std::string status;
    json raw;  // the order's data as received; stored cut to 200,000 characters
};
// Inserts the order (fy and synced_at filled in) and answers its id; not committed.
int64_t store_order(const Order& order);
// The stored order's id for a channel and the service's order id.
std::optional<int64_t> order_id_of(std::string_view channel, std::string_view external_order_id);
// Orders, newest first, optionally of one year and one channel.
json list_orders(const std::optional<std::string>& fy, const std::optional<std::string>& channel,
                 int64_t limit = 200);
// The newest stored order date of a channel minus `margin_days`; a year before today when
// the channel has none.
fy::Date default_since_from_orders(std::string_view channel, int margin_days);
// The newest entry date of a source minus `margin_days`; a year before today when none.
fy::Date default_since_from_entries(std::string_view source, int margin_days);

// Marks a stored order's entries for review when the marketplace now shows it as dead.
// True when something was newly flagged.
bool flag(std::string_view channel, std::string_view external_order_id,
          std::string_view new_status, std::string_view marketplace);

// Cents of one figure in a service's reply, read with the money parser and held within
// ±10^13 cents (a hundred billion), so that sums of figures and of a sync's orders can
// never overflow whatever a service sends.
int64_t figure_cents(const json& value);
// Cents given as a whole number of minor units (a number, or digits as text), as Stripe and
// Square send them; 0 for anything else and for anything beyond ±10^13 cents.
int64_t minor_units(const json& value);
// Adds to a running total, holding at the 64-bit limits instead of wrapping round.
void add_capped(int64_t& total, int64_t cents);

// The id of the category with this code, if the chart of accounts has it.
std::optional<int64_t> category_id(std::string_view code);
// The same, for a category a sync cannot do without: throws ServiceFailed("The category
// {code} is missing from your chart of accounts.") when there is none.
int64_t required_category(std::string_view code);

// The note on one entry charged in another currency, and the one line after a sync.
std::string foreign_note(std::string_view service, std::string_view ref,
                         std::string_view currency, std::string_view home);
std::string foreign_summary(int64_t count, int64_t total_cents);

}  // namespace connectors
