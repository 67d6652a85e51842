// The PayPal connector: reads the seller's transactions through PayPal's transaction search
// (an OAuth client-credentials token, then at most 31 days per request) and records PayPal's
// fees as entries, and gross receipts only when asked. Reads only. Exports the connector
// contract plus the pieces it is built from (the base address, the windows, the time stamps).
// Each call works on the calling thread's own connection and commits before every request.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "connectors/connectors.h"

namespace paypal {

bool configured();  // both client id and secret set
json test_connection();
json sync(const connectors::SyncOptions& options);
fy::Date default_since();

// The REST service's base address: the test service when PAYPAL_ENV says "sandbox" (any
// case), the live one otherwise; LWK_PAYPAL_URL stands in for either.
std::string base_url();

// Consecutive windows of at most 31 days (both ends included) from `start` to `end`.
std::vector<std::pair<fy::Date, fy::Date>> windows(const fy::Date& start, const fy::Date& end);

// "YYYY-MM-DDTHH:MM:SS+HH:MM" for a date and time of day, in the computer's current offset.
std::string stamp(const fy::Date& date, int hour, int minute, int second);

}  // namespace paypal
