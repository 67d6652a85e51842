// Internal to services/ledger/: for its own files (and their unit tests) only.
// The seeded chart of accounts as plain tables: main and detailed categories, the forced
// report groups of the main ones, the fallback group by kind, the starting accounts, the
// main and detailed rules and the default settings. Data only; seed.cpp writes it.
// Every table is constant and initialised before any code runs: safe from any thread.
#pragma once
#include <span>

namespace seed {

struct CategorySeed {
    const char* code;
    const char* name;
    const char* kind;
    const char* tax_treatment;
    const char* gst_treatment;
    int business_use_pct;
    int sort;
    const char* report_group;  // the group the category is first inserted with
    const char* colour;        // a name from config::BRAND
    const char* notes;         // nullptr: none
};

struct GroupSeed {
    const char* code;   // a category code, or a kind in FALLBACK_GROUPS
    const char* group;
};

struct AccountSeed {
    const char* name;
    const char* kind;
    int is_tax_reserve;
    int sort;
    const char* notes;  // nullptr: none
};

// Every seeded rule matches field "any" by "contains".
struct RuleSeed {
    const char* code;     // the target category
    const char* pattern;  // a trailing blank is part of it
    int priority;
    int business_use_pct = 0;             // 0: not set (the category's default applies)
    const char* gst_treatment = nullptr;  // nullptr: not set
};

// A seeded category name that was spelled differently in older books.
struct RenameSeed {
    const char* code;
    const char* old_name;  // exactly as it was seeded
    const char* new_name;
};

struct SettingSeed {
    const char* key;
    const char* value;  // JSON text; nullptr for current_fy, worked out when seeding
};

// Web addresses as card statements print them.
inline constexpr const char* TOY_SHOP_DOMAIN = "lego.com";
inline constexpr const char* COMPUTER_STORE_DOMAIN = "apple.com/bill";
inline constexpr const char* POSTAGE_LABEL_DOMAIN = "stamps.com";

extern const std::span<const CategorySeed> CATEGORIES;  // 34 main categories
extern const std::span<const CategorySeed> DETAILED;    // 37 detailed categories
extern const std::span<const GroupSeed> GROUPS;         // forced groups of the main ones
extern const std::span<const char* const> CONTRA_CODES;
extern const std::span<const GroupSeed> FALLBACK_GROUPS;  // by kind
inline constexpr const char* OTHER_KIND_GROUP = "Other expenses";
extern const std::span<const AccountSeed> ACCOUNTS;
extern const std::span<const RuleSeed> RULES;         // 51 main rules
extern const std::span<const RuleSeed> DETAIL_RULES;  // 94 detailed rules
extern const std::span<const SettingSeed> DEFAULT_SETTINGS;
extern const std::span<const RenameSeed> RENAMED_CATEGORIES;

}  // namespace seed
