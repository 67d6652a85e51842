// Internal to services/ledger/: for its own files (and their unit tests) only.
// Pieces shared by the ledger's own source files (ledger.cpp, batch.cpp, edit.cpp,
// list.cpp, shape.cpp): the category row an entry is signed under, the tax
// settings, the shaping of a new entry's row, the refusals for an unreadable date, a
// figure out of range and a link to nothing, and case folding for fingerprints. Not for other services.
// Pure or per-thread-connection; safe from any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fy.h"
#include "services/ledger/ledger.h"
#include "support/json.h"

namespace ledger::detail {

// An entry with the names shown beside it (category, account, supplier, receipt); the
// caller appends its WHERE clause.
inline constexpr const char* ENTRY_WITH_NAMES =
    "SELECT t.*, c.name AS category_name, c.code AS category_code, c.kind AS category_kind, "
    "c.colour AS category_colour, a.name AS account_name, ct.name AS contact_name, "
    "r.file_path AS receipt_path, r.original_name AS receipt_original_name "
    "FROM transactions t "
    "LEFT JOIN categories c ON c.id = t.category_id "
    "LEFT JOIN accounts a ON a.id = t.account_id "
    "LEFT JOIN contacts ct ON ct.id = t.contact_id "
    "LEFT JOIN receipts r ON r.id = t.receipt_id ";

// The fields of a category that shape an entry (id, code, kind, is_contra,
// gst_treatment, default_business_use_pct); null when the id is null, 0 or unknown.
json category_row(const json& id);
// The signed amount of `cents` under a category row (unchanged when it is null).
int64_t sign_under(int64_t cents, const json& category);
// The refusal of an entry's date that cannot be taken: "Unparseable date: '...'" for the
// value as it was passed, or, for a day outside the span the books take, the sentence
// saying so.
std::string date_refusal(const json& value);
// Lower case for ASCII and the common Latin, Greek and Cyrillic letters of UTF-8 text.
std::string fold_case(std::string_view text);
// fold_case into `out` (cleared first), without a new string per call.
void fold_case_into(std::string_view text, std::string& out);
// Text cut to its first `limit` characters (UTF-8 code points, never mid-character).
std::string first_chars(std::string_view text, size_t limit);
// An integer from a JSON number (or numeric text); nullopt for null or anything else.
std::optional<int64_t> as_int(const json& value);

// The rows an entry points at that the person chooses.
enum class Link { Category, Account, Supplier };
// Refuses, with a sentence naming the field, an id that points at no row; absent and 0
// mean none and pass.
void require_link(Link link, std::optional<int64_t> id);
[[noreturn]] void refuse_link(Link link, int64_t id);
// Cents given to an edit as a JSON integer, refused (naming `field`) when it is not a whole
// number or lies beyond the books' range.
int64_t cents_value(const json& value, std::string_view field);

// The settings that decide an entry's tax, read once: registered or not, from which day
// (absent: every day), and the rate (absent or not above 0: no tax worked out).
struct TaxSettings {
    bool registered = false;
    std::optional<fy::Date> from;
    std::optional<double> rate;

    static TaxSettings read();
    bool registered_on(const fy::Date& date) const;
    int64_t gst(int64_t cents, std::string_view treatment, const fy::Date& date) const;
    std::optional<int64_t> aligned(int64_t cents, std::optional<int64_t> tax, const fy::Date& date) const;
};

// What of a category shapes an entry.
struct CategoryFacts {
    int64_t id = 0;
    std::string code, kind;
    bool contra = false;
    std::optional<std::string> treatment;
    std::optional<double> use;
};
// The category with this id; nullopt for an absent, 0 or unknown id.
std::optional<CategoryFacts> category_facts(std::optional<int64_t> id);

// A new entry's row as it will be stored (steps shared by add_transaction and EntryBatch).
struct ShapedEntry {
    std::string iso, fy, description;
    int quarter = 0;
    int64_t amount = 0;
    std::optional<int64_t> tax, category_id;
    std::string treatment;
    double use = 100;
    std::optional<std::string> reference, hash;  // hash: absent with allow_duplicate
};
// Reads the date (BadValue when it cannot be read), signs the amount under the category,
// works out or aligns the tax and fingerprints the entry.
ShapedEntry shape_entry(const NewEntry& e, const std::optional<CategoryFacts>& category, const TaxSettings& tax);

// The INSERT of a new entry's row, with its 23 values in this order: txn_date, account_id,
// category_id, contact_id, description, reference, notes, amount_cents, gst_cents,
// gst_treatment, business_use_pct, fy, quarter, source, external_id, dedupe_hash, status,
// receipt_id, order_id, asset_id, batch_id, created_at, updated_at.
inline constexpr const char* INSERT_ENTRY =
    "INSERT INTO transactions (txn_date, account_id, category_id, contact_id, description, reference, notes, "
    "amount_cents, gst_cents, gst_treatment, business_use_pct, fy, quarter, source, external_id, dedupe_hash, "
    "status, receipt_id, order_id, asset_id, batch_id, created_at, updated_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

}  // namespace ledger::detail
