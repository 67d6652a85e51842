// The review queue and what leaves it: approving a receipt into an entry, attaching a
// document straight to an entry, detaching it again, discarding a receipt, and moving a
// document into the archive under its name.
#include "config/config.h"
#include "db/db.h"
#include "services/ledger/ledger.h"
#include "services/receipts/internal.h"
#include "services/receipts/receipts.h"
#include "services/rules/rules.h"
#include "support/errors.h"
#include "support/text.h"

namespace receipts {
namespace {

// A null, a number or a missing value all give "", so later paths and names built from it never
// throw on a type mismatch.
std::string text_or_empty(const json& value) { return value.is_string() ? value.get<std::string>() : ""; }

// The archive name and the receipt's stored total use the amount without its sign: an entry of
// -5499 cents is filed as $54.99.
int64_t magnitude(int64_t cents) { return cents < 0 ? -cents : cents; }

// Puts a document moved into the archive back where it was, when the work that moved it
// fails before it is committed (the database side is rolled back by the request).
class MoveGuard {
public:
    MoveGuard(fs::path from, fs::path to) : from_(std::move(from)), to_(std::move(to)) {}
    // When `from` equals `to` nothing was moved (file_into_archive returns the old path when the
    // file was missing), so there is nothing to undo. Errors from the move back are swallowed
    // because a destructor that throws during unwinding would end the program.
    ~MoveGuard() {
        if (done_ || from_ == to_) return;
        try {
            detail::move_file(to_, from_);
        } catch (...) {
        }
    }
    // Called only after db::commit returns, so a committed approval keeps the document in the
    // archive and a failed one puts it back.
    void keep() { done_ = true; }

private:
    fs::path from_, to_;
    bool done_ = false;
};

// Links a receipt and an entry both ways and records where the document now lives.
void link(int64_t receipt_id, int64_t txn_id, const fs::path& path, const fy::Date& date, int64_t total_cents,
          json extra = json::object()) {
    // These keys are written onto the caller's `extra`, so they win over any same-named key passed
    // in, and everything lands in one row update.
    extra["txn_id"] = txn_id;
    extra["reviewed_at"] = db::now_iso();
    extra["file_path"] = config::path_text(path);
    extra["doc_date"] = date.iso();
    extra["total_cents"] = total_cents;
    db::update("receipts", receipt_id, extra);
    // The entry points back at the receipt, so each side names the other; detach clears both
    // links.
    ledger::change_transaction(txn_id, {{"receipt_id", receipt_id}});
}

// Learns a rule from the supplier's name when no active rule knows that name yet.
void learn_from_vendor(const json& receipt, const Approval& a) {
    const std::string vendor = text::trim(text_or_empty(receipt["vendor"]));
    // The length is counted in characters, not bytes, so short names such as "BP" never become a
    // rule.
    if (!a.learn_rule || text::characters(vendor) < 4) return;
    // A vendor that an active rule already matches is left alone, so repeated approvals never pile
    // up duplicate rules.
    if (!rules::suggest(std::nullopt, std::nullopt, vendor).is_null()) return;
    rules::learn(vendor, a.category_id, a.business_use_pct);
}

}  // namespace

// The target is archive_root()/year folder/month folder/archive name, for example "FY2026-2027/08
// August/250826_NOREF_$54.99_Ink.jpg"; free_name adds " (1)" rather than overwrite a file already
// there.
fs::path file_into_archive(const json& receipt, const fy::Date& date, std::string_view description,
                           int64_t total_cents) {
    const fs::path from = config::utf8_path(text_or_empty(receipt["file_path"]));
    std::error_code ec;
    if (!fs::is_regular_file(from, ec)) return from;
    const fs::path folder = archive_root() / year_folder(date) / month_folder(date);
    try {
        fs::create_directories(folder);
        const std::string ext = detail::extension_of(config::path_text(from.filename()));
        const std::string name =
            free_name(folder, archive_name(date, text_or_empty(receipt["reference"]), total_cents, description, ext));
        const fs::path to = folder / config::utf8_path(name);
        detail::move_file(from, to);
        return to;
    } catch (const std::exception& failure) {
        // Any failure creating the folder or moving the file becomes a BadValue for the person;
        // the row is untouched here.
        throw BadValue("The receipt could not be filed in " + config::path_text(folder) + " (" + failure.what() +
                       "). Nothing has been recorded. Check that the documents folder can be written to and try again.");
    }
}

json approve(int64_t receipt_id, const Approval& a) {
    const json receipt = get(receipt_id);
    if (receipt.is_null()) throw BadValue("No receipt " + std::to_string(receipt_id));
    if (!receipt["txn_id"].is_null()) throw BadValue("That receipt has already been posted.");
    const auto date = fy::parse_date(a.txn_date);
    if (!date) throw BadValue("Unparseable date: '" + a.txn_date + "'");

    ledger::NewEntry entry;
    entry.txn_date = a.txn_date;
    entry.description = a.description;
    entry.amount_cents = a.amount_cents;
    entry.category_id = a.category_id;
    entry.account_id = a.account_id;
    entry.reference = a.reference;
    entry.notes = a.notes;
    entry.business_use_pct = a.business_use_pct;
    entry.gst_cents = a.gst_cents;
    entry.source = "ocr";
    entry.receipt_id = receipt_id;
    entry.allow_duplicate = true;
    // The entry is written before the document is moved, so if filing then fails, the uncommitted
    // entry is rolled back along with the rest of the request.
    const auto [txn_id, outcome] = ledger::add_transaction(entry);

    const int64_t total = magnitude(a.amount_cents);
    // `from` is taken before the move so the guard knows where to put the file back.
    const fs::path from = config::utf8_path(text_or_empty(receipt["file_path"]));
    const fs::path to = file_into_archive(receipt, *date, a.description, total);
    // The guard is made only after the move succeeded; from here until commit, any throw returns
    // the file to its old place.
    MoveGuard guard(from, to);
    link(receipt_id, *txn_id, to, *date, total);
    db::audit("receipt", receipt_id, "approved", {{"txn_id", *txn_id}, {"path", config::path_text(to)}});
    learn_from_vendor(receipt, a);
    db::commit();
    guard.keep();
    return {{"receipt_id", receipt_id}, {"txn_id", *txn_id}, {"outcome", outcome}, {"filed_to", config::path_text(to)}};
}

json attach_to_transaction(int64_t txn_id, std::string_view data, const std::string& original_name) {
    const json entry = ledger::get_transaction(txn_id);
    if (entry.is_null()) throw BadValue("There is no entry " + std::to_string(txn_id) + " to attach this to.");
    if (!entry["receipt_id"].is_null()) throw BadValue("That entry already has a document attached to it.");
    // ingest_bytes commits a new row itself, so that row stays even when later steps here fail. A
    // duplicate that is not yet linked to any entry is reused and attached.
    json receipt = ingest_bytes(data, original_name, "attached");
    if (receipt.value("_duplicate", false) && !receipt["txn_id"].is_null())
        throw BadValue("That exact file is already filed against another entry (#" + receipt["txn_id"].dump() +
                       "). Nothing has been changed.");
    const auto date = fy::parse_date(entry["txn_date"]);
    if (!date) throw BadValue("That entry has an unreadable date: '" + text_or_empty(entry["txn_date"]) + "'");

    const int64_t receipt_id = receipt["id"].get<int64_t>();
    const int64_t total = magnitude(entry["amount_cents"].get<int64_t>());
    // The entry's reference replaces the receipt's so the archive name carries the reference of
    // the entry it is filed under.
    receipt["reference"] = entry["reference"];
    const fs::path from = config::utf8_path(text_or_empty(receipt["file_path"]));
    const fs::path to = file_into_archive(receipt, *date, text_or_empty(entry["description"]), total);
    MoveGuard guard(from, to);
    // Marking it skipped keeps run_pending and the background worker, which claim only pending
    // receipts, from reading it.
    link(receipt_id, txn_id, to, *date, total, {{"ocr_status", "skipped"}});
    db::audit("receipt", receipt_id, "attached", {{"txn_id", txn_id}, {"path", config::path_text(to)}});
    db::commit();
    guard.keep();
    return {{"receipt_id", receipt_id},
            {"txn_id", txn_id},
            {"filed_to", config::path_text(to)},
            {"filed_name", config::path_text(to.filename())},
            {"folder", config::path_text(to.parent_path())}};
}

json detach(int64_t txn_id) {
    const json entry = db::one("SELECT id, receipt_id FROM transactions WHERE id = ?", {txn_id});
    if (entry.is_null() || entry["receipt_id"].is_null()) throw BadValue("There is no document attached to that entry.");
    const int64_t receipt_id = entry["receipt_id"].get<int64_t>();
    // Matching on either column also clears any other receipt row that still names this entry, not
    // just the one the entry points at. The file stays where it was filed.
    db::execute("UPDATE receipts SET txn_id = NULL WHERE id = ? OR txn_id = ?", {receipt_id, txn_id});
    ledger::change_transaction(txn_id, {{"receipt_id", nullptr}});
    db::audit("receipt", receipt_id, "detached", {{"txn_id", txn_id}});
    db::commit();
    return {{"txn_id", txn_id}, {"receipt_id", receipt_id}};
}

json queue(int limit) {
    // Read in the order of ix_receipts_queue (app/schema.sql): keep the two alike.
    return db::query(
        "SELECT r.*, c.name AS suggested_category_name, c.code AS suggested_category_code "
        "FROM receipts r LEFT JOIN categories c ON c.id = r.suggested_category_id "
        "WHERE r.txn_id IS NULL "
        "ORDER BY CASE WHEN r.ocr_status = 'done' THEN 0 ELSE 1 END, r.added_at DESC, r.id DESC LIMIT ?",
        {limit});
}

void discard(int64_t receipt_id) {
    // Only a receipt not yet posted may be discarded; the audit keeps its file path since the file
    // itself is not removed.
    const json receipt = get(receipt_id);
    if (receipt.is_null()) throw NotFound("No such receipt");
    if (!receipt["txn_id"].is_null())
        throw BadValue("That receipt is attached to a transaction. Delete the transaction first.");
    db::execute("DELETE FROM receipts WHERE id = ?", {receipt_id});
    db::audit("receipt", receipt_id, "discarded", {{"file", receipt["file_path"]}});
    db::commit();
}

}  // namespace receipts
