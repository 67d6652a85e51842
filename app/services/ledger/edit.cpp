// Ledger entries: changing, removing and reading back one entry.
#include <set>

#include "db/db.h"
#include "db/undo.h"
#include "services/ledger/ledger.h"
#include "services/ledger/internal.h"
#include "support/errors.h"

namespace ledger {

namespace {

using detail::as_int;

// The fields an edit may change; any other key of the change is ignored.
constexpr const char* EDITABLE[] = {"notes",       "status",      "asset_id",     "txn_date",
                                    "gst_cents",   "reference",   "account_id",   "contact_id",
                                    "receipt_id",  "category_id", "description",  "amount_cents",
                                    "gst_treatment", "business_use_pct"};
// Columns an entry cannot be without: a null for one of these is dropped from the change.
constexpr const char* NEVER_EMPTY[] = {"status", "description", "amount_cents", "business_use_pct"};
// The fields whose change means the entry no longer says what it said when imported.
constexpr const char* IDENTIFYING[] = {"txn_date", "amount_cents", "description", "reference"};

// A linear scan over short fixed arrays.
bool listed(const std::string& key, const auto& list) {
    for (const char* k : list)
        if (key == k) return true;
    return false;
}

// Filters the caller's fields down to EDITABLE; a value that is not an object gives an empty
// change.
json allowed_fields(const json& fields) {
    json patch = json::object();
    if (!fields.is_object()) return patch;
    for (const auto& [key, value] : fields.items()) {
        if (!listed(key, EDITABLE)) continue;
        // A null for a column the entry cannot be without is dropped, so the stored value stays;
        // other nulls, such as for notes, clear the column.
        if (value.is_null() && listed(key, NEVER_EMPTY)) continue;
        // A category_id of 0, or anything as_int cannot read, clears the category instead of being
        // checked as a link.
        if (key == "category_id" && as_int(value).value_or(0) == 0) {
            patch[key] = nullptr;
            continue;
        }
        patch[key] = value;
    }
    return patch;
}

// Text used only to decide whether an identifying field really changed. A whole float prints as an
// integer, so 1250.0 sent for a stored 1250 reads as the same "1250".
std::string text_form(const json& v) {
    if (v.is_null()) return "";
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (d == static_cast<double>(static_cast<int64_t>(d))) return std::to_string(static_cast<int64_t>(d));
    }
    return v.dump();
}

std::string treatment_of(const json& v) { return v.is_string() ? v.get<std::string>() : ""; }

// A link of the change as stored: 0 means none; any other id must point at a row.
void check_link(json& patch, const char* key, detail::Link link) {
    if (!patch.contains(key) || patch[key].is_null()) return;
    // "7" and 7 both become 7 once require_link confirms the row; 0 or unreadable text becomes
    // null, meaning no link.
    const auto id = as_int(patch[key]);
    if (!id || *id == 0) {
        patch[key] = nullptr;
        return;
    }
    detail::require_link(link, id);
    patch[key] = *id;
}

// Refuses a change that points at rows that are not there or carries a figure beyond the
// books' range, before anything is written.
void check_change(json& patch) {
    // Runs before anything is merged or written, so a refusal leaves the books untouched.
    check_link(patch, "category_id", detail::Link::Category);
    check_link(patch, "account_id", detail::Link::Account);
    check_link(patch, "contact_id", detail::Link::Supplier);
    // amount_cents cannot be null here, because allowed_fields dropped a null amount. A null
    // gst_cents is kept as a request to clear the tax.
    if (patch.contains("amount_cents")) patch["amount_cents"] = detail::cents_value(patch["amount_cents"], "Amount");
    if (patch.contains("gst_cents") && !patch["gst_cents"].is_null())
        patch["gst_cents"] = detail::cents_value(patch["gst_cents"], fy::tax_name(true));
}

// Steps 5 and 6 of an edit: the amount re-signed and the tax recomputed as the change asks.
void resign_and_retax(json& patch, const std::set<std::string>& changed, const json& stored, const json& merged,
                      const fy::Date& date) {
    // The category of the merged row, so a change of amount alone is signed under the stored
    // category.
    const json category = detail::category_row(merged["category_id"]);
    const int64_t merged_amount = as_int(merged["amount_cents"]).value_or(0);
    if (changed.count("category_id") && !category.is_null()) {
        // A new category re-signs the amount, e.g. 1250 under an outflow kind becomes -1250. It
        // also takes the category's tax treatment unless the change names one.
        patch["amount_cents"] = detail::sign_under(merged_amount, category);
        if (!changed.count("gst_treatment"))
            patch["gst_treatment"] =
                category["gst_treatment"].is_string() ? category["gst_treatment"] : json("standard");
    } else if (changed.count("amount_cents")) {
        // With no category, sign_under returns the amount unchanged.
        patch["amount_cents"] = detail::sign_under(merged_amount, category);
    }
    const int64_t amount = patch.contains("amount_cents") ? as_int(patch["amount_cents"]).value_or(0)
                                                          : as_int(stored["amount_cents"]).value_or(0);
    const auto stored_date = fy::parse_date(stored["txn_date"]);
    // A stored date that cannot be read counts as moved.
    const bool date_moved = changed.count("txn_date") && (!stored_date || *stored_date != date);
    // Tax sent with the change is aligned to the final amount and date rather than recomputed; a
    // null sent tax reaches aligned_tax as nothing.
    if (changed.count("gst_cents")) {
        auto tax = aligned_tax(amount, as_int(patch["gst_cents"]), date);
        patch["gst_cents"] = tax ? json(*tax) : json(nullptr);
    } else if (date_moved || changed.count("amount_cents") || changed.count("category_id") ||
               changed.count("gst_treatment")) {
        // Otherwise the tax is recomputed only when something it depends on changed. It uses the
        // treatment from the change, or else the stored one.
        const std::string treatment =
            treatment_of(patch.contains("gst_treatment") ? patch["gst_treatment"] : stored["gst_treatment"]);
        patch["gst_cents"] = compute_gst(amount, treatment, date);
    }
}

}  // namespace

