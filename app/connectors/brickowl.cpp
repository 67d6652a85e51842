// Placeholder until the connector is written.
#include "connectors/brickowl.h"

#include <stdexcept>

namespace brickowl {

bool configured() { return false; }
json test_connection() { return {{"ok", false}, {"detail", "Not available yet."}}; }
json sync(const connectors::SyncOptions&) { throw std::runtime_error("Not available yet."); }
fy::Date default_since() { return fy::Date::from_days(fy::today().days() - 365); }
Breakdown breakdown(const json&) { return {}; }
bool is_paid(const json&) { return true; }

}
