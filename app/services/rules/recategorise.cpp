// Re-filing entries by the rules: rules-apply and the bulk recategorise tool.
#include "services/rules/recategorise.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/db.h"
#include "db/undo.h"
#include "services/ledger/ledger.h"
#include "services/rules/rules.h"

namespace recategorise {

namespace {

// Non-string values, null included, become empty text for the matcher.
std::string text(const json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

// The rule's category when a rule matches and names a category other than the entry's.
std::optional<int64_t> new_category(const json& match, const json& entry) {
    // Yields nothing when there is no match, when the rule's category_id is not an integer, or
    // when the rule names the entry's current category. None of these counts as a change.
    if (match.is_null() || !match["category_id"].is_number_integer()) return std::nullopt;
    int64_t target = match["category_id"].get<int64_t>();
    if (entry["category_id"].is_number_integer() && entry["category_id"].get<int64_t>() == target)
        return std::nullopt;
    return target;
}

// Whether the matched rule's category would turn the entry's money the other way.
bool turns_around(const rules::Matcher& matcher, const json& match, const json& entry) {
    // An entry whose amount is not an integer is never counted as turned around.
    const json& cents = entry["amount_cents"];
    return cents.is_number_integer() && matcher.turns_around(match, cents.get<int64_t>());
}

// What the person reads about entries left alone because their rule runs the other way.
json direction_note(int64_t kept, bool dry_run) {
    // Null when nothing was kept, so callers can put the result straight into the response.
    if (kept == 0) return nullptr;
    const bool one = kept == 1;
    std::string text = std::to_string(kept) + (one ? " entry " : " entries ");
    if (dry_run) text += one ? "would be left as it is: its rule" : "would be left as they are: their rules";
    else text += one ? "was left as it was: its rule" : "were left as they were: their rules";
    text += " would have turned money coming in into money going out, or the reverse. ";
    text += one ? "Check the rule, or change the entry's category by hand."
                : "Check those rules, or change the entries' categories by hand.";
    return text;
}

// Quotes and comma-joins BROAD_CODES for the SQL IN list, e.g. 'EXP-POSTAGE', 'EXP-FEES', and so
// on. The codes are constants written into the SQL text.
std::string broad_list() {
    std::string out;
    for (const char* code : BROAD_CODES) out += std::string(out.empty() ? "'" : ", '") + code + "'";
    return out;
}

// The inner join limits the bulk tool to entries whose category still exists. Void entries are
// left out, and the rows come back in id order.
json candidates(const Options& o) {
    std::string sql =
        "SELECT t.id, t.description, t.reference, t.category_id, t.amount_cents FROM transactions t "
        "JOIN categories c ON c.id = t.category_id WHERE t.status <> 'void'";
    db::Params params;
    if (o.fy) {
        sql += " AND t.fy = ?";
        params.emplace_back(*o.fy);
    }
    if (o.only_flagged) sql += " AND t.status = 'needs_review'";
    if (o.only_broad) sql += " AND c.code IN (" + broad_list() + ")";
    return db::query(sql + " ORDER BY t.id", params);
}

// Category names by id, read once each.
class Names {
public:
    // The lookup result is cached even when it is null (a category that is gone), so each id is
    // queried at most once per Names.
    json of(int64_t id) {
        auto it = names_.find(id);
        if (it == names_.end())
            it = names_.emplace(id, db::scalar("SELECT name FROM categories WHERE id = ?", {id})).first;
        return it->second;
    }

private:
    std::unordered_map<int64_t, json> names_;
};

// Target names with counts, most first; equal counts keep the order first met.
json ordered_moves(std::vector<std::pair<std::string, int64_t>> moves) {
    // stable_sort by count, descending, so names with equal counts stay in the order the loop
    // first met them.
    std::stable_sort(moves.begin(), moves.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    json out = json::object();
    for (auto& [name, count] : moves) out[name] = count;
    return out;
}

}  // namespace

// One Matcher serves the whole run. For each entry that will change, the entry row and the rule
// row are kept in the undo record before the change and the hit. The record is saved and committed
// once, after the loop.
json apply_rules(const std::optional<std::string>& fy, bool only_review) {
    std::string sql =
        "SELECT id, description, reference, category_id, business_use_pct, amount_cents FROM transactions WHERE 1";
    db::Params params;
    if (fy) {
        sql += " AND fy = ?";
        params.emplace_back(*fy);
    }
    if (only_review) sql += " AND status = 'needs_review'";
    json entries = db::query(sql + " ORDER BY id", params);

    undo::Record record("apply_rules");
    rules::Matcher matcher;
    Names names;
    int64_t changed = 0, kept = 0;
    for (const auto& entry : entries) {
        json match = matcher.suggest(text(entry["description"]), text(entry["reference"]), "");
        auto target = new_category(match, entry);
        // A target whose name is not a string is a category that no longer exists. Such an entry
        // is skipped without being counted as kept.
        if (!target || !names.of(*target).is_string()) continue;  // no rule, same category, or gone
        if (turns_around(matcher, match, entry)) {
            ++kept;
            continue;
        }
        const json& share = match["business_use_pct"];
        // A missing or zero share in the rule keeps the entry's own business_use_pct. Example: a
        // rule share of 0 with an entry at 60 leaves 60, while a rule share of 100 gives 100.
        bool rule_share = share.is_number() && share.get<double>() != 0;
        json fields = {{"category_id", *target},
                       {"business_use_pct", rule_share ? share : entry["business_use_pct"]}};
        const int64_t id = entry["id"].get<int64_t>();
        const int64_t rule = match["rule_id"].get<int64_t>();
        // Both rows are kept even when the change below then fails.
        record.keep("transactions", {id});
        record.keep("category_rules", {rule});
        // A null result skips the hit and the count. Such an entry is counted neither as changed
        // nor as kept.
        if (ledger::change_transaction(id, fields).is_null()) continue;
        rules::record_hit(rule);
        ++changed;
    }
    const json undo_id = record.save("Re-filed entries by the rules");
    db::commit();
    return {{"changed", changed},
            {"kept_direction", kept},
            {"direction_note", direction_note(kept, false)},
            {"undo_id", undo_id}};
}

// Unlike apply_rules, this goes through update_transaction, also copies the rule's gst_treatment,
// copies a zero share, and keeps no undo record. A dry run matches and counts the same way but
// makes no write, hit, audit or commit.
json recategorise_all(const Options& o) {
    json entries = candidates(o);
    rules::Matcher matcher;
    Names names;
    std::vector<std::pair<std::string, int64_t>> moves;
    // Maps a target name to its index in moves, so counts build up per name in the order first
    // met.
    std::unordered_map<std::string, size_t> slot;
    int64_t changed = 0, kept = 0;
    for (const auto& entry : entries) {
        json match = matcher.suggest(text(entry["description"]), text(entry["reference"]), "");
        auto target = new_category(match, entry);
        json name = target ? names.of(*target) : json();
        if (!name.is_string()) continue;  // no rule, the same category, or one that is gone
        if (turns_around(matcher, match, entry)) {
            ++kept;
            continue;
        }
        if (!o.dry_run) {
            json fields = {{"category_id", *target}};
            if (!match["business_use_pct"].is_null()) fields["business_use_pct"] = match["business_use_pct"];
            if (!match["gst_treatment"].is_null()) fields["gst_treatment"] = match["gst_treatment"];
            if (ledger::update_transaction(entry["id"].get<int64_t>(), fields).is_null()) continue;
            rules::record_hit(match["rule_id"].get<int64_t>());
        }
        // Counted by category name, so two categories sharing a name share one count.
        auto [it, fresh] = slot.emplace(name.get<std::string>(), moves.size());
        if (fresh) moves.emplace_back(it->first, 0);
        ++moves[it->second].second;
        ++changed;
    }
    json ordered = ordered_moves(std::move(moves));
    if (!o.dry_run) {
        db::audit("tools", std::nullopt, "recategorise",
                  {{"changed", changed}, {"fy", o.fy ? json(*o.fy) : json()}, {"moves", ordered}});
        db::commit();
    }
    // unchanged covers entries with no rule, the same category, a gone category, a kept direction,
    // or a failed update.
    auto considered = static_cast<int64_t>(entries.size());
    return {{"considered", considered},
            {"changed", changed},
            {"unchanged", considered - changed},
            {"dry_run", o.dry_run},
            {"moves", ordered},
            {"kept_direction", kept},
            {"direction_note", direction_note(kept, o.dry_run)}};
}

}  // namespace recategorise
