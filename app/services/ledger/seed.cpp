// Seeding and upkeep of the chart of accounts, accounts, rules, settings and travel rates.
#include "services/ledger/seed.h"

#include <fmt/format.h>

#include <string>
#include <unordered_map>

#include "config/config.h"
#include "db/db.h"
#include "fy.h"
#include "services/ledger/seed_data.h"

namespace seed {
namespace {

// Turns a missing C string into JSON null so seed tables can leave a column unset; any non-null
// pointer, even to empty text, is stored as text.
json text_or_null(const char* text) { return text ? json(text) : json(nullptr); }

bool category_exists(const char* code) {
    // Matches on the code alone, so a seeded category whose name, kind or group the person has
    // since changed still counts as present and is never inserted again.
    return !db::one("SELECT id FROM categories WHERE code = ?", {code}).is_null();
}

// Read once per pass so each rule's category code is looked up in memory; a code missing from the
// map means that rule is skipped.
std::unordered_map<std::string, int64_t> category_ids() {
    std::unordered_map<std::string, int64_t> ids;
    for (const auto& row : db::query("SELECT id, code FROM categories"))
        ids.emplace(row["code"].get<std::string>(), row["id"].get<int64_t>());
    return ids;
}

// Returns how many rows were inserted; codes already present are skipped, so a second run over the
// same table adds nothing.
int64_t add_categories(std::span<const CategorySeed> rows) {
    int64_t added = 0;
    for (const auto& c : rows) {
        if (category_exists(c.code)) continue;
        db::insert("categories", {{"code", c.code},
                                  {"name", c.name},
                                  {"kind", c.kind},
                                  {"tax_treatment", c.tax_treatment},
                                  {"gst_treatment", c.gst_treatment},
                                  {"colour", config::brand(c.colour)},
                                  {"default_business_use_pct", c.business_use_pct},
                                  {"sort", c.sort},
                                  {"report_group", c.report_group},
                                  {"notes", text_or_null(c.notes)},
                                  {"is_active", 1}});
        ++added;
    }
    return added;
}

int64_t mark_contra() {
    int64_t changed = 0;
    // The "is_contra = 0" condition means only categories actually flipped are counted; a code
    // with no category changes nothing.
    for (const char* code : CONTRA_CODES)
        changed += db::execute("UPDATE categories SET is_contra = 1 WHERE code = ? AND is_contra = 0",
                               {code});
    return changed;
}

// A category still named as older books seeded it takes today's spelling; a name the person
// chose is theirs and stays.
int64_t respell_categories() {
    int64_t changed = 0;
    for (const auto& r : RENAMED_CATEGORIES)
        changed += db::execute("UPDATE categories SET name = ? WHERE code = ? AND name = ?",
                               {r.new_name, r.code, r.old_name});
    return changed;
}

// The starting accounts are offered once: an account the person deletes stays deleted.
int64_t add_starting_accounts() {
    // The flag is checked before the count, so once it is set even an emptied accounts table gets
    // no starting accounts again.
    if (db::setting("starting_accounts_added", false) == json(true)) return 0;
    int64_t added = 0;
    // Books that already hold any account get none of the starting ones, yet the flag below is set
    // either way.
    if (db::scalar("SELECT COUNT(*) FROM accounts", {}, 0).get<int64_t>() == 0) {
        for (const auto& a : ACCOUNTS) {
            db::insert("accounts", {{"name", a.name},
                                    {"kind", a.kind},
                                    {"is_tax_reserve", a.is_tax_reserve},
                                    {"sort", a.sort},
                                    {"notes", text_or_null(a.notes)}});
            ++added;
        }
    }
    db::set_setting("starting_accounts_added", true);
    return added;
}

bool rule_exists(const char* pattern) {
    // COLLATE NOCASE makes "Fuel" and "fuel" the same pattern, so one of them is never seeded
    // beside the other.
    return !db::one("SELECT id FROM category_rules WHERE pattern = ? COLLATE NOCASE", {pattern})
                .is_null();
}

json rule_use(const RuleSeed& r) {
    // A business-use figure of 0 is stored as null, the same as having none.
    return r.business_use_pct ? json(r.business_use_pct) : json(nullptr);
}

void insert_rule(const RuleSeed& r, int64_t category_id) {
    db::insert("category_rules", {{"match_field", "any"},
                                  {"match_type", "contains"},
                                  {"pattern", r.pattern},
                                  {"category_id", category_id},
                                  {"business_use_pct", rule_use(r)},
                                  {"gst_treatment", text_or_null(r.gst_treatment)},
                                  {"priority", r.priority}});
}

// Needs the categories in place first, since a rule whose code has no category is skipped; an
// existing rule with the same pattern is kept as it stands.
int64_t add_main_rules() {
    const auto ids = category_ids();
    int64_t added = 0;
    for (const auto& r : RULES) {
        auto id = ids.find(r.code);
        if (id == ids.end() || rule_exists(r.pattern)) continue;
        insert_rule(r, id->second);
        ++added;
    }
    return added;
}

int64_t add_default_settings() {
    int64_t added = 0;
    for (const auto& s : DEFAULT_SETTINGS) {
        // Presence is decided by the key alone, so whatever value a person stored, even null, is
        // kept.
        if (!db::one("SELECT 1 AS present FROM settings WHERE key = ?", {s.key}).is_null()) continue;
        // A seed without a value takes the current financial year's name.
        db::set_setting(s.key, s.value ? json::parse(s.value) : json(fy::current_fy()));
        ++added;
    }
    return added;
}

int64_t force_main_groups() {
    int64_t changed = 0;
    for (const auto& g : GROUPS)
        changed += db::execute(
            "UPDATE categories SET report_group = ? WHERE code = ? AND report_group IS NOT ?",
            {g.group, g.code, g.group});
    return changed;
}

struct RuleCounts {
    int64_t added = 0, repointed = 0;
};

// A detailed rule takes over any rule with its pattern, whoever made it.
RuleCounts apply_detail_rules() {
    const auto ids = category_ids();
    RuleCounts counts;
    for (const auto& r : DETAIL_RULES) {
        auto id = ids.find(r.code);
        if (id == ids.end()) continue;
        const json use = rule_use(r), gst = text_or_null(r.gst_treatment);
        // Only rules differing in at least one of the four columns are updated, so the count is of
        // rules really repointed; when it is 0, rule_exists tells "already right" (nothing done)
        // from "absent" (inserted).
        const int64_t changed = db::execute(
            "UPDATE category_rules SET category_id = ?, priority = ?, business_use_pct = ?, "
            "gst_treatment = ? WHERE pattern = ? COLLATE NOCASE AND (category_id IS NOT ? OR "
            "priority IS NOT ? OR business_use_pct IS NOT ? OR gst_treatment IS NOT ?)",
            {id->second, r.priority, use, gst, r.pattern, id->second, r.priority, use, gst});
        counts.repointed += changed;
        if (changed == 0 && !rule_exists(r.pattern)) {
            insert_rule(r, id->second);
            ++counts.added;
        }
    }
    return counts;
}

int64_t fill_empty_groups() {
    // Builds "CASE kind WHEN ? THEN ? ... ELSE ? END" with two bound values per pair and the
    // fallback last; two pairs, for example, give five values.
    std::string cases;
    db::Params params;
    for (const auto& g : FALLBACK_GROUPS) {
        cases += " WHEN ? THEN ?";
        params.push_back(g.code);
        params.push_back(g.group);
    }
    params.push_back(OTHER_KIND_GROUP);
    // Each pair's code is compared with the category's kind; only groups that are null, empty or
    // only spaces are filled.
    return db::execute("UPDATE categories SET report_group = CASE kind" + cases +
                           " ELSE ? END WHERE report_group IS NULL OR trim(report_group) = ''",
                       params);
}

}  // namespace

json run() {
    // The order matters: categories come before the rules that look up their ids, the detailed
    // categories before the detailed rules, and empty groups are filled last so categories added
    // in this run are covered.
    const int64_t main_categories = add_categories(CATEGORIES);
    const int64_t contra_marks = mark_contra();
    const int64_t respelled = respell_categories();
    const int64_t accounts = add_starting_accounts();
    const int64_t main_rules = add_main_rules();
    const int64_t settings = add_default_settings();

    const int64_t groups_set = force_main_groups();
    const int64_t detailed_categories = add_categories(DETAILED);
    const RuleCounts detail = apply_detail_rules();
    const int64_t groups_filled = fill_empty_groups();

    const int travel_rates = ensure_current_year_rates();
    // Everything written above is committed here as one change.
    db::commit();
    return {{"categories", main_categories + detailed_categories},
            {"accounts", accounts},
            {"rules", main_rules + detail.added},
            {"settings", settings},
            {"contra_marks", contra_marks},
            {"names_respelled", respelled},
            {"report_groups_set", groups_set},
            {"report_groups_filled", groups_filled},
            {"rules_repointed", detail.repointed},
            {"travel_rates", travel_rates}};
}

// Returns 1 when it added this year's rate, otherwise 0.
int ensure_current_year_rates() {
    const std::string year = fy::current_fy();
    // A year that already has a rate is never touched.
    if (!db::one("SELECT fy FROM cents_per_km_rates WHERE fy = ?", {year}).is_null()) return 0;
    // Only an earlier year's rate is carried forward.
    const json last = db::one(
        "SELECT fy, cents, cap_km, cents_above, cap_counts_private FROM cents_per_km_rates "
        "WHERE fy < ? ORDER BY fy DESC LIMIT 1",
        {year});
    // With no earlier year there is nothing to copy and no rate is made up.
    if (last.is_null()) return 0;
    // "Earlier" is decided by comparing year names as text, and the latest such year is the one
    // copied.
    const std::string from = last["fy"].get<std::string>();
    db::insert("cents_per_km_rates",
               {{"fy", year},
                {"cents", last["cents"]},
                {"cap_km", last["cap_km"]},
                {"verified", 0},
                {"source_note", fmt::format("Carried over from {} when the new year began. "
                                            "NOT CONFIRMED for {}.",
                                            from, year)},
                {"updated_at", db::now_iso()},
                {"cents_above", last["cents_above"]},
                {"cap_counts_private", last["cap_counts_private"]}});
    // Commits by itself, so a call from outside run stands alone; from run it also commits what
    // run had written up to that point.
    db::commit();
    return 1;
}

}  // namespace seed
