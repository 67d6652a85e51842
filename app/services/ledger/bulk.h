// Public header of services/ledger/, included by the routers.
// Entry changes as the person makes them from the entry screens: creating one typed entry
// (supplier named by text, never refused as a repeat), editing one (optionally learning a
// rule from it, or only showing what it would store), deleting one or many (many behind a
// full backup), and editing many at once; the deletes and the bulk edit can be undone.
// Exports free functions in namespace entries; each commits its own work on the calling
// thread's connection. Refusals are BadValue/NotFound/BackupFailed with their sentences.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "services/ledger/ledger.h"
#include "support/json.h"

namespace entries {

// The only statuses a bulk edit may set (voiding needs the single edit).
inline constexpr const char* BULK_STATUSES[] = {"confirmed", "needs_review"};

// Adds a typed entry; `contact_name`, when not null, names its supplier and wins over
// entry.contact_id. Returns {outcome, transaction}.
json create(ledger::NewEntry entry, const json& contact_name);
// Changes the fields present (money already in cents); when `contact_name` is given (even
// as null) it sets the supplier. With `learn_rule` and a category, learns a rule from the
// first three words of the description as it was. Returns the entry as now stored; with
// `dry_run`, the entry as it would be stored, with nothing written.
json edit(int64_t id, json fields, const std::optional<json>& contact_name, bool learn_rule, bool dry_run = false);
// Deletes one entry, keeping it for undo. Returns {deleted, undo_id}.
json remove(int64_t id);
// Takes a full backup, then deletes each id that exists. Returns {deleted, backup, undo_id}.
json bulk_delete(const std::vector<int64_t>& ids);
// Applies the same fields (category_id, status, business_use_pct, and a supplier named by
// `contact_name`) to each id. Returns {changed, changed_direction, undo_id}: how many
// entries existed and were changed, and how many of them now point the other way (money
// in became money out, or the reverse). With `dry_run` nothing is written and the reply
// is {changed, changed_direction} as it would be.
json bulk_edit(const std::vector<int64_t>& ids, json fields, const std::optional<json>& contact_name,
               bool dry_run = false);

}  // namespace entries
