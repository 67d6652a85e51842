// Public header of services/settings/, included by the routers.
// The set-up checklist that walks a new user through the six things the books need
// (each step with its key, title, why, the settings it edits and whether it is done),
// and the opening balance of an account entered from it.
// Functions in namespace setup; each call uses its thread's connection.
#pragma once
#include <cstdint>

#include "support/json.h"

namespace setup {

// {steps, complete, completed_count, total_count, settings, accounts, fy}
json state();

// Sets the account's opening balance and date (any readable date), audits and commits.
// Returns {accounts}. BadValue "Unreadable date"; NotFound "No such account".
json set_opening_balance(int64_t account_id, const json& balance_dollars, const json& as_at);

}  // namespace setup
