// Connections (one per thread, generation-counted) and the query helpers over them.
#include "db/db.h"

#include <sqlite3.h>

#include <atomic>
#include <cctype>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

#include "config/config.h"
#include "fy.h"
#include "support/text.h"

namespace db {
namespace {

// Initial value of busy_timeout. open_connection reads busy_timeout each time it opens a
// connection, so set_busy_timeout affects only connections opened after the call.
constexpr int BUSY_TIMEOUT_MS = 30000;
// Most prepared statements one connection keeps cached. Once this many are cached, a statement
// handed back by Statement's destructor is finalized instead of kept.
constexpr size_t STATEMENT_CACHE_LIMIT = 256;
// Every worker thread keeps its own connection, and each connection its own page cache,
// all of it held while the program sits idle: 512 KiB each rather than SQLite's 2 MB.
// The pages come back cheaply from the system's file cache, and a list page or the
// balances were no slower with it; an import raises its own connection's cache for the run.
constexpr const char* CACHE_SIZE_PRAGMA = "PRAGMA cache_size = -512";

// A connection together with its prepared statements, keyed by their exact SQL text. A statement
// in use by a Statement is out of the map until it is handed back. A null handle marks the
// connection as closed.
struct Connection {
    sqlite3* handle = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> statements;

    // The cached statements are finalized before the handle closes. Setting handle to null lets
    // connection() and Statement see the closed state, and it makes a second call do nothing.
    void close() {
        for (auto& [sql, stmt] : statements) sqlite3_finalize(stmt);
        statements.clear();
        if (handle) sqlite3_close_v2(handle);
        handle = nullptr;
    }
};

// Guards only open_connections. The Connection objects themselves are used by their own thread.
std::mutex open_mutex;
// Every open connection of every thread, so that close_all can reach them. The shared_ptr keeps a
// Connection alive while the registry, a thread's slot or a live Statement holds it.
std::set<std::shared_ptr<Connection>> open_connections;
// Raised by close_all; connection() compares it with the generation stored in the slot.
std::atomic<uint64_t> generation{0};
std::atomic<int> busy_timeout{BUSY_TIMEOUT_MS};

// The thread's holder of its connection. Because it is thread_local, its destructor unregisters
// and closes the connection when the thread ends.
struct Slot {
    std::shared_ptr<Connection> conn;
    uint64_t generation = 0;

    // The connection is taken out of the registry under the lock before it closes, so close_all no
    // longer sees it.
    void forget() {
        if (!conn) return;
        {
            std::lock_guard lock(open_mutex);
            open_connections.erase(conn);
        }
        conn->close();
        conn.reset();
    }
    ~Slot() { forget(); }
};
thread_local Slot slot;

// Uses the handle's extended code and message when there is a handle, and otherwise SQLite's
// generic text for rc.
[[noreturn]] void fail(sqlite3* handle, int rc) {
    throw Error(handle ? sqlite3_extended_errcode(handle) : rc,
                handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc));
}

void exec_plain(sqlite3* handle, const char* sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(handle, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::string text = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        throw Error(sqlite3_extended_errcode(handle), text);
    }
}

std::shared_ptr<Connection> open_connection() {
    config::ensure_dirs();
    auto conn = std::make_shared<Connection>();
    const std::string path = config::db_path().string();
    // A connection is used by its own thread only (close_all runs behind the books gate, when
    // no request holds one), so SQLite need not lock it on every call: a report reading a
    // hundred thousand rows spent a fifth of its time in those locks.
    int rc = sqlite3_open_v2(path.c_str(), &conn->handle,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    // A failed open can still leave a handle. The error is built first, because its message
    // belongs to that handle, and then the handle is closed.
    if (rc != SQLITE_OK) {
        Error failure(rc, conn->handle ? sqlite3_errmsg(conn->handle) : sqlite3_errstr(rc));
        conn->close();
        throw failure;
    }
    sqlite3_busy_timeout(conn->handle, busy_timeout.load());
    try {
        exec_plain(conn->handle, "PRAGMA journal_mode = WAL");
        exec_plain(conn->handle, "PRAGMA foreign_keys = ON");
        exec_plain(conn->handle, "PRAGMA synchronous = NORMAL");
        exec_plain(conn->handle, CACHE_SIZE_PRAGMA);
    } catch (...) {
        conn->close();
        throw;
    }
    return conn;
}

// This thread's connection. One opened under an older generation, or closed meanwhile
// by close_all, is dropped here and a new one opened.
const std::shared_ptr<Connection>& connection() {
    // Read once before opening. If close_all runs meanwhile, the new connection carries the old
    // number and is replaced on the next call.
    const uint64_t current = generation.load();
    // Drops a connection from an earlier generation, or one that close_all closed (handle null).
    if (slot.conn && (slot.generation != current || !slot.conn->handle)) slot.forget();
    if (!slot.conn) {
        auto conn = open_connection();
        {
            std::lock_guard lock(open_mutex);
            open_connections.insert(conn);
        }
        slot.conn = std::move(conn);
        slot.generation = current;
    }
    return slot.conn;
}

// Skips leading whitespace and "--" line comments, then returns the run of letters in upper case.
// For example, "  -- note\n insert into t" gives "INSERT".
std::string first_keyword(std::string_view sql) {
    size_t i = 0;
    while (i < sql.size()) {
        if (std::isspace(static_cast<unsigned char>(sql[i]))) {
            ++i;
        } else if (sql.substr(i, 2) == "--") {
            while (i < sql.size() && sql[i] != '\n') ++i;
        } else {
            break;
        }
    }
    std::string word;
    while (i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i])))
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i++])));
    return word;
}

