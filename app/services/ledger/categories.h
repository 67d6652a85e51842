// Public header of services/ledger/, included by the routers.
// The chart of accounts as pickers read it and as the person edits it: listing with entry
// counts, creating, renaming and recoding, and deleting with the entries moved elsewhere.
// Codes the program files into (PROTECTED_CODES) can be renamed but never recoded or
// deleted. Exports free functions in namespace categories; each works on the calling
// thread's own connection, so all are safe from any thread. Writers commit their own work.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.h"

namespace categories {

struct ProtectedCode {
    const char* code;
    const char* reason;  // what the program uses the code for, as the person reads it
};

// The codes connectors, claims and reports look up by name.
inline constexpr ProtectedCode PROTECTED_CODES[] = {
    {"COGS-PERSONAL", "moving personal items into stock"},
    {"DRW-PERSONAL", "personal spending"},
    {"EXP-HOME", "the working from home claim"},
    {"EXP-MVEH", "the travel claim"},
    {"EXP-PAYFEES", "payment processing fees"},
    {"INC-BL", "BrickLink sales sync"},
    {"INC-BO", "Brick Owl sales sync"},
    {"INC-OTHER", "other income"},
    {"INC-SHIP", "postage charged to buyers"},
    {"TRF-INTERNAL", "transfers between accounts"},
};

// 2 to 24 characters: a capital or digit, then capitals, digits or dashes.
inline constexpr const char* CODE_PATTERN = "[A-Z0-9][A-Z0-9-]{1,23}";

inline constexpr const char* VALID_KINDS[] = {"asset",   "cogs",   "contribution", "drawings",
                                              "expense", "income", "transfer"};

// Why a code is protected, or nothing when it is not (matched exactly).
std::optional<std::string> protected_reason(std::string_view code);

// Every category (only active ones when `active_only`), ordered by sort then name,
// with all their columns.
json all(bool active_only = true);

// Every category ordered by kind, sort, name; each row with all its columns plus
// entry_count, protected and protected_reason.
json listing();

// The number of the category's entries that are not void.
int64_t entry_count(int64_t category_id);

struct NewCategory {
    std::string code, name, kind;
    std::optional<std::string> colour, report_group, notes;  // blank counts as absent
    std::string gst_treatment = "standard";
    double default_business_use_pct = 100;
    bool is_contra = false;
};

// Checks kind, name and code (BadValue with the person's sentence), adds the category
// last in the sort order, audits, commits and returns the new row.
json create(const NewCategory& category);

// Applies the changes present in `changes` (code, name, colour, report_group, notes,
// gst_treatment, default_business_use_pct, sort, is_active, is_contra; other keys are
// ignored, the kind never changes). Returns the row with entry_count; writes, audits and
// commits only when something differs. BadValue for a missing category or a refusal.
json update(int64_t category_id, const json& changes);

struct Removed {
    std::string code;
    int64_t entries_moved = 0;
};

// Deletes the category and its rules, first moving its entries (void ones too) into
// `reassign_to`, which must be another category of the same kind whenever it has live
// entries. Protected codes are refused. Audits and commits.
Removed remove(int64_t category_id, std::optional<int64_t> reassign_to = std::nullopt);

}  // namespace categories
