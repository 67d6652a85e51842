// The BrickLink store connector: paid orders received as seller become a goods entry and a
// postage entry each; collected sales tax stays on the order. Reads only (signed GETs).
#pragma once
#include <string>
#include <vector>

#include "connectors/connectors.h"

namespace bricklink {

bool configured();  // all four keys set
json test_connection();
json sync(const connectors::SyncOptions& options);
fy::Date default_since();
// Paste mistakes visible without asking BrickLink, as sentences.
std::vector<std::string> diagnose();

}  // namespace bricklink
