// The chart of accounts: lookups for pickers, the editable listing, and the guarded
// create, update and delete.
#include "services/ledger/categories.h"

#include <re2/re2.h>

#include <algorithm>
#include <iterator>

#include "db/db.h"
#include "support/errors.h"
#include "support/text.h"

namespace categories {

namespace {

const char* const DEFAULT_COLOUR = "#9a9aa7";  // the palette's muted grey

// The columns a change may touch as sent; code and name have their own checks.
const char* const PLAIN_FIELDS[] = {"colour", "report_group", "notes", "gst_treatment",
                                    "default_business_use_pct", "sort"};
const char* const FLAG_FIELDS[] = {"is_active", "is_contra"};

// Anything that is not a JSON string reads as empty text. A number or null given for a code or
// name therefore takes the empty-text path of the caller.
std::string as_text(const json& v) { return v.is_string() ? v.get<std::string>() : ""; }

// Wraps a name in double quotes for the refusal sentences; a name that is not text shows as two
// bare quotes.
std::string quoted(const json& name) { return "\"" + as_text(name) + "\""; }

std::string missing(int64_t id) { return "There is no category " + std::to_string(id) + "."; }

// A given optional text, trimmed; nothing when blank.
std::optional<std::string> given(const std::optional<std::string>& v) {
    // Absent and whitespace-only both give nothing, so create falls back to its defaults; for
    // example a colour of "   " gets the default colour.
    if (!v) return std::nullopt;
    std::string t = text::trim(*v);
    if (t.empty()) return std::nullopt;
    return t;
}

// Null when no category has this id; every caller tests for that before reading columns.
json row(int64_t id) { return db::one("SELECT * FROM categories WHERE id = ?", {id}); }

// The row with its entry count, as update replies.
json counted(int64_t id) {
    // entry_count counts only entries that are not void, the same figure listing shows.
    json r = row(id);
    r["entry_count"] = entry_count(id);
    return r;
}

bool valid_kind(const std::string& kind) {
    return std::find(std::begin(VALID_KINDS), std::end(VALID_KINDS), kind) != std::end(VALID_KINDS);
}

// The code trimmed and upper-cased, refused when it does not fit the pattern or when a
// category other than `self` already has it.
std::string checked_code(const std::string& given_code, std::optional<int64_t> self = std::nullopt) {
    // Compiled once on first use and shared by later calls.
    static const RE2 pattern(CODE_PATTERN);
    // Trimmed and upper-cased before matching, so " exp-packaging " is checked and stored as
    // EXP-PACKAGING.
    const std::string code = text::upper(text::trim(given_code));
    if (!RE2::FullMatch(code, pattern))
        throw BadValue("A code must be 2-24 characters, capitals, numbers and dashes only - for example EXP-PACKAGING.");
    // COLLATE NOCASE finds a clash whatever the case. With no `self` the parameter is null and `id
    // IS NOT NULL` holds for every row, so any category with the code counts. With `self`, the
    // category's own row is skipped, so keeping its own code is not a clash.
    const json other = db::one("SELECT id, name FROM categories WHERE code = ? COLLATE NOCASE AND id IS NOT ?",
                               {code, self ? json(*self) : json(nullptr)});
    if (!other.is_null()) throw BadValue("The code " + code + " is already used by " + quoted(other["name"]) + ".");
    return code;
}

// A flag as stored (1 or 0), or null when the value is not a flag at all.
json flag(const json& v) {
    // Booleans and numbers map to 1 or 0 (0.0 gives 0, 2 gives 1); text and null give null, which
    // the caller treats as no change.
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_number()) return v.get<double>() != 0 ? 1 : 0;
    return nullptr;
}

// The columns `changes` would set on `stored`, leaving out values already stored.
json patch_for(const json& stored, const json& changes) {
    json patch = json::object();
    const int64_t id = stored["id"].get<int64_t>();
    // An empty or non-text code is ignored rather than refused. The comparison uses the same trim
    // and upper-casing as checked_code, so sending "exp-home" for EXP-HOME is no change and does
    // not reach the protected refusal.
    if (changes.contains("code") && !as_text(changes["code"]).empty()) {
        const std::string current = as_text(stored["code"]);
        if (text::upper(text::trim(as_text(changes["code"]))) != current) {
            // A protected code is refused only when the code would really differ; its name and
            // colour still pass below.
            if (auto reason = protected_reason(current))
                throw BadValue(current + " cannot be renamed - the program uses that exact code for " + *reason +
                               ". You can still change its name and colour.");
            patch["code"] = checked_code(as_text(changes["code"]), id);
        }
    }
    if (changes.contains("name")) {
        const std::string name = text::trim(as_text(changes["name"]));
        // A sent name that trims to nothing (or is not text) is refused, not dropped.
        if (name.empty()) throw BadValue("A category needs a name.");
        patch["name"] = name;
    }
    // These are copied as sent, nulls included, with no check of their values.
    for (const char* key : PLAIN_FIELDS)
        if (changes.contains(key)) patch[key] = changes[key];
    for (const char* key : FLAG_FIELDS)
        if (changes.contains(key) && !flag(changes[key]).is_null()) patch[key] = flag(changes[key]);
    // Dropping values equal to what is stored lets update return without writing or auditing when
    // a change repeats the row. For example, {"name":"Postage"} sent for a category already named
    // Postage yields an empty patch.
    for (auto it = patch.begin(); it != patch.end();) {
        if (stored.contains(it.key()) && stored[it.key()] == it.value()) it = patch.erase(it);
        else ++it;
    }
    return patch;
}

// Steps of a delete when the category still has live entries: the target is checked and
// every entry (void ones too) moves into it.
void move_entries(const json& category, int64_t count, std::optional<int64_t> reassign_to) {
    // Only reached with a live count above zero; without a target the delete is refused with the
    // count, e.g. 3 gives "still has 3 entries".
    if (!reassign_to)
        throw BadValue(quoted(category["name"]) + " still has " + std::to_string(count) +
                       (count == 1 ? " entry" : " entries") +
                       " in it. Choose a category to move them to, or switch this one off instead of deleting it.");
    const json target = row(*reassign_to);
    if (target.is_null()) throw BadValue("The category you picked to move the entries to does not exist.");
    if (target["id"] == category["id"]) throw BadValue("The entries cannot be moved into the category being deleted.");
    if (target["kind"] != category["kind"])
        throw BadValue(quoted(target["name"]) + " is a " + as_text(target["kind"]) + " category and " +
                       quoted(category["name"]) + " is " + as_text(category["kind"]) +
                       ". Moving entries between those would flip the sign on the amounts and quietly change your profit.");
    // Matches on category_id alone, so void entries move too, although only live ones were
    // counted.
    db::execute("UPDATE transactions SET category_id = ?, updated_at = ? WHERE category_id = ?",
                {*reassign_to, db::now_iso(), category["id"]});
}

}  // namespace

