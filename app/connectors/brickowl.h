// The Brick Owl connector: paid orders become a goods entry and a postage entry, or one
// goods entry for review when the figures do not add up; such orders are split later once
// Brick Owl's figures do. Reads only. Each call works on the calling thread's own
// database connection and commits before every request it sends.
#pragma once
#include <optional>
#include <string>

#include "connectors/connectors.h"

namespace brickowl {

bool configured();  // the key is set
json test_connection();
json sync(const connectors::SyncOptions& options);
fy::Date default_since();

// The listed orders (each order id once) dated on or after `since`; undated ones are kept.
json fetch_orders(const std::optional<fy::Date>& since);
// One order's detail object.
json fetch_order(const std::string& order_id);

// The order's figures in cents: total, goods, shipping, tax, coupon (positive) and ok.
struct Breakdown {
    int64_t total = 0, goods = 0, shipping = 0, tax = 0, coupon = 0;
    bool ok = false;
};
Breakdown breakdown(const json& order);
bool is_dead(const json& order);  // void or cancelled
bool is_paid(const json& order);  // neither dead nor waiting for payment
// The order's date: the first date key that can be read; nullopt when none can.
std::optional<fy::Date> order_date(const json& order);

// Splits earlier orders recorded whole whose figures now add up; answers how many.
int64_t resplit_earlier();

}  // namespace brickowl