// Data-changing statements open a deferred transaction when none is open; schema,
// transaction-control and pragma statements never do.
bool opens_transaction(sqlite3_stmt* stmt, std::string_view sql) {
    // Read-only statements never open one, and the keyword is not parsed for them.
    if (sqlite3_stmt_readonly(stmt)) return false;
    static const std::set<std::string> never = {"CREATE", "ALTER",   "DROP",   "BEGIN",   "COMMIT",
                                                "END",    "ROLLBACK", "SAVEPOINT", "RELEASE",
                                                "PRAGMA", "VACUUM",  "ANALYZE", "ATTACH",
                                                "DETACH", "REINDEX"};
    return !never.count(first_keyword(sql));
}

// Throws SQLITE_RANGE before binding anything when the count of values differs from the
// statement's placeholders. Positions are 1-based, hence at = i + 1. Objects and arrays are bound
// as their JSON text. SQLITE_TRANSIENT makes SQLite copy the bytes, which the default case needs
// because its string dies at the end of the block.
void bind(sqlite3* handle, sqlite3_stmt* stmt, const Params& params) {
    const int expected = sqlite3_bind_parameter_count(stmt);
    if (expected != static_cast<int>(params.size()))
        throw Error(SQLITE_RANGE, "statement expects " + std::to_string(expected) +
                                      " parameters, " + std::to_string(params.size()) + " given");
    for (int i = 0; i < expected; ++i) {
        const json& v = params[static_cast<size_t>(i)];
        int rc = SQLITE_OK;
        const int at = i + 1;
        switch (v.type()) {
            case json::value_t::null:
            case json::value_t::discarded: rc = sqlite3_bind_null(stmt, at); break;
            case json::value_t::boolean: rc = sqlite3_bind_int(stmt, at, v.get<bool>() ? 1 : 0); break;
            case json::value_t::number_integer:
                rc = sqlite3_bind_int64(stmt, at, v.get<int64_t>());
                break;
            case json::value_t::number_unsigned:
                rc = sqlite3_bind_int64(stmt, at, static_cast<int64_t>(v.get<uint64_t>()));
                break;
            case json::value_t::number_float: rc = sqlite3_bind_double(stmt, at, v.get<double>()); break;
            case json::value_t::string: {
                const auto& s = v.get_ref<const std::string&>();
                rc = sqlite3_bind_text(stmt, at, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
                break;
            }
            default: {
                const std::string s = v.dump();
                rc = sqlite3_bind_text(stmt, at, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
            }
        }
        if (rc != SQLITE_OK) fail(handle, rc);
    }
}

// Blobs fall to the default case and are read with their byte length, so embedded zero bytes are
// kept.
json column_value(sqlite3_stmt* stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER: return sqlite3_column_int64(stmt, i);
        case SQLITE_FLOAT: return sqlite3_column_double(stmt, i);
        case SQLITE_NULL: return nullptr;
        default: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            return std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
        }
    }
}

