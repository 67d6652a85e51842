// Suppliers: cleaning and finding names, creating on first use, the list with what was
// spent, and rename, merge and delete keeping entries and rules in step.
#include "services/rules/suppliers.h"

#include <limits>

#include "db/db.h"
#include "db/undo.h"
#include "services/ledger/ledger.h"
#include "support/blanks.h"
#include "support/errors.h"
#include "support/text.h"

namespace suppliers {

namespace {

const char* const NOT_THERE = "That supplier is not there.";
const char* const TOO_LONG = "A supplier name can be at most 80 characters.";

// Reads the supplier's row as {id, name, kind} and throws NotFound when no row has that id; rename
// reads it before and after, merge reads both sides, and remove reads it before anything changes.
json existing(int64_t id) {
    json row = db::one("SELECT id, name, kind FROM contacts WHERE id = ?", {id});
    if (row.is_null()) throw NotFound(NOT_THERE);
    return row;
}

// Counts every entry that points at the supplier, whatever its status, so void entries are
// included here but left out of the list_all totals.
int64_t entries_of(int64_t id) {
    return db::scalar("SELECT COUNT(*) FROM transactions WHERE contact_id = ?", {id}, 0).get<int64_t>();
}

}  // namespace

// Walks the text one blank or one byte at a time, where blank_at gives the length of a blank at
// the front (0 when there is none), and puts one space before a byte only when blanks came before
// it. For example, "  Acme \t Co  " gives "Acme Co".
std::string clean(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    bool gap = false;
    while (!name.empty()) {
        if (size_t n = blanks::blank_at(name)) {
            // A gap is only remembered once something has been kept, so leading blanks never
            // become a space; trailing blanks set the flag but nothing follows to use it.
            gap = !out.empty();
            name.remove_prefix(n);
            continue;
        }
        if (gap) out += ' ';
        gap = false;
        out += name.front();
        name.remove_prefix(1);
    }
    return out;
}

json find(std::string_view name) {
    std::string cleaned = clean(name);
    if (cleaned.empty()) return nullptr;
    // ORDER BY id makes the lowest id win when more than one row matches ignoring case.
    return db::one("SELECT id, name, kind FROM contacts WHERE LOWER(name) = LOWER(?) ORDER BY id", {cleaned});
}

std::optional<int64_t> resolve(const json& name) {
    if (name.is_null()) return std::nullopt;
    // A value that is not text is cleaned from its JSON text, so the number 42 becomes a supplier
    // named "42".
    std::string cleaned = clean(name.is_string() ? name.get<std::string>() : name.dump());
    if (cleaned.empty()) return std::nullopt;
    // The length check runs before the lookup, so a long name is refused even when a matching
    // supplier already exists.
    if (text::characters(cleaned) > MAX_NAME) throw BadValue(TOO_LONG);
    json found = find(cleaned);
    if (!found.is_null()) return found["id"].get<int64_t>();
    // Creates the supplier with kind "vendor" and audits it; nothing here commits.
    int64_t id = db::insert("contacts", {{"name", cleaned}, {"kind", "vendor"}});
    db::audit("supplier", id, "created", {{"name", cleaned}});
    return id;
}

json list_all() {
    // What went out is summed as it is stored (negative) and turned round here, where a
    // total beyond 64 bits cannot wrap.
    constexpr const char* FROM =
        " FROM contacts c LEFT JOIN transactions t ON t.contact_id = c.id AND t.status <> 'void' "
        "GROUP BY c.id ORDER BY LOWER(c.name), c.id";
    json rows;
    bool split = false;
    try {
        // The first try sums each supplier's negative amounts in one column, leaving out void
        // entries.
        rows = db::query(std::string("SELECT c.id, c.name, c.kind, COUNT(t.id) AS entries, "
                                     "COALESCE(SUM(CASE WHEN t.amount_cents < 0 THEN t.amount_cents END), 0) AS out") +
                         FROM);
    } catch (const std::exception& e) {
        // Any error other than the sum overflowing is passed on unchanged.
        if (!ledger::sum_overflowed(e)) throw;
        split = true;
        // The retry splits each amount into a quotient and a remainder by 1000000000, so each sum
        // stays far smaller. For example, -2500000000 goes in as -2 in out and -500000000 in rest,
        // and joined_sum puts the two back together.
        rows = db::query(std::string("SELECT c.id, c.name, c.kind, COUNT(t.id) AS entries, "
                                     "COALESCE(SUM(CASE WHEN t.amount_cents < 0 THEN t.amount_cents / 1000000000 END), "
                                     "0) AS out, "
                                     "COALESCE(SUM(CASE WHEN t.amount_cents < 0 THEN t.amount_cents % 1000000000 END), "
                                     "0) AS rest") +
                         FROM);
    }
    for (auto& row : rows) {
        const int64_t out = split ? ledger::joined_sum(row["out"], row["rest"]) : row["out"].get<int64_t>();
        // Negating the lowest int64 value would overflow, so that one total is shown as the
        // highest value instead; every other total is negated, so -1500 becomes 1500.
        row["spent_cents"] = out == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max() : -out;
        // These are helper columns only; rest exists only when the sum was split.
        row.erase("out");
        row.erase("rest");
    }
    return rows;
}

json rename(int64_t id, std::string_view new_name) {
    std::string cleaned = clean(new_name);
    if (cleaned.empty()) throw BadValue("A supplier needs a name.");
    if (text::characters(cleaned) > MAX_NAME) throw BadValue(TOO_LONG);
    json before = existing(id);
    // The id <> ? test lets a supplier change only the case of its own name, such as "acme" to
    // "ACME", while a clash with any other supplier is refused.
    json other = db::scalar("SELECT name FROM contacts WHERE LOWER(name) = LOWER(?) AND id <> ? ORDER BY id",
                            {cleaned, id});
    if (!other.is_null())
        throw BadValue("There is already a supplier called " + other.get<std::string>() +
                       ". To combine them, use Merge instead.");
    db::update("contacts", id, {{"name", cleaned}});
    db::audit("supplier", id, "renamed", {{"from", before["name"]}, {"to", cleaned}});
    // Reads the row again so the caller gets the name exactly as it was stored.
    return existing(id);
}

json merge(int64_t from_id, int64_t into_id) {
    // Merging a supplier into itself is refused before either row is read.
    if (from_id == into_id) throw BadValue("Pick a different supplier to merge into.");
    json from = existing(from_id);
    json into = existing(into_id);
    // Counted before the move, because afterwards from_id has no entries left.
    int64_t entries = entries_of(from_id);
    // The rows are captured before any change, while they still point at from_id; taking them
    // after the updates would make undo restore the moved values.
    undo::Record record("merge");
    record.keep("contacts", {from_id});
    record.keep_where("transactions", "contact_id = ?", {from_id});
    record.keep_where("category_rules", "contact_id = ?", {from_id});
    db::execute("UPDATE transactions SET contact_id = ? WHERE contact_id = ?", {into_id, from_id});
    db::execute("UPDATE category_rules SET contact_id = ? WHERE contact_id = ?", {into_id, from_id});
    // The supplier row is deleted last, after its entries and rules have been moved, so none of
    // them point at a missing row.
    db::execute("DELETE FROM contacts WHERE id = ?", {from_id});
    db::audit("supplier", into_id, "merged", {{"from", from["name"]}, {"into", into["name"]}, {"entries", entries}});
    // The undo record is saved with the merge but not committed; the caller commits both together.
    const json undo_id = record.save("Merged " + from["name"].get<std::string>() + " into " +
                                     into["name"].get<std::string>());
    return {{"merged", from["name"]}, {"into", into["name"]}, {"entries", entries}, {"undo_id", undo_id}};
}

json remove(int64_t id) {
    json row = existing(id);
    int64_t entries = entries_of(id);
    // Unlike merge, no undo record is kept. Entries and rules stay, but they no longer have a
    // supplier.
    db::execute("UPDATE transactions SET contact_id = NULL WHERE contact_id = ?", {id});
    db::execute("UPDATE category_rules SET contact_id = NULL WHERE contact_id = ?", {id});
    db::execute("DELETE FROM contacts WHERE id = ?", {id});
    db::audit("supplier", id, "deleted", {{"name", row["name"]}, {"entries", entries}});
    return {{"deleted", row["name"]}, {"entries", entries}};
}

}  // namespace suppliers
