// Public header of services/ledger/, included by the routers.
// Split purchases: one spending entry replaced by a set of ordinary entries (lines) that
// share its receipt and a split group "s{id}", each with its own category, tax and business
// use, always adding up to the purchase to the cent; saving a single line merges it back.
// Exports group_of, describe and split in namespace splits. Each call works on the calling
// thread's own connection; split commits its own work. Refusals carry the person's sentence.
#pragma once
#include <cstddef>
#include <cstdint>

#include "support/json.h"

namespace splits {

inline constexpr size_t MAX_LINES = 30;
inline constexpr size_t MAX_DESCRIPTION = 400;  // characters, after trimming
inline constexpr const char* LINE_NOTE = "Part of a split purchase.";

// The entries of the entry's split group in id order: just the entry when it is not split,
// an empty list when there is no such entry.
json group_of(int64_t entry_id);

// The editor's view of the purchase any line belongs to: group, first_id, total_cents,
// tax_cents, txn_date, description (the purchase's own, which its lines' descriptions
// never replace), receipt_id and lines (id, category_id, amount_cents,
// gst_cents, description, business_use_pct), money as positive cents.
// NotFound "That entry no longer exists." when there is no such entry.
json describe(int64_t entry_id);

// Replaces the purchase the entry belongs to by `lines` (a list of objects with
// category_id, amount_cents, gst_cents, description, business_use_pct, each as sent) and
// commits. Returns the editor's view afterwards, with the undo_id that puts the purchase
// back as it was. BadValue with its sentence when the entry
// cannot be split or a line is wrong; nothing changes then. A tax left out is worked out
// for the line's category; lines at the standard rate share the tax of their combined
// amount, so that splitting never gains or loses a cent of tax to rounding.
json split(int64_t entry_id, const json& lines);

}  // namespace splits
