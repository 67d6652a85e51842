// EntryBatch: many new entries through statements prepared once. A repeated fingerprint is
// caught by the insert itself (the fingerprint's unique index turns it into "nothing
// changed"); a repeated external id by a lookup, which ids under the caller's prefix need
// only when some were stored before the batch began (a file imported again). Nothing is
// kept per entry, so a batch of any size holds the same memory.
#include <sqlite3.h>

#include <ctime>
#include <exception>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/db.h"
#include "services/ledger/ledger.h"
#include "services/ledger/internal.h"

namespace ledger {
namespace {

// A statement prepared once; reset and unbound after every use.
class Prepared {
public:
    Prepared(sqlite3* handle, const char* sql) : handle_(handle) {
        const int rc = sqlite3_prepare_v3(handle, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
        if (rc != SQLITE_OK) {
            db::Error failure(sqlite3_extended_errcode(handle), sqlite3_errmsg(handle));
            sqlite3_finalize(stmt_);
            throw failure;
        }
    }
    ~Prepared() { sqlite3_finalize(stmt_); }
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;

    void text(int at, std::string_view value) {
        check(sqlite3_bind_text(stmt_, at, value.data(), static_cast<int>(value.size()), SQLITE_STATIC));
    }
    void text(int at, const std::string& value) { text(at, std::string_view(value)); }
    void text(int at, const std::optional<std::string>& value) { value ? text(at, *value) : null(at); }
    void integer(int at, int64_t value) { check(sqlite3_bind_int64(stmt_, at, value)); }
    void integer(int at, int value) { integer(at, static_cast<int64_t>(value)); }
    void integer(int at, const std::optional<int64_t>& value) { value ? integer(at, *value) : null(at); }
    void id(int at, const std::optional<int64_t>& value) { value && *value != 0 ? integer(at, *value) : null(at); }
    void real(int at, double value) { check(sqlite3_bind_double(stmt_, at, value)); }
    void null(int at) { check(sqlite3_bind_null(stmt_, at)); }

    // Runs the statement to its first row; true when there is one. Always ready for reuse after.
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        const db::Error failure(sqlite3_extended_errcode(handle_), sqlite3_errmsg(handle_));
        reset();
        throw failure;
    }
    void reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    sqlite3_stmt* get() const { return stmt_; }

private:
    [[noreturn]] void fail() const {
        throw db::Error(sqlite3_extended_errcode(handle_), sqlite3_errmsg(handle_));
    }
    void check(int rc) const {
        if (rc != SQLITE_OK) fail();
    }

    sqlite3* handle_;
    sqlite3_stmt* stmt_ = nullptr;
};

// The entry's row, or nothing when its fingerprint is already stored.
std::string insert_unless_fingerprinted() {
    return std::string(detail::INSERT_ENTRY) +
           " ON CONFLICT (dedupe_hash) WHERE dedupe_hash IS NOT NULL DO NOTHING";
}

// A batch this large, and at least half the size of the entries stored, builds the list
// and report indexes afresh rather than growing them.
constexpr size_t BULK_ENTRIES = 10000;

// The indexes of the entries that a batch sets aside: all but the fingerprint's (which
// catches repeats as the batch adds) and the external ids' (which it looks in).
constexpr const char* SET_ASIDE =
    "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'transactions' "
    "AND sql IS NOT NULL AND name NOT IN ('ux_txn_dedupe', 'ix_txn_source_external') ORDER BY name";

// The first text after every text that starts with `prefix` (empty: there is none).
std::string past_prefix(std::string prefix) {
    while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xFF) prefix.pop_back();
    if (!prefix.empty()) prefix.back() = static_cast<char>(static_cast<unsigned char>(prefix.back()) + 1);
    return prefix;
}

}  // namespace

struct EntryBatch::State {
    explicit State(std::string prefix)
        : handle(db::get()),
          prefix(std::move(prefix)),
          tax(detail::TaxSettings::read()),
          insert(handle, insert_unless_fingerprinted().c_str()),
          external(handle, "SELECT 1 FROM transactions WHERE source = ? AND external_id = ?") {}

    sqlite3* handle;
    std::string prefix;
    detail::TaxSettings tax;
    Prepared insert, external;
    std::unordered_map<int64_t, std::optional<detail::CategoryFacts>> categories;
    // Per source: whether any external id under the prefix was stored before the batch.
    std::unordered_map<std::string, bool> stored_under_prefix;
    std::time_t stamped_at = 0;
    std::string stamp;
    std::vector<std::string> set_aside;  // CREATE INDEX statements to run again in finish()
    int exceptions_at_start = std::uncaught_exceptions();
    size_t expected = 0;  // entries the caller expects to add; 0 once the indexes are decided on