std::optional<std::string> protected_reason(std::string_view code) {
    for (const auto& p : PROTECTED_CODES)
        if (code == p.code) return std::string(p.reason);
    return std::nullopt;
}

json all(bool active_only) {
    return db::query(active_only ? "SELECT * FROM categories WHERE is_active = 1 ORDER BY sort, name"
                                 : "SELECT * FROM categories ORDER BY sort, name");
}

// The subquery counts non-void entries per category. The LEFT JOIN keeps categories that have
// none, and COALESCE turns their missing count into 0.
json listing() {
    json rows = db::query(
        "SELECT c.*, COALESCE(n.live, 0) AS entry_count FROM categories c "
        "LEFT JOIN (SELECT category_id, COUNT(*) AS live FROM transactions WHERE status <> 'void' "
        "GROUP BY category_id) n ON n.category_id = c.id "
        "ORDER BY c.kind, c.sort, c.name");
    for (auto& r : rows) {
        const auto reason = protected_reason(as_text(r["code"]));
        r["protected"] = reason.has_value();
        r["protected_reason"] = reason ? json(*reason) : json(nullptr);
    }
    return rows;
}

// Void entries are left out, so a category holding only void entries counts 0, and remove deletes
// it without asking for a target.
int64_t entry_count(int64_t category_id) {
    return db::scalar("SELECT COUNT(*) FROM transactions WHERE category_id = ? AND status <> 'void'", {category_id}, 0)
        .get<int64_t>();
}

