// Public header of services/settings/, included by the routers.
// Moving the month the business year starts in: every row whose year comes from a date
// is re-labelled as if the year had always started in the new month, each entry's
// quarter follows, and the settings `active_fy` and `books_start_fy` keep their place.
// Rows whose year was entered as a reference keep their label and are listed.
// Exports preview/apply in namespace year_shift; each call uses its thread's connection.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.h"

namespace year_shift {

// The year label a stored date gets when years start in `month`: only the first ten
// characters are read; nothing when the year or month is not a number.
std::optional<std::string> label_for(std::string_view stored_date, int month);

// The plan for moving the start to `month`: from_month, to_month, from_name, to_name,
// changing, entries_moving, by_table, clashes, safe, left_alone. Writes nothing.
// Throws BadValue when the month is outside 1 to 12.
json preview(int64_t month);

// Builds the plan and carries it out: new labels, quarters, the two year settings and an
// audit record. Returns the plan with `moved`. Leaves the work uncommitted, so that the
// caller stores the start month itself in the same transaction; throws BadValue (writing
// nothing) for a bad month or when two stocktakes would share a year.
json apply(int64_t month);

}  // namespace year_shift
