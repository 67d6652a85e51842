// Entry changes as the person makes them: one typed entry, one edit, and the bulk tools.
#include "services/ledger/bulk.h"

#include <algorithm>
#include <string>

#include "db/db.h"
#include "db/undo.h"
#include "services/backups/backups.h"
#include "services/rules/rules.h"
#include "services/rules/suppliers.h"
#include "support/blanks.h"
#include "support/errors.h"
#include "support/text.h"

namespace entries {

namespace {

// Message for the NotFound thrown by edit and remove.
const char* const NO_SUCH = "No such transaction";

// The first `count` blank-separated words of a text, joined by single spaces.
std::string first_words(std::string_view text, int count) {
    std::string out;
    int taken = 0;
    // Leading blanks are skipped before each word. A text with fewer words gives all of them, and
    // a blank one gives "". For example, "  Coffee   shop  main st" with count 3 gives "Coffee
    // shop main".
    while (taken < count) {
        while (size_t n = blanks::blank_at(text)) text.remove_prefix(n);
        if (text.empty()) break;
        size_t end = 0;
        while (end < text.size() && blanks::blank_at(text.substr(end)) == 0) ++end;
        if (!out.empty()) out += ' ';
        out += text.substr(0, end);
        text.remove_prefix(end);
        ++taken;
    }
    return out;
}

json id_or_null(std::optional<int64_t> id) { return id ? json(*id) : json(nullptr); }

// Money in and money out point opposite ways; nothing (0) points neither way.
bool turned_around(const json& before, const json& after) {
    // A non-integer amount, such as the null of a missing row, counts as 0. So -500 to 500 is
    // turned around, while 0 to 500 is not.
    const int64_t b = before.is_number_integer() ? before.get<int64_t>() : 0;
    const int64_t a = after.is_number_integer() ? after.get<int64_t>() : 0;
    return (b < 0 && a > 0) || (b > 0 && a < 0);
}

void learn_from(const json& before, const json& fields) {
    const json& category = fields.contains("category_id") ? fields["category_id"] : json(nullptr);
    // Nothing is learned unless the edit set a non-zero integer category. The pattern comes from
    // the description as it was before the edit, and the rule is committed on its own.
    if (!category.is_number_integer() || category.get<int64_t>() == 0) return;
    const std::string description = before["description"].is_string() ? before["description"].get<std::string>() : "";
    const std::string pattern = first_words(description, 3);
    if (pattern.empty()) return;
    std::optional<double> use;
    if (fields.contains("business_use_pct") && fields["business_use_pct"].is_number())
        use = fields["business_use_pct"].get<double>();
    rules::learn(pattern, category.get<int64_t>(), use);
    db::commit();
}

}  // namespace

json create(ledger::NewEntry entry, const json& contact_name) {
    if (!contact_name.is_null()) entry.contact_id = suppliers::resolve(contact_name);
    // The outcome can still carry no id, in which case "transaction" is null.
    entry.allow_duplicate = true;
    auto [id, outcome] = ledger::add_transaction(entry);
    db::commit();
    return {{"outcome", outcome}, {"transaction", id ? ledger::get_transaction(*id) : json(nullptr)}};
}

json edit(int64_t id, json fields, const std::optional<json>& contact_name, bool learn_rule, bool dry_run) {
    // Read before the change, so the check for a missing entry and any learned rule both see the
    // old row.
    const json before = db::one("SELECT * FROM transactions WHERE id = ?", {id});
    if (before.is_null()) throw NotFound(NO_SUCH);
    // A name that resolves to nothing sets contact_id to null.
    if (contact_name) fields["contact_id"] = id_or_null(suppliers::resolve(*contact_name));
    if (ledger::change_transaction(id, fields).is_null()) throw NotFound(NO_SUCH);
    // The change is really made and read back, then undone, so the caller sees the result without
    // keeping it; no rule is learned.
    if (dry_run) {
        json shown = ledger::get_transaction(id);
        db::undo_unfinished_work();
        return shown;
    }
    db::commit();
    // Learning follows the commit, so a failure while learning leaves the edit stored.
    if (learn_rule) learn_from(before, fields);
    return ledger::get_transaction(id);
}

json remove(int64_t id) {
    // The entry and its links are captured before the delete, so the undo record can restore them.
    undo::Record record("delete");
    ledger::keep_with_links(record, {id});
    if (!ledger::remove_transaction(id)) throw NotFound(NO_SUCH);
    const json undo_id = record.save("Deleted an entry");
    db::commit();
    return {{"deleted", id}, {"undo_id", undo_id}};
}

json bulk_delete(const std::vector<int64_t>& ids) {
    // An empty selection is refused before any backup is taken.
    if (ids.empty()) throw BadValue("No entries were selected.");
    json backup;
    try {
        // If the backup fails, the call stops here before anything is deleted.
        backup = backups::run(true);
    } catch (const backups::SnapshotFailed& e) {
        throw BackupFailed("Ledgerwick could not take a backup first, so nothing was deleted. (" + e.reason + ")");
    }
    undo::Record record("bulk_delete");
    ledger::keep_with_links(record, ids);
    int64_t deleted = 0;
    // Ids whose removal reports false are skipped, so `deleted` counts only the entries actually
    // removed.
    for (int64_t id : ids)
        if (ledger::remove_transaction(id)) ++deleted;
    const json local = backup.value("local", json(nullptr));
    db::audit("transaction", std::nullopt, "bulk_delete", {{"ids", ids}, {"deleted", deleted}, {"backup", local}});
    const json undo_id = record.save("Deleted " + text::counted(deleted, "entry", "entries"));
    db::commit();
    const json docs = backup.value("docs", json(nullptr));
    const bool has_docs = docs.is_string() && !docs.get<std::string>().empty();
    // The docs backup is reported when it is non-empty text; otherwise the local one is.
    return {{"deleted", deleted}, {"backup", has_docs ? docs : local}, {"undo_id", undo_id}};
}

json bulk_edit(const std::vector<int64_t>& ids, json fields, const std::optional<json>& contact_name, bool dry_run) {
    // The status is checked against BULK_STATUSES before any work starts.
    if (fields.contains("status")) {
        const json& status = fields["status"];
        const bool allowed = status.is_string() && std::find(std::begin(BULK_STATUSES), std::end(BULK_STATUSES),
                                                             status.get<std::string>()) != std::end(BULK_STATUSES);
        if (!allowed) throw BadValue("That is not a status an entry can have.");
    }
    // Fields may be empty when a contact name is given, since that alone fills contact_id.
    if (fields.empty() && !contact_name) throw BadValue("Nothing to change");
    std::optional<undo::Record> record;
    // A dry run takes no undo record. That is why the record is dereferenced only on the path that
    // is not a dry run.
    if (!dry_run) {
        record.emplace("bulk_edit");
        record->keep("transactions", ids);
    }
    if (contact_name) fields["contact_id"] = id_or_null(suppliers::resolve(*contact_name));
    int64_t changed = 0, turned = 0;
    for (int64_t id : ids) {
        // The amount is read before the change, so the direction test compares the old value with
        // the new one.
        const json amount = db::scalar("SELECT amount_cents FROM transactions WHERE id = ?", {id});
        const json after = ledger::change_transaction(id, json(fields));
        // Ids that change_transaction cannot find are left out of both counts.
        if (after.is_null()) continue;
        ++changed;
        if (turned_around(amount, after["amount_cents"])) ++turned;
    }
    if (dry_run) {
        db::undo_unfinished_work();
        return {{"changed", changed}, {"changed_direction", turned}};
    }
    const json undo_id = record->save("Changed " + text::counted(changed, "entry", "entries"));
    db::commit();
    return {{"changed", changed}, {"changed_direction", turned}, {"undo_id", undo_id}};
}

}  // namespace entries
