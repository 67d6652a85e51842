// The Brick Owl connector: paid orders become a goods entry and a postage entry, or one
// goods entry for review when the figures do not add up; such orders are split later once
// Brick Owl's figures do. Reads only.
#pragma once
#include "connectors/connectors.h"

namespace brickowl {

bool configured();  // the key is set
json test_connection();
json sync(const connectors::SyncOptions& options);
fy::Date default_since();

// The order's figures in cents: total, goods, shipping, tax, coupon (positive) and ok.
struct Breakdown {
    int64_t total = 0, goods = 0, shipping = 0, tax = 0, coupon = 0;
    bool ok = false;
};
Breakdown breakdown(const json& order);
bool is_paid(const json& order);

}  // namespace brickowl