    // Drops the list and report indexes when the batch will outgrow them, keeping their
    // definitions to build them again. Decided at the first entry written, so a batch of
    // repeats leaves every index alone. The highest id stands in for the number stored
    // (it is read at once, and never less).
    void set_indexes_aside() {
        const size_t wanted = std::exchange(expected, 0);
        if (wanted < BULK_ENTRIES) return;
        const int64_t stored = db::scalar("SELECT COALESCE(MAX(id), 0) FROM transactions", {}, 0).get<int64_t>();
        if (static_cast<int64_t>(wanted) * 2 < stored) return;
        if (sqlite3_get_autocommit(handle)) db::execute("BEGIN");
        for (const auto& index : db::query(SET_ASIDE)) {
            std::string name;
            for (char c : index["name"].get<std::string>()) name += c == '"' ? std::string("\"\"") : std::string(1, c);
            set_aside.push_back(index["sql"].get<std::string>());
            db::execute_script("DROP INDEX \"" + name + "\"");
        }
    }

    const std::optional<detail::CategoryFacts>& category(std::optional<int64_t> id) {
        static const std::optional<detail::CategoryFacts> none;
        if (!id || *id == 0) return none;
        auto it = categories.find(*id);
        if (it == categories.end()) it = categories.emplace(*id, detail::category_facts(id)).first;
        return it->second;
    }

    bool under_prefix(const std::string& id) const {
        return !prefix.empty() && id.compare(0, prefix.size(), prefix) == 0;
    }

    bool any_stored_under_prefix(const std::string& source) {
        auto it = stored_under_prefix.find(source);
        if (it != stored_under_prefix.end()) return it->second;
        const std::string end = past_prefix(prefix);
        Prepared read(handle, end.empty() ? "SELECT 1 FROM transactions WHERE source = ? AND external_id >= ? LIMIT 1"
                                          : "SELECT 1 FROM transactions WHERE source = ? "
                                            "AND external_id >= ? AND external_id < ? LIMIT 1");
        read.text(1, source);
        read.text(2, prefix);
        if (!end.empty()) read.text(3, end);
        const bool any = read.step();
        read.reset();
        return stored_under_prefix[source] = any;
    }

    // Ids under the prefix were all new when the batch began, and the caller adds each once:
    // only a file imported again needs them looked up.
    bool external_id_stored(const NewEntry& e) {
        const std::string& id = *e.external_id;
        if (under_prefix(id) && !any_stored_under_prefix(e.source)) return false;
        external.text(1, e.source);
        external.text(2, id);
        const bool found = external.step();
        external.reset();
        return found;
    }

    const std::string& now() {
        const std::time_t second = std::time(nullptr);
        if (second != stamped_at || stamp.empty()) stamp = db::now_iso(), stamped_at = second;
        return stamp;
    }
};

EntryBatch::EntryBatch(std::string external_prefix, size_t expected_entries)
    : state_(std::make_unique<State>(std::move(external_prefix))) {
    state_->expected = expected_entries;
}

EntryBatch::~EntryBatch() {
    if (std::uncaught_exceptions() > state_->exceptions_at_start) return;  // the rollback restores them
    try {
        finish();
    } catch (...) {
    }
}

void EntryBatch::finish() {
    auto& pending = state_->set_aside;
    while (!pending.empty()) {
        db::execute_script(pending.back());
        pending.pop_back();
    }
}

std::pair<std::optional<int64_t>, std::string> EntryBatch::add(const NewEntry& e) {
    State& s = *state_;
    const detail::ShapedEntry row = detail::shape_entry(e, s.category(e.category_id), s.tax);
    const bool has_external = e.external_id && !e.external_id->empty();
    if (has_external && s.external_id_stored(e)) return {std::nullopt, "duplicate"};

    if (sqlite3_get_autocommit(s.handle)) db::execute("BEGIN");
    if (s.expected) s.set_indexes_aside();
    Prepared& q = s.insert;
    const std::string& now = s.now();
    q.text(1, row.iso);
    q.id(2, e.account_id);
    q.integer(3, row.category_id);
    q.id(4, e.contact_id);
    q.text(5, row.description);
    q.text(6, row.reference);
    q.text(7, e.notes);
    q.integer(8, row.amount);
    q.integer(9, row.tax);
    q.text(10, row.treatment);
    q.real(11, row.use);
    q.text(12, row.fy);
    q.integer(13, row.quarter);
    q.text(14, e.source);
    q.text(15, e.external_id);
    q.text(16, row.hash);
    q.text(17, e.status);
    q.integer(18, e.receipt_id);
    q.integer(19, e.order_id);
    q.integer(20, e.asset_id);
    q.integer(21, e.batch_id);
    q.text(22, now);
    q.text(23, now);
    q.step();
    q.reset();
    if (sqlite3_changes(s.handle) == 0) return {std::nullopt, "duplicate"};  // the fingerprint is stored
    return {sqlite3_last_insert_rowid(s.handle), "inserted"};
}

}  // namespace ledger
