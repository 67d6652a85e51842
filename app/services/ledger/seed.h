// Public header of services/ledger/, included by the HTTP server (new books at start-up) and the benchmarks.
// Seeding of new books and the upkeep of seeded facts at every start: the chart of
// accounts with its report groups and contra mark, the starting accounts, the
// categorising rules, the default settings and the travel-rate carry-over.
// Exports run() and ensure_current_year_rates(); both work on the calling thread's
// connection and commit their own work.
#pragma once
#include "support/json.h"

namespace seed {

// Adds what is missing and puts the forced facts back; never deletes anything and never
// touches an entry. Returns the number of rows added or changed, by kind: categories,
// accounts, rules, settings, contra_marks, names_respelled, report_groups_set,
// report_groups_filled, rules_repointed, travel_rates. All are 0 when nothing was missing or out of line.
json run();

// When the current financial year has no travel rate, stores a copy of the latest
// earlier year's rate, unconfirmed, and returns 1; otherwise returns 0.
int ensure_current_year_rates();

}  // namespace seed
