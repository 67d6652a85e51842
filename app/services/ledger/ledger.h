// Public header of services/ledger/, included by the routers, the connectors, the importer, rules and settings services and the benchmarks.
// Ledger entries: the one place that writes rows of `transactions` (sign from the category,
// tax with the amount's sign, year and quarter from the date, fingerprint against repeats),
// plus account lookups, account balances and the filtered, sorted, paged entry list.
// Exports free functions in namespace ledger. Each call works on the calling thread's own
// connection; add_transaction leaves its write open for the caller to commit.
#pragma once
#include <cstdint>
#include <memory>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fy.h"
#include "support/json.h"

namespace undo {
class Record;
}

namespace ledger {

inline constexpr const char* OUTFLOW_KINDS[] = {"cogs", "asset", "expense", "drawings"};
inline constexpr const char* INFLOW_KINDS[] = {"income", "contribution"};

// add_transaction's arguments, by name.
struct NewEntry {
    json txn_date;  // any form fy::parse_date reads (text); required
    std::string description;
    int64_t amount_cents = 0;  // a magnitude, or signed when force_sign is false
    std::optional<int64_t> category_id, account_id, contact_id;
    std::optional<std::string> reference, notes, gst_treatment;
    std::optional<int64_t> gst_cents;  // absent: worked out from the rate
    std::optional<double> business_use_pct;
    std::string source = "manual";
    std::optional<std::string> external_id;
    std::string status = "confirmed";
    std::optional<int64_t> receipt_id, order_id, asset_id, batch_id;
    bool allow_duplicate = false;  // true: no fingerprint check, no dedupe_hash stored
    bool force_sign = true;
    int occurrence = 0;
};

json category_by_code(std::string_view code);  // the row, or null
json account_by_name(std::string_view name);   // the row, or null
// The account a connector files into, created on first use (audited, not committed).
int64_t ensure_account(const std::string& name, const std::string& kind = "clearing",
                       std::optional<std::string> notes = std::nullopt);

int64_t signed_amount(int64_t cents, std::string_view kind, bool is_contra = false,
                      std::string_view code = "");
bool tax_registered_on(const fy::Date& date);
int64_t compute_gst(int64_t cents, std::string_view treatment, const fy::Date& date);
std::optional<int64_t> aligned_tax(int64_t cents, std::optional<int64_t> tax,
                                   const fy::Date& date);
// 32 lower-case hex digits of the SHA-256 of the entry's identifying text.
std::string make_dedupe_hash(std::string_view iso_date, int64_t signed_cents,
                             std::string_view description, std::string_view reference,
                             std::string_view source, int occurrence = 0);

// (id, "inserted") or (nullopt, "duplicate"). Neither commits nor audits.
std::pair<std::optional<int64_t>, std::string> add_transaction(const NewEntry& entry);

// Many new entries inside the caller's open write (an import): each is checked and stored
// exactly as add_transaction would, with the statements prepared once and each category
// and the tax settings read once. When the caller names the prefix that its external ids
// share (say a file's fingerprint and "|"), ids under it are looked for only when some
// were stored before the batch began; the caller adds each id under its prefix at most
// once. Nothing is held per entry. When it expects to add many entries
// compared with those stored, the entries' list and report indexes are set aside and
// built again by finish(), which is much quicker than growing them entry by entry.
// Neither commits nor audits: call finish() before committing (the destructor does it
// when it was not called and no exception is under way; a rollback restores everything).
// For one thread and one transaction; it sees the books as they were when it was made,
// plus what it adds itself.
class EntryBatch {
public:
    explicit EntryBatch(std::string external_prefix = "", size_t expected_entries = 0);
    ~EntryBatch();
    EntryBatch(const EntryBatch&) = delete;
    EntryBatch& operator=(const EntryBatch&) = delete;
    // As add_transaction: (id, "inserted") or (nullopt, "duplicate").
    std::pair<std::optional<int64_t>, std::string> add(const NewEntry& entry);
    // Builds again any index that was set aside. Idempotent.
    void finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Commits; the stored row, or null when there is no such entry.
json update_transaction(int64_t id, const json& fields);
// As update_transaction, leaving the change open for the caller to commit or roll back.
json change_transaction(int64_t id, const json& fields);
// Commits; false when there is no such entry.
bool delete_transaction(int64_t id);
// As delete_transaction, leaving the removal open for the caller to commit.
bool remove_transaction(int64_t id);
// The tables whose rows point at entries, and the column that points: the rows a removal
// unlinks (an undo keeps them with the entry).
struct EntryLink {
    const char* table;
    const char* column;
};
inline constexpr EntryLink ENTRY_LINKS[] = {
    {"receipts", "txn_id"}, {"sales_orders", "txn_id"}, {"receipt_index", "matched_txn_id"}};
// Keeps, in an undo record, these entries and every row of ENTRY_LINKS pointing at them.
void keep_with_links(undo::Record& record, const std::vector<int64_t>& ids);
// Refuses (BadValue naming the account) an account id that no account has; none or 0 passes.
// For writers that take one account for many entries and check it once before starting.
void require_account(std::optional<int64_t> account_id);
// The row with category_name, category_code, category_kind, category_colour, account_name,
// contact_name, receipt_path, receipt_original_name; null when none.
json get_transaction(int64_t id);

// Sums of cents in SQL. SQLite's SUM fails on a sum beyond 64 bits (only books holding
// figures from before the range existed can reach one): such a query is run again with each
// sum taken in two parts that cannot overflow, SUM(x / 1000000000) and SUM(x % 1000000000),
// and joined_sum puts the parts together in 128 bits, held at the int64 limit.
bool sum_overflowed(const std::exception& failure);
int64_t joined_sum(const json& billions, const json& rest);

json account_balances(bool include_inactive = false);
// The ORDER BY terms (without the keywords) for a sort key and a direction, over the
// entry list's aliases t (transactions), c (categories) and a (accounts). Both inputs
// only choose among fixed fragments: an unknown key means date, anything but "asc" desc.
std::string order_clause(std::string_view sort, std::string_view direction);

struct ListQuery {
    std::optional<std::string> fy, start, end, kind, status, search, source, sort, direction;
    std::optional<int64_t> category_id, account_id;
    int64_t limit = 500, offset = 0;
    bool uncategorised = false;
};
// {rows, total, total_in_cents, total_out_cents, limit, offset}
json list_transactions(const ListQuery& q);

}  // namespace ledger
