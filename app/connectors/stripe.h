// The Stripe connector: reads the balance transactions of up to six Stripe accounts and
// records Stripe's fees (always), the gross of sales (only when asked) and payouts to the bank
// (as transfers between the seller's own accounts). Each Stripe account files into a ledger
// account of its own. Reads only (GETs with a bearer key). Exports the connector contract plus
// the per-account pieces. Each call works on the calling thread's own connection.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "connectors/connectors.h"

namespace stripe {

bool configured();  // at least one Stripe key is set
json test_connection();
// Syncs every account in turn: from options.since when options.since_given, otherwise each
// from its own ledger account's default start. Payouts are imported.
json sync(const connectors::SyncOptions& options);
json sync_with(const connectors::SyncOptions& options, bool import_payouts);
// The start when the person gives none, over all Stripe entries.
fy::Date default_since();
// The same over the Stripe entries of one ledger account (all of them when none is given).
fy::Date default_since_for(std::optional<int64_t> ledger_account_id);

// "Stripe" for account 1, "Stripe account {n}" for the others.
std::string message_name(int number);
// "Stripe" for account 1, "Stripe {n}" for the others.
std::string ledger_name(int number);
// The ledger account a Stripe account files into: the remembered one while it exists,
// otherwise found or created by name and remembered (the setting is committed).
int64_t ledger_account(int number);

}  // namespace stripe
