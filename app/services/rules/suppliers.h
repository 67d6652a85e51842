// Public header of services/rules/, included by the routers and the bulk entry changes.
// Suppliers: the optional payee label of an entry, stored in `contacts` with names cleaned
// (white space runs folded, ends trimmed) and unique ignoring case. Exports clean, find,
// resolve, list_all, rename, merge and remove. Nothing here commits: the caller does.
// Each call works on the calling thread's own connection; safe from any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.h"

namespace suppliers {

inline constexpr size_t MAX_NAME = 80;  // characters of a cleaned name

// Every run of white space becomes one space; the ends are trimmed.
std::string clean(std::string_view name);
// The supplier ({id, name, kind}) whose name equals the cleaned name ignoring case, or null.
json find(std::string_view name);
// The supplier's id, creating (and auditing) it the first time. Null, blank or a non-text
// value that cleans to nothing gives nullopt: that is how an entry's supplier is cleared.
// Refuses a cleaned name over 80 characters (BadValue).
std::optional<int64_t> resolve(const json& name);

// Every supplier: id, name, kind, entries (live ones) and spent_cents, by name ignoring case.
json list_all();
// The renamed supplier {id, name, kind}. BadValue or NotFound with the person's sentence.
json rename(int64_t id, std::string_view new_name);
// Moves every entry and rule of `from_id` to `into_id` and removes `from_id`.
// Returns {merged, into, entries, undo_id}; the undo record (left for the caller to
// commit with the merge) puts the supplier, its entries and its rules back.
json merge(int64_t from_id, int64_t into_id);
// Clears the supplier from its entries and rules and removes it. Returns {deleted, entries}.
json remove(int64_t id);

}  // namespace suppliers
