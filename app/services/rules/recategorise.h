// Public header of services/rules/, included by the routers.
// Re-filing entries by the rules: the rules-apply operation (entries awaiting review, by
// default) and the bulk recategorise tool (entries in a broad category, by default), which
// reports what it moved and can run dry. Neither lets a rule turn an entry's money around
// (in to out, or out to in): such entries are left as they are, counted and explained.
// Each entry change goes through ledger's update, which commits; a failure part-way leaves
// the entries already changed in place.
// Works on the calling thread's connection; safe from any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "support/json.h"

namespace recategorise {

// The broad categories an import files into when it knows no better.
inline constexpr const char* BROAD_CODES[] = {"EXP-POSTAGE", "EXP-FEES",  "EXP-PAYFEES", "EXP-SUBS",
                                              "EXP-ADMIN",   "EXP-BILLS", "EXP-PRINT",   "EXP-EQUIP",
                                              "EXP-OTHER",   "COGS-INV",  "EXP-REPAIRS"};

// Re-files the entries (of the year when given; only those awaiting review when
// `only_review`, else every status including void) whose first matching rule names another
// category. Keeps each entry's status and, unless the rule sets a non-zero share, its
// business use. Records the hits and commits. Returns {changed, kept_direction,
// direction_note, undo_id}: how many entries were re-filed, how many were left because the
// rule's category runs the other way, a sentence about those (null when there are none),
// and the undo record that puts the entries and the rules' hit counts back (null when
// nothing changed).
json apply_rules(const std::optional<std::string>& fy, bool only_review = true);

struct Options {
    std::optional<std::string> fy = std::nullopt;  // every year when absent
    bool only_flagged = false;  // only entries awaiting review
    bool only_broad = true;     // only entries in one of BROAD_CODES
    bool dry_run = false;       // report what would change, change nothing
};

// The bulk tool over live categorised entries. Returns {considered, changed, unchanged,
// dry_run, moves, kept_direction, direction_note} where moves maps target category names
// to counts, most first; entries left because the rule's category runs the other way are
// unchanged, and counted and explained as apply_rules does.
// A real run records the hits and one audit record, and commits.
json recategorise_all(const Options& options);

}  // namespace recategorise