json create(const NewCategory& c) {
    // The kind must match one of VALID_KINDS exactly; it is stored as given and update never
    // changes it.
    if (!valid_kind(c.kind))
        throw BadValue("'" + c.kind +
                       "' is not a kind of category. Pick one of: asset, cogs, contribution, drawings, expense, "
                       "income, transfer.");
    const std::string name = text::trim(c.name);
    if (name.empty()) throw BadValue("Give the category a name.");
    // Refuses a malformed or already used code before anything is written.
    const std::string code = checked_code(c.code);
    // Places the new category after every other: one more than the largest sort, or 1 when the
    // table is empty.
    const json sort = db::scalar("SELECT COALESCE(MAX(sort), 0) + 1 FROM categories", {}, 1);
    const auto notes = given(c.notes);
    // A blank colour falls back to the default colour and a blank report group to the category's
    // own name. An empty gst_treatment becomes standard, and new categories start active.
    const int64_t id = db::insert("categories", {{"code", code},
                                                 {"name", name},
                                                 {"kind", c.kind},
                                                 {"colour", given(c.colour).value_or(DEFAULT_COLOUR)},
                                                 {"report_group", given(c.report_group).value_or(name)},
                                                 {"gst_treatment", c.gst_treatment.empty() ? "standard" : c.gst_treatment},
                                                 {"default_business_use_pct", c.default_business_use_pct},
                                                 {"notes", notes ? json(*notes) : json(nullptr)},
                                                 {"is_active", 1},
                                                 {"is_contra", c.is_contra ? 1 : 0},
                                                 {"sort", sort}});
    // The audit row is written before the commit, so both land in the same commit.
    db::audit("category", id, "created", {{"code", code}, {"name", name}});
    db::commit();
    return row(id);
}

json update(int64_t category_id, const json& changes) {
    const json stored = row(category_id);
    // An unknown id is refused with a sentence here, whereas the ledger lookups return null.
    if (stored.is_null()) throw BadValue(missing(category_id));
    // Changes that are not a JSON object count as no change.
    const json patch = changes.is_object() ? patch_for(stored, changes) : json::object();
    // When nothing differs there is no write, audit or commit, but the reply has the same shape as
    // after a write.
    if (patch.empty()) return counted(category_id);
    db::update("categories", category_id, patch);
    // The audit holds only the columns that changed, with their new values.
    db::audit("category", category_id, "updated", patch);
    db::commit();
    return counted(category_id);
}

Removed remove(int64_t category_id, std::optional<int64_t> reassign_to) {
    const json category = row(category_id);
    if (category.is_null()) throw BadValue(missing(category_id));
    const std::string code = as_text(category["code"]);
    // Protected codes are refused before the entries are counted, so their entries are never
    // moved.
    if (auto reason = protected_reason(code))
        throw BadValue(code + " cannot be deleted - the program uses it for " + *reason +
                       ". If you do not want to see it, switch it off instead and it will stop appearing in the "
                       "pickers.");
    const int64_t count = entry_count(category_id);
    // Only a live count leads to the move; a category with only void entries goes straight to
    // deletion.
    if (count > 0) move_entries(category, count, reassign_to);
    // The category's rules are deleted with it, so no rule is left naming a category that no
    // longer exists.
    db::execute("DELETE FROM category_rules WHERE category_id = ?", {category_id});
    db::execute("DELETE FROM categories WHERE id = ?", {category_id});
    // reassign_to is read only when the count is above zero, where move_entries has already
    // confirmed that the target exists.
    db::audit("category", category_id, "deleted",
              {{"code", code},
               {"name", category["name"]},
               {"moved", count},
               {"reassigned_to", count > 0 ? json(*reassign_to) : json(nullptr)}});
    db::commit();
    // entries_moved reports the live count, not every row that was moved.
    return {code, count};
}

}  // namespace categories
