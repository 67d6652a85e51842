// Pieces shared by the ledger's own source files (ledger.cpp, ledger_edit.cpp,
// ledger_list.cpp): the category row an entry is signed under, the refusal for an
// unreadable date, and case folding for fingerprints. Not for other services.
// Pure or per-thread-connection; safe from any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
// "Unparseable date: '...'" for the value as it was passed.
std::string unparseable(const json& value);
// Lower case for ASCII and the common Latin, Greek and Cyrillic letters of UTF-8 text.
std::string fold_case(std::string_view text);
// Text cut to its first `limit` characters (UTF-8 code points, never mid-character).
std::string first_chars(std::string_view text, size_t limit);
// An integer from a JSON number (or numeric text); nullopt for null or anything else.
std::optional<int64_t> as_int(const json& value);

}  // namespace ledger::detail