// A prepared statement from the connection's cache, reset when the holder ends. It keeps
// its connection alive; should the connection be closed meanwhile, the statement is
// finalized rather than cached.
class Statement {
public:
    // A cached statement is taken out of the map while in use. If the same SQL runs again while
    // the first is still stepping, it gets a freshly prepared statement instead of resetting the
    // one in use.
    Statement(std::shared_ptr<Connection> conn, std::string_view sql) : owner_(std::move(conn)), conn_(*owner_) {
        if (!conn_.handle) throw Error(SQLITE_MISUSE, "the connection was closed");
        auto it = conn_.statements.find(std::string(sql));
        if (it != conn_.statements.end()) {
            stmt_ = it->second;
            conn_.statements.erase(it);  // taken out while in use; put back when done
        } else {
            const char* tail = nullptr;
            int rc = sqlite3_prepare_v3(conn_.handle, sql.data(), static_cast<int>(sql.size()),
                                        SQLITE_PREPARE_PERSISTENT, &stmt_, &tail);
            if (rc != SQLITE_OK) fail(conn_.handle, rc);
            // SQL that holds only whitespace or comments prepares to no statement.
            if (!stmt_) throw Error(SQLITE_MISUSE, "empty statement");
        }
        // Only the first statement in sql is prepared, and the tail is ignored.
        sql_ = sql;
    }
    // Reset and cleared bindings leave the statement ready for its next user. The emplace fails
    // when another copy with the same SQL was handed back first, and this one is then finalized.
    ~Statement() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        const bool kept = conn_.handle && conn_.statements.size() < STATEMENT_CACHE_LIMIT &&
                          conn_.statements.emplace(sql_, stmt_).second;
        if (!kept) sqlite3_finalize(stmt_);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void start(const Params& params) {
        bind(conn_.handle, stmt_, params);
        // BEGIN is issued only outside a transaction. The write then stays pending until commit()
        // or rollback(), for example execute("UPDATE …") followed by commit().
        if (sqlite3_get_autocommit(conn_.handle) && opens_transaction(stmt_, sql_))
            exec_plain(conn_.handle, "BEGIN");
    }
    // Any result other than a row or done throws through fail, which does not return.
    bool step() {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        fail(conn_.handle, rc);
    }
    json row() const {
        json r = json::object();
        const int n = sqlite3_column_count(stmt_);
        // When two result columns share a name, the later value replaces the earlier one in the
        // object.
        for (int i = 0; i < n; ++i) r[sqlite3_column_name(stmt_, i)] = column_value(stmt_, i);
        return r;
    }
    json first_column() const { return column_value(stmt_, 0); }

private:
    std::shared_ptr<Connection> owner_;
    Connection& conn_;
    sqlite3_stmt* stmt_ = nullptr;
    std::string sql_;
};

// A letter or underscore first, then letters, digits or underscores. For example, "split_group"
// passes and "2x" or "a b" fail.
bool is_identifier(std::string_view name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

void require_identifier(std::string_view name) {
    if (!is_identifier(name)) throw Error(SQLITE_MISUSE, "not a plain name: " + std::string(name));
}

// A stored string is parsed as JSON when it can be: "3" becomes 3, and "abc" stays "abc". A stored
// value that is not a string comes back unchanged.
json decode_setting(const json& stored) {
    if (!stored.is_string()) return stored;
    const auto& text = stored.get_ref<const std::string&>();
    json parsed = json::parse(text, nullptr, false);
    return parsed.is_discarded() ? stored : parsed;
}

}  // namespace

// The primary code is the low byte of the extended code, so SQLITE_BUSY_SNAPSHOT (517) gives 5,
// SQLITE_BUSY. The message check also catches a lock reported under another code.
bool Error::locked() const {
    const int primary = code & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return true;
    return text::lower(what()).find("locked") != std::string::npos;
}

sqlite3* get() { return connection()->handle; }

int close_all() {
    // The generation moves first, so that no thread picks up a connection being closed.
    generation.fetch_add(1);
    // The registry is emptied under the lock, and the closing happens outside it.
    std::set<std::shared_ptr<Connection>> taken;
    {
        std::lock_guard lock(open_mutex);
        taken.swap(open_connections);
    }
    int closed = 0;
    for (const auto& conn : taken) {
        // Counts only connections that were still open.
        if (conn->handle) ++closed;
        conn->close();
    }
    // The connections are already closed, so this thread's slot only lets go of its reference.
    // Other threads drop theirs in connection() through the generation or null-handle check.
    slot.conn.reset();
    return closed;
}

void close_this_thread() { slot.forget(); }

void set_busy_timeout(int milliseconds) { busy_timeout.store(milliseconds); }

int busy_timeout_ms() { return busy_timeout.load(); }

// The Statement lives until return, so it is reset only after every row has been read.
json query(std::string_view sql, const Params& params) {
    Statement st(connection(), sql);
    st.start(params);
    json rows = json::array();
    while (st.step()) rows.push_back(st.row());
    return rows;
}

json one(std::string_view sql, const Params& params) {
    Statement st(connection(), sql);
    st.start(params);
    // Only the first row is stepped, and the reset in the destructor discards the rest.
    return st.step() ? st.row() : json(nullptr);
}

json scalar(std::string_view sql, const Params& params, const json& fallback) {
    Statement st(connection(), sql);
    st.start(params);
    if (!st.step()) return fallback;
    json v = st.first_column();
    // A NULL first column also gives the fallback.
    return v.is_null() ? fallback : v;
}

// conn is kept so that changes are read from the same connection after stepping. Every row is
// stepped, which drains statements that return rows.
int64_t execute(std::string_view sql, const Params& params) {
    const auto conn = connection();
    Statement st(conn, sql);
    st.start(params);
    while (st.step()) {
    }
    return sqlite3_changes64(conn->handle);
}

