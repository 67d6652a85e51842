// The chart of accounts as pickers and screens read it. Reads only here; safe from any
// thread (each call uses its thread's connection).
#pragma once
#include "support/json.h"

namespace categories {

// Every category (only active ones when `active_only`), ordered by sort then name,
// with all their columns.
json all(bool active_only = true);

}  // namespace categories
