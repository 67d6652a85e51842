// The BrickLink store connector: paid orders received as seller become a goods entry and a
// postage entry each; collected sales tax stays on the order. Reads only (signed GETs).
// Exports the connector contract plus the pieces it is built from (listing, one order's
// detail, reading a reply, explaining a refusal, spotting paste mistakes in the keys).
// Each call works on the calling thread's own connection.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "connectors/connectors.h"

namespace bricklink {

// The page where BrickLink's API consumers and access tokens are registered.
inline constexpr const char* REGISTRATION_PAGE = "https://www.bricklink.com/v2/api/register_consumer.page";

bool configured();  // all four keys set
json test_connection();
json sync(const connectors::SyncOptions& options);
fy::Date default_since();
// Paste mistakes visible without asking BrickLink, as sentences.
std::vector<std::string> diagnose();
std::vector<std::string> diagnose(const config::BrickLinkKeys& keys);

// An order summary from BrickLink's lists and whether it came from the filed list.
struct Listed {
    json order;
    bool filed = false;
};
// Unfiled then filed orders received as seller, each order once, leaving out those ordered
// before `since` (an order without a readable date is kept).
std::vector<Listed> fetch_orders(std::optional<fy::Date> since);
// One order's full detail (BrickLink's `data`; null or empty when it sent none).
json fetch_order(std::string_view order_id);

// The answer in a reply from BrickLink; throws the sentence for a refusal (HTTP status or
// BrickLink's own code 401/403), a NetError for another HTTP error status, and
// "BrickLink error ..." for another code of BrickLink's. `keys` are diagnosed for a refusal.
json read_reply(int status, const std::string& body, const config::BrickLinkKeys& keys);
// What a refusal most likely means, from what BrickLink said and the code.
std::string explain_refusal(std::string_view said, int64_t code);

}  // namespace bricklink