// Runs no auto-BEGIN, so its statements take effect without commit() unless a transaction is
// already open.
void execute_script(std::string_view sql) {
    exec_plain(connection()->handle, std::string(sql).c_str());
}

// Columns follow the object's key order. For example, {"a":1,"b":null} gives "INSERT INTO t (a, b)
// VALUES (?, ?)". An empty object gives DEFAULT VALUES. Each name is checked before it is joined
// into the SQL.
int64_t insert(std::string_view table, const json& fields) {
    require_identifier(table);
    std::string columns, marks;
    Params params;
    for (const auto& [name, value] : fields.items()) {
        require_identifier(name);
        if (!columns.empty()) {
            columns += ", ";
            marks += ", ";
        }
        columns += name;
        marks += "?";
        params.push_back(value);
    }
    std::string sql = "INSERT INTO " + std::string(table) +
                      (columns.empty() ? " DEFAULT VALUES" : " (" + columns + ") VALUES (" + marks + ")");
    execute(sql, params);
    // The row id is read from this thread's connection, the same one execute used unless close_all
    // ran between the two calls.
    return sqlite3_last_insert_rowid(connection()->handle);
}

// Returns before any name check when fields is empty. The id is bound last, matching the final "?"
// in the WHERE clause.
void update(std::string_view table, int64_t id, const json& fields) {
    if (fields.empty()) return;
    require_identifier(table);
    std::string sets;
    Params params;
    for (const auto& [name, value] : fields.items()) {
        require_identifier(name);
        if (!sets.empty()) sets += ", ";
        sets += name + " = ?";
        params.push_back(value);
    }
    params.push_back(id);
    execute("UPDATE " + std::string(table) + " SET " + sets + " WHERE id = ?", params);
}

// Does nothing when no transaction is open.
void commit() {
    sqlite3* handle = connection()->handle;
    if (!sqlite3_get_autocommit(handle)) exec_plain(handle, "COMMIT");
}

void rollback() {
    sqlite3* handle = connection()->handle;
    if (!sqlite3_get_autocommit(handle)) exec_plain(handle, "ROLLBACK");
}

bool in_transaction() { return !sqlite3_get_autocommit(connection()->handle); }

// Reads the slot directly instead of calling connection(), so it never opens a connection just to
// roll back. Every failure is swallowed.
void undo_unfinished_work() {
    try {
        if (slot.conn && slot.conn->handle && !sqlite3_get_autocommit(slot.conn->handle))
            exec_plain(slot.conn->handle, "ROLLBACK");
    } catch (...) {
    }
}

// A missing row gives the fallback, but a row whose value is SQL NULL gives null.
json setting(std::string_view key, const json& fallback) {
    json row = one("SELECT value FROM settings WHERE key = ?", {std::string(key)});
    if (row.is_null()) return fallback;
    const json& value = row["value"];
    if (value.is_null()) return nullptr;
    return decode_setting(value);
}

// The value is stored as compact JSON text, with invalid UTF-8 replaced. The commit also commits
// anything else pending on this connection.
void set_setting(std::string_view key, const json& value) {
    if (key == "fy_start_month") fy::forget_start_month();
    execute(
        "INSERT INTO settings (key, value, updated_at) VALUES (?, ?, ?) "
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
        {std::string(key), value.dump(-1, ' ', false, json::error_handler_t::replace), now_iso()});
    commit();
    // Again after the commit, so a reader that cached the old month meanwhile is not kept.
    if (key == "fy_start_month") fy::forget_start_month();
}

// Each value is decoded like setting() does, but a NULL value stays null.
json all_settings() {
    json out = json::object();
    for (const auto& row : query("SELECT key, value FROM settings ORDER BY key"))
        out[row["key"].get<std::string>()] = decode_setting(row["value"]);
    return out;
}

// detail is stored as JSON text, or NULL when it is null. The insert may open a transaction, which
// is left for the caller to commit.
void audit(std::string_view entity, std::optional<int64_t> entity_id, std::string_view action,
           const json& detail) {
    insert("audit_log",
           json{{"at", now_iso()},
                {"entity", std::string(entity)},
                {"entity_id", entity_id ? json(*entity_id) : json(nullptr)},
                {"action", std::string(action)},
                {"detail", detail.is_null()
                               ? json(nullptr)
                               : json(detail.dump(-1, ' ', false, json::error_handler_t::replace))}});
}

// The offset comes from tm_gmtoff. For example, 39600 s gives 39600/3600 = 11 and (39600%3600)/60
// = 0, so "+11:00", and −16200 s gives "-04:30".
std::string now_iso() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    long offset = local.tm_gmtoff;
    const char sign = offset < 0 ? '-' : '+';
    if (offset < 0) offset = -offset;
    char zone[24];
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", sign, offset / 3600, (offset % 3600) / 60);
    return std::string(stamp) + zone;
}

}  // namespace db
