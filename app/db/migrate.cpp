// Start-up migration: applies the schema script, then brings an older database up to
// date without losing a row: the travel-rate cap becomes nullable, the entries' list of
// allowed sources is widened (both by SQLite's table rebuild, each in one transaction),
// and missing columns are added. Runs on the calling thread's connection while no
// other thread uses the books; a second run does nothing.
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/db.h"

namespace db {
namespace {

struct Column {
    std::string name;
    std::string type;
    bool not_null = false;
};

std::string quoted(const std::string& name) {
    std::string out = "\"";
    for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// The table's columns in order; empty when there is no such table.
std::vector<Column> columns_of(const std::string& table) {
    std::vector<Column> out;
    for (const auto& row : query("SELECT name, type, \"notnull\" FROM pragma_table_info(?)", {table}))
        out.push_back({row["name"].get<std::string>(), row["type"].get<std::string>(),
                       row["notnull"].get<int64_t>() != 0});
    return out;
}

const Column* find_column(const std::vector<Column>& columns, const std::string& name) {
    for (const auto& c : columns)
        if (c.name == name) return &c;
    return nullptr;
}

// "a", "b", ... for an INSERT ... SELECT naming every column on both sides.
std::string column_list(const std::vector<Column>& columns) {
    std::string out;
    for (const auto& c : columns) out += (out.empty() ? "" : ", ") + quoted(c.name);
    return out;
}

void copy_rows(const std::string& from, const std::string& to, const std::vector<Column>& columns) {
    const std::string names = column_list(columns);
    execute("INSERT INTO " + to + " (" + names + ") SELECT " + names + " FROM " + from);
}

void rollback_quietly() {
    try {
        rollback();
    } catch (...) {
    }
}

// Runs `work` inside one explicit transaction; on any failure rolls back and rethrows.
template <typename Work>
void in_one_transaction(Work&& work) {
    commit();
    execute("BEGIN");
    try {
        work();
        commit();
    } catch (...) {
        rollback_quietly();
        throw;
    }
}

// --- Relaxing the travel-rate cap -----------------------------------------------

constexpr const char* RATE_BASE_COLUMNS =
    "fy TEXT PRIMARY KEY, cents INTEGER NOT NULL DEFAULT 0, cap_km INTEGER, "
    "verified INTEGER NOT NULL DEFAULT 0, source_note TEXT, updated_at TEXT NOT NULL";

bool is_base_rate_column(const std::string& name) {
    static const std::set<std::string> base = {"fy",       "cents",       "cap_km",
                                               "verified", "source_note", "updated_at"};
    return base.count(name) > 0;
}

// An added column's declaration, or the old table's own type for any other column.
std::string rate_column_declaration(const Column& column) {
    for (const auto& added : ADDED_COLUMNS)
        if (std::string(added.table) == "cents_per_km_rates" && column.name == added.column)
            return added.declaration;
    return column.type;
}

std::string relaxed_rates_definition(const std::vector<Column>& old_columns) {
    std::string sql = std::string("CREATE TABLE cents_per_km_rates_new (") + RATE_BASE_COLUMNS;
    for (const auto& c : old_columns)
        if (!is_base_rate_column(c.name)) sql += ", " + quoted(c.name) + " " + rate_column_declaration(c);
    return sql + ")";
}

void relax_rate_cap() {
    const auto columns = columns_of("cents_per_km_rates");
    const Column* cap = find_column(columns, "cap_km");
    if (!cap || !cap->not_null) return;
    in_one_transaction([&] {
        execute(relaxed_rates_definition(columns));
        copy_rows("cents_per_km_rates", "cents_per_km_rates_new", columns);
        execute("DROP TABLE cents_per_km_rates");
        execute("ALTER TABLE cents_per_km_rates_new RENAME TO cents_per_km_rates");
    });
}

// --- Widening the entries' allowed sources --------------------------------------

// CHECK ( source IN ( ... ) ), any blanks, any letter case; group 1 is the list.
const std::regex& source_check_clause() {
    static const std::regex re(R"(CHECK\s*\(\s*"?source"?\s+IN\s*\(([^)]*)\)\s*\))", std::regex::icase);
    return re;
}

// The definition's opening words up to the table's name, quoted or not.
const std::regex& create_entries_head() {
    static const std::regex re(
        R"(^\s*CREATE\s+TABLE\s+(IF\s+NOT\s+EXISTS\s+)?("transactions"|transactions)(?=[\s(]))",
        std::regex::icase);
    return re;
}

std::set<std::string> quoted_values(const std::string& list) {
    std::set<std::string> values;
    static const std::regex quoted_value(R"('((?:[^']|'')*)')");
    static const std::regex doubled_quote("''");
    for (std::sregex_iterator it(list.begin(), list.end(), quoted_value), end; it != end; ++it)
        values.insert(std::regex_replace((*it)[1].str(), doubled_quote, "'"));
    return values;
}

bool allows_every_source(const std::set<std::string>& values) {
    for (const char* source : ENTRY_SOURCES)
        if (!values.count(source)) return false;
    return true;
}

std::string source_check(std::set<std::string> values) {
    for (const char* source : ENTRY_SOURCES) values.insert(source);
    std::string list;
    for (const auto& v : values) list += (list.empty() ? "'" : ", '") + v + "'";
    return "CHECK (source IN (" + list + "))";
}

// The widened definition of the entries table, named transactions_widened; empty when
// the stored definition already allows every source or has no source list at all.
std::string widened_definition(const std::string& definition) {
    std::smatch check;
    if (!std::regex_search(definition, check, source_check_clause())) return "";
    const auto values = quoted_values(check[1].str());
    if (allows_every_source(values)) return "";
    const std::string replaced = check.prefix().str() + source_check(values) + check.suffix().str();
    std::smatch head;
    if (!std::regex_search(replaced, head, create_entries_head()))
        throw std::runtime_error("the entries table's stored definition could not be read");
    return "CREATE TABLE transactions_widened" + head.suffix().str();
}

struct Totals {
    json count;
    json sum;
    bool operator==(const Totals&) const = default;
};

Totals entry_totals(const std::string& table) {
    json row = one("SELECT COUNT(*) AS n, COALESCE(SUM(amount_cents), 0) AS total FROM " + table);
    return {row["n"], row["total"]};
}

std::vector<std::string> entry_indexes_and_triggers() {
    std::vector<std::string> out;
    for (const auto& row : query("SELECT sql FROM sqlite_master WHERE tbl_name = 'transactions' "
                                 "AND type IN ('index', 'trigger') AND sql IS NOT NULL"))
        out.push_back(row["sql"].get<std::string>());
    return out;
}

void check_links_hold() {
    const auto problems = query("PRAGMA foreign_key_check").size();
    if (problems > 0)
        throw std::runtime_error("links between entries would break (" + std::to_string(problems) + ")");
}

// Foreign-key enforcement is off while the entries table is swapped, and back on
// whatever happens (the setting cannot change inside a transaction).
struct ForeignKeysOff {
    ForeignKeysOff() { execute("PRAGMA foreign_keys = OFF"); }
    ~ForeignKeysOff() {
        try {
            execute("PRAGMA foreign_keys = ON");
        } catch (...) {
        }
    }
    ForeignKeysOff(const ForeignKeysOff&) = delete;
    ForeignKeysOff& operator=(const ForeignKeysOff&) = delete;
};

void rebuild_entries(const std::string& definition, const std::vector<std::string>& dependents,
                     const Totals& before, const std::vector<Column>& columns) {
    execute(definition);
    copy_rows("transactions", "transactions_widened", columns);
    if (!(entry_totals("transactions_widened") == before))
        throw std::runtime_error("the copied entries did not match the originals");
    execute("DROP TABLE transactions");
    execute("ALTER TABLE transactions_widened RENAME TO transactions");
    for (const auto& sql : dependents) execute(sql);
    check_links_hold();
}

void widen_entry_sources() {
    const json stored =
        scalar("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'transactions'");
    if (!stored.is_string()) return;
    const std::string definition = widened_definition(stored.get<std::string>());
    if (definition.empty()) return;
    const auto dependents = entry_indexes_and_triggers();
    const Totals before = entry_totals("transactions");
    const auto columns = columns_of("transactions");
    commit();
    ForeignKeysOff foreign_keys_off;
    in_one_transaction([&] { rebuild_entries(definition, dependents, before, columns); });
}

// --- Added columns ---------------------------------------------------------------

void add_missing_columns() {
    for (const auto& added : ADDED_COLUMNS) {
        const auto columns = columns_of(added.table);
        if (columns.empty() || find_column(columns, added.column)) continue;
        execute("ALTER TABLE " + quoted(added.table) + " ADD COLUMN " + quoted(added.column) + " " +
                added.declaration);
    }
}

}  // namespace

void migrate() {
    commit();
    execute_script(SCHEMA_SQL);
    relax_rate_cap();
    widen_entry_sources();
    add_missing_columns();
    execute("CREATE INDEX IF NOT EXISTS ix_txn_split ON transactions(split_group) "
            "WHERE split_group IS NOT NULL");
    commit();
}

}  // namespace db
