// Placeholder until the connector is written.
#include "connectors/bricklink.h"

#include <stdexcept>

namespace bricklink {

bool configured() { return false; }
json test_connection() { return {{"ok", false}, {"detail", "Not available yet."}}; }
json sync(const connectors::SyncOptions&) { throw std::runtime_error("Not available yet."); }
fy::Date default_since() { return fy::Date::from_days(fy::today().days() - 365); }
std::vector<std::string> diagnose() { return {}; }

}
