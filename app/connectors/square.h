// The Square connector: each order becomes a goods entry, a postage entry (Square's service
// charges) and a processing-fee entry; tax stays on the stored order. One bearer token, read
// only (its searches are POSTs that change nothing). Exports the connector contract plus the
// reads and the per-order figures it is built from. Each call works on the calling thread's
// own database connection and commits before every request it sends.
#pragma once
#include <cstdint>
#include <optional>

#include "connectors/connectors.h"

namespace square {

bool configured();  // the access token is set
json test_connection();
json sync(const connectors::SyncOptions& options);
fy::Date default_since();

// The seller's locations (Square's `locations`: id, name, ...).
json locations();
// Every order of every location created since midnight UTC of `since`, oldest first.
json fetch_orders(const fy::Date& since);

// One order's figures in cents.
struct Split {
    int64_t total = 0, goods = 0, postage = 0, tax = 0, fee = 0;
};
Split split(const json& order);
bool is_dead(const json& order);  // no id, or a draft or cancelled order
// The order's date where the person is: closed_at, else created_at; nullopt when neither reads.
std::optional<fy::Date> order_date(const json& order);

}  // namespace square
