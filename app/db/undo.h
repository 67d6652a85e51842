// Undoing an action exactly: before an action changes rows, a Record keeps their full images
// (every column); once the action is done it stores, in the action's own transaction, the rows
// as they were, as the action left them, and the rows it created. undo() puts them all back in
// one transaction, unless any of those rows has changed since.
// Exports namespace undo: the Record class, undo() and the sentences both give. Works on the
// calling thread's connection; neither commits the action's work (undo commits its own).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.h"
#include "support/json.h"

namespace undo {

// How many of the newest records are kept; older ones can no longer be undone.
inline constexpr int KEEP = 50;
inline constexpr const char* GONE = "There is nothing to undo with that number.";
inline constexpr const char* CHANGED =
    "Some of those entries have changed since, so this can no longer be undone. Nothing was changed.";

// The tables an action's rows may be kept from (each has an integer id).
inline constexpr const char* TABLES[] = {"transactions", "receipts",       "receipt_index", "sales_orders",
                                         "contacts",     "category_rules", "split_purchases"};

// One action's undo record. Make it before the action writes anything: it opens the write
// transaction (dropping records beyond the newest KEEP) and notes each table's highest id,
// so that every row the action creates is known. Keep each row before changing it.
class Record {
public:
    // `action`: the action's word (delete, bulk_edit, bulk_delete, apply_rules, split, merge).
    explicit Record(std::string action);
    // Keeps the rows of `table` (one of TABLES) with these ids, as they are now. A row kept
    // earlier keeps its first image.
    void keep(std::string_view table, const std::vector<int64_t>& ids);
    // Keeps the rows of `table` matching `where` (a condition written by the program).
    void keep_where(std::string_view table, std::string_view where, const db::Params& params);
    // Stores the record, uncommitted. Returns its id, or null when the action changed no row.
    json save(std::string_view label);

private:
    std::string action_;
    std::map<std::string, int64_t, std::less<>> highest_;                 // table -> highest id before
    std::map<std::string, std::map<int64_t, json>, std::less<>> before_;  // table -> id -> row or null
};

// Puts back every row the record kept and removes the rows the action created, marks the
// record undone and audits it, then commits. Returns {undone, restored, message}.
// NotFound GONE for an unknown, dropped or used number; Conflict CHANGED, with nothing
// changed, when any of the rows is no longer as the action left it.
json undo(int64_t id);

}  // namespace undo
