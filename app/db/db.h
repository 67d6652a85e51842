// Access to the books' SQLite database: one connection per thread (opened lazily,
// re-opened after close_all), query helpers returning rows as ordered JSON objects,
// explicit commits, the settings store, the audit writer and the timestamp format.
// Every function works on the calling thread's own connection; parameters are always
// bound. Table and column names given to insert/update come only from program lists.
#pragma once
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"

struct sqlite3;

namespace db {

// A failure reported by SQLite; `code` is SQLite's extended result code.
struct Error : std::runtime_error {
    int code;
    Error(int result_code, const std::string& message)
        : std::runtime_error(message), code(result_code) {}
    // SQLite reported the database as locked or busy.
    bool locked() const;
};

using Params = std::vector<json>;

inline constexpr const char* ENTRY_SOURCES[] = {"manual", "excel_import", "csv", "ocr",
                                                "bricklink", "brickowl", "stripe", "paypal",
                                                "ebay", "system", "square", "lemonsqueezy"};

struct AddedColumn {
    const char* table;
    const char* column;
    const char* declaration;
};
inline constexpr AddedColumn ADDED_COLUMNS[] = {
    {"categories", "report_group", "TEXT"},
    {"categories", "is_contra", "INTEGER NOT NULL DEFAULT 0"},
    {"categories", "detail_only", "INTEGER NOT NULL DEFAULT 0"},
    {"cents_per_km_rates", "cents_above", "INTEGER"},
    {"cents_per_km_rates", "cap_counts_private", "INTEGER NOT NULL DEFAULT 0"},
    {"stock_lines", "unit_cost_mills", "INTEGER"},
    {"trips", "stops", "TEXT"},
    {"transactions", "split_group", "TEXT"},
    {"trips", "rate_id", "INTEGER"},
    {"trips", "rate_manual", "INTEGER NOT NULL DEFAULT 0"},
};

// The schema script, compiled into the program.
extern const char* const SCHEMA_SQL;

// This thread's connection, opened (after ensure_dirs) when it has none or when
// close_all has run since it was opened.
sqlite3* get();
// Closes every thread's connection; every thread reopens on its next get().
// Returns the number closed. Call it only while holding the books gate's WholeFilePass
// (db/gate.h) when requests may be running: no other thread may be inside the books.
int close_all();
// Closes this thread's connection, if any (a worker that ends).
void close_this_thread();
// How long new connections wait on a locked database (30 s unless a test shortens it);
// the books gate waits as long.
void set_busy_timeout(int milliseconds);
int busy_timeout_ms();

// Every row, each an object keyed by column name.
json query(std::string_view sql, const Params& params = {});
// The first row, or null.
json one(std::string_view sql, const Params& params = {});
// The first column of the first row; `fallback` when there is no row or it is NULL.
json scalar(std::string_view sql, const Params& params = {}, const json& fallback = nullptr);
// Runs one statement; returns the number of rows it changed.
int64_t execute(std::string_view sql, const Params& params = {});
// Runs a script of several statements (no parameters).
void execute_script(std::string_view sql);
// INSERT of exactly the object's keys, in order; returns the new row id.
int64_t insert(std::string_view table, const json& fields);
// UPDATE of the object's keys on the row with this id; nothing when the object is empty.
void update(std::string_view table, int64_t id, const json& fields);

// Transactions: a data-changing statement opens one (deferred) when none is open.
void commit();
void rollback();
bool in_transaction();
// Rolls back this thread's open transaction, ignoring any failure. Used by SafeRoute.
void undo_unfinished_work();

// Settings: JSON values; text that is not valid JSON reads back as the text.
json setting(std::string_view key, const json& fallback = nullptr);
// Stores and commits at once (committing anything else pending on this connection).
void set_setting(std::string_view key, const json& value);
json all_settings();

// Appends an audit record; does not commit.
void audit(std::string_view entity, std::optional<int64_t> entity_id, std::string_view action,
           const json& detail = nullptr);

// Local time to whole seconds with its offset, e.g. 2026-03-14T09:05:00+11:00.
std::string now_iso();

// Brings any older database up to the current schema (see migrate.cpp).
void migrate();

}  // namespace db