json update_transaction(int64_t id, const json& fields) {
    // change_transaction writes without committing; this wrapper commits only when the entry
    // existed.
    json row = change_transaction(id, fields);
    if (!row.is_null()) db::commit();
    return row;
}

json change_transaction(int64_t id, const json& fields) {
    const json stored = db::one("SELECT * FROM transactions WHERE id = ?", {id});
    // An unknown id gives null, not an error.
    if (stored.is_null()) return nullptr;
    json patch = allowed_fields(fields);
    check_change(patch);
    std::set<std::string> changed;
    // Records which keys the caller asked to change, before the derived columns below are added to
    // the patch.
    for (const auto& [key, value] : patch.items()) changed.insert(key);
    json merged = stored;
    // merged is the entry as it will be, read for its final date and category.
    for (const auto& [key, value] : patch.items()) merged[key] = value;

    auto date = fy::parse_date(merged["txn_date"]);
    if (!date) throw BadValue(detail::date_refusal(merged["txn_date"]));
    // The date, financial year and quarter are always rewritten from the merged date. The patch is
    // therefore never empty, and every call writes and audits.
    patch["txn_date"] = date->iso();
    patch["fy"] = fy::fy_of(*date);
    patch["quarter"] = fy::quarter_of(*date);

    resign_and_retax(patch, changed, stored, merged, *date);

    // Any identifying field whose text differs clears the fingerprint, so the dedupe_hash lookup
    // in add_transaction no longer finds this entry.
    for (const char* key : IDENTIFYING)
        if (patch.contains(key) && text_form(patch[key]) != text_form(stored[key])) {
            patch["dedupe_hash"] = nullptr;
            break;
        }
    patch["updated_at"] = db::now_iso();
    db::update("transactions", id, patch);
    db::audit("transaction", id, "update", {{"before", stored}, {"patch", patch}});
    return db::one("SELECT * FROM transactions WHERE id = ?", {id});
}

bool delete_transaction(int64_t id) {
    // Commits only when a row was removed.
    if (!remove_transaction(id)) return false;
    db::commit();
    return true;
}

bool remove_transaction(int64_t id) {
    const json row = db::one("SELECT * FROM transactions WHERE id = ?", {id});
    if (row.is_null()) return false;
    // A receipt attached to one part of a split moves to the lowest-id remaining part. This must
    // run before the next statement, which clears any link still pointing here.
    if (row["split_group"].is_string()) {
        const json sibling = db::scalar("SELECT MIN(id) FROM transactions WHERE split_group = ? AND id <> ?",
                                        {row["split_group"], id});
        if (!sibling.is_null()) db::execute("UPDATE receipts SET txn_id = ? WHERE txn_id = ?", {sibling, id});
    }
    db::execute("UPDATE receipts SET txn_id = NULL WHERE txn_id = ?", {id});
    db::execute("UPDATE sales_orders SET txn_id = NULL WHERE txn_id = ?", {id});
    // A matched receipt-index row goes back to unmatched instead of keeping the id of a deleted
    // entry.
    db::execute("UPDATE receipt_index SET matched_txn_id = NULL, match_status = 'unmatched' "
                "WHERE matched_txn_id = ?",
                {id});
    db::execute("DELETE FROM transactions WHERE id = ?", {id});
    // The whole row is audited, so what was deleted stays readable.
    db::audit("transaction", id, "delete", row);
    return true;
}

void keep_with_links(undo::Record& record, const std::vector<int64_t>& ids) {
    // Keeps the entries and, for each id, the rows of every table in ENTRY_LINKS whose column
    // points at it. This lets undo restore the links that remove_transaction clears.
    record.keep("transactions", ids);
    for (const EntryLink& link : ENTRY_LINKS)
        for (int64_t id : ids) record.keep_where(link.table, std::string(link.column) + " = ?", {id});
}

json get_transaction(int64_t id) {
    // Null for an unknown id; a joined name is null where the entry has no such link.
    return db::one(
        std::string(detail::ENTRY_WITH_NAMES) + "WHERE t.id = ?",
        {id});
}

}  // namespace ledger
