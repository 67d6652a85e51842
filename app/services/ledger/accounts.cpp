// Accounts as the person manages them.
#include "services/ledger/accounts.h"

#include <algorithm>

#include "db/db.h"
#include "fy.h"
#include "money.h"
#include "support/blanks.h"
#include "support/errors.h"
#include "support/text.h"

namespace accounts {

namespace {

// Message for the NotFound that edit and remove throw when get finds no row for the id.
const char* const MISSING = "That account is not there.";
const char* const OPENING_BALANCE = "Opening balance";

// Any non-string value, including the null of an absent key, reads as empty, so a missing name
// fails the length test in checked_name and a missing kind becomes "bank".
std::string as_text(const json& v) { return v.is_string() ? v.get<std::string>() : ""; }

// The name as it will be stored: trimmed, at least two characters, not another
// account's name ignoring case.
std::string checked_name(const std::string& given, std::optional<int64_t> self = std::nullopt) {
    std::string name(blanks::trim_blanks(given));
    if (name.size() < 2) throw BadValue("Give the account a name.");
    // Every stored account is scanned. Passing `self` skips the account's own row, so an edit that
    // keeps its name, or only changes its case (say "cash" to "Cash"), still passes.
    for (const auto& row : db::query("SELECT id, name FROM accounts")) {
        if (self && row["id"].get<int64_t>() == *self) continue;
        if (text::iequals(as_text(row["name"]), name))
            throw BadValue("There is already an account called '" + name + "'.");
    }
    return name;
}

// The kind trimmed and lower-cased ("bank" when empty); one outside ACCOUNT_KINDS is
// refused unless it is the kind the account already has (a connector's "clearing").
std::string checked_kind(const std::string& given, const std::string& current = "") {
    std::string kind = text::lower(blanks::trim_blanks(given));
    if (kind.empty()) kind = "bank";
    // The match is exact after lowering, so " Card " is stored as "card". In add, `current` is
    // empty, so "clearing" is refused there. In edit it passes only for an account whose stored
    // kind is already "clearing".
    const bool known = std::find(std::begin(ACCOUNT_KINDS), std::end(ACCOUNT_KINDS), kind) != std::end(ACCOUNT_KINDS);
    if (!known && kind != current) throw BadValue("Unknown kind of account: '" + kind + "'.");
    return kind;
}

// An opening date as stored: ISO when readable, NULL when blank.
json checked_date(const json& given) {
    // A null or all-blank text clears the date rather than failing; every other value, numbers
    // included, goes to fy::parse_date.
    if (given.is_null() || (given.is_string() && blanks::trim_blanks(given.get<std::string>()).empty()))
        return nullptr;
    auto date = fy::parse_date(given);
    if (!date) {
        // When fy::out_of_range has a sentence for the value, that message is used instead of the
        // generic one; non-string values are shown through dump().
        if (auto sentence = fy::out_of_range("Opening date", given)) throw BadValue(*sentence);
        throw BadValue("Unparseable date: '" + (given.is_string() ? given.get<std::string>() : given.dump()) + "'");
    }
    return date->iso();
}

// True or any non-zero number gives 1. False, zero, text and null all give 0, so a text such as
// "yes" switches the flag off.
int flag(const json& v) {
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_number()) return v.get<double>() != 0 ? 1 : 0;
    return 0;
}

// Absent and blank both store NULL; anything else is stored trimmed.
json trimmed_or_null(const std::optional<std::string>& v) {
    if (!v) return nullptr;
    std::string t(blanks::trim_blanks(*v));
    return t.empty() ? json(nullptr) : json(t);
}

// Run before an account is saved with the flag set, so that the account being saved ends up the
// only one flagged.
void clear_tax_reserve() { db::execute("UPDATE accounts SET is_tax_reserve = 0 WHERE is_tax_reserve <> 0"); }

}  // namespace

json get(int64_t id) { return db::one("SELECT * FROM accounts WHERE id = ?", {id}); }

json add(const NewAccount& a) {
    const std::string name = checked_name(a.name);
    const std::string kind = checked_kind(a.kind.value_or(""));
    // Every check comes before the first write (the reserve clearing), so a refused account
    // changes nothing.
    money::require_range(a.opening_balance_cents, OPENING_BALANCE);
    const json opening_date = checked_date(a.opening_date ? json(*a.opening_date) : json(nullptr));
    if (a.is_tax_reserve) clear_tax_reserve();
    // New accounts go last in the order, at 10 past the highest sort; for example, 30 after 20.
    const json top = db::scalar("SELECT MAX(sort) FROM accounts", {}, 0);
    const int64_t id = db::insert("accounts", {{"name", name},
                                               {"kind", kind},
                                               {"opening_balance_cents", a.opening_balance_cents},
                                               {"opening_date", opening_date},
                                               {"is_tax_reserve", a.is_tax_reserve ? 1 : 0},
                                               {"is_active", 1},
                                               {"sort", top.get<int64_t>() + 10},
                                               {"notes", trimmed_or_null(a.notes)}});
    // The audit row is written before the commit, so it is committed together with the account.
    db::audit("account", id, "created", {{"name", name}, {"by", "person"}});
    db::commit();
    return get(id);
}

json edit(int64_t id, const json& fields) {
    // The stored row is needed three times: for the NotFound check, for the kind that may stay
    // outside ACCOUNT_KINDS, and as the "before" in the audit.
    const json stored = get(id);
    if (stored.is_null()) throw NotFound(MISSING);
    json patch = json::object();
    // Keys other than these seven are dropped without error. Only checked values reach the patch.
    for (const auto& [key, value] : fields.items()) {
        if (key == "name")
            patch[key] = checked_name(as_text(value), id);
        else if (key == "kind")
            patch[key] = checked_kind(as_text(value), as_text(stored["kind"]));
        else if (key == "opening_balance_cents")
            patch[key] = value.is_number_integer() ? money::require_range(value.get<int64_t>(), OPENING_BALANCE) : 0;
        else if (key == "opening_date")
            patch[key] = checked_date(value);
        else if (key == "is_tax_reserve" || key == "is_active")
            patch[key] = flag(value);
        else if (key == "notes")
            patch[key] = value.is_string() ? value : json(nullptr);
    }
    // Only a patch that sets the flag to 1 clears the others. The clearing happens before the
    // update, so the edited account keeps its 1.
    if (patch.contains("is_tax_reserve") && patch["is_tax_reserve"] == 1) clear_tax_reserve();
    db::update("accounts", id, patch);
    // The update runs even when the patch is empty, but an empty patch leaves no audit row.
    if (!patch.empty()) db::audit("account", id, "update", {{"before", stored}, {"patch", patch}});
    db::commit();
    return get(id);
}

int64_t remove(int64_t id) {
    const json stored = get(id);
    if (stored.is_null()) throw NotFound(MISSING);
    // Any transaction pointing at the account blocks the delete. The message gives the count with
    // thousands separators and points to is_active instead.
    const int64_t count = db::scalar("SELECT COUNT(*) FROM transactions WHERE account_id = ?", {id}, 0).get<int64_t>();
    if (count > 0)
        throw BadValue(as_text(stored["name"]) + " has " + text::thousands(count) +
                       " entries against it, so deleting it would lose track of where that money sat. "
                       "Switch it off instead - it will disappear from the lists and the history stays.");
    db::execute("DELETE FROM accounts WHERE id = ?", {id});
    // The whole deleted row is kept in the audit.
    db::audit("account", id, "delete", stored);
    db::commit();
    return id;
}

}  // namespace accounts
