// Undo records: row images kept around an action, and putting them back.
#include "db/undo.h"

#include <set>
#include <stdexcept>

#include "support/errors.h"
#include "support/text.h"

namespace undo {

namespace {

// The program's own spelling of a table name, or a failure for any other.
std::string known_table(std::string_view table) {
    for (const char* t : TABLES)
        if (table == t) return t;
    throw std::logic_error("undo does not keep rows of " + std::string(table));
}

json row_of(const std::string& table, int64_t id) {
    return db::one("SELECT * FROM " + table + " WHERE id = ?", {id});
}

// What the person is told: the entries put back, or (a supplier's rules only) that all is.
std::string sentence(int64_t entries) {
    if (entries > 0) return "Put back " + text::counted(entries, "entry", "entries") + ".";
    return "Put back everything as it was.";
}

// Values no two rows may share: a put-back row cannot take one another row holds since.
struct Unique {
    const char* table;
    const char* column;
    const char* compare;  // how the column is compared
};
constexpr Unique UNIQUE[] = {{"transactions", "dedupe_hash", " = ?"},
                             {"contacts", "name", " = ? COLLATE NOCASE"},
                             {"split_purchases", "split_group", " = ?"}};

// Refuses when a row outside the record now holds a value a put-back row needs.
void check_unique(const std::string& table, const json& rows) {
    std::set<int64_t> ours;
    for (const json& r : rows) ours.insert(r["id"].get<int64_t>());
    for (const Unique& u : UNIQUE) {
        if (table != u.table) continue;
        for (const json& r : rows) {
            const json& before = r["before"];
            if (!before.is_object() || !before.contains(u.column) || before[u.column].is_null()) continue;
            for (const json& holder : db::query(std::string("SELECT id FROM ") + u.table + " WHERE " + u.column +
                                                    u.compare,
                                                {before[u.column]}))
                if (!ours.count(holder["id"].get<int64_t>())) throw Conflict(CHANGED);
        }
    }
}

}  // namespace

Record::Record(std::string action) : action_(std::move(action)) {
    // A real write first, so that the rows read from here on are those the action changes.
    // Records already undone can never be used again, so their row images go at once.
    db::execute("DELETE FROM undo_log WHERE undone_at IS NOT NULL OR "
                "id <= (SELECT id FROM undo_log ORDER BY id DESC LIMIT 1 OFFSET ?)",
                {KEEP - 1});
    for (const char* table : TABLES)
        highest_[table] = db::scalar(std::string("SELECT MAX(id) FROM ") + table, {}, 0).get<int64_t>();
}

void Record::keep(std::string_view table, const std::vector<int64_t>& ids) {
    const std::string name = known_table(table);
    auto& kept = before_[name];
    for (int64_t id : ids)
        if (!kept.count(id)) kept[id] = row_of(name, id);
}

void Record::keep_where(std::string_view table, std::string_view where, const db::Params& params) {
    const std::string name = known_table(table);
    auto& kept = before_[name];
    for (const json& row : db::query("SELECT * FROM " + name + " WHERE " + std::string(where), params)) {
        const int64_t id = row["id"].get<int64_t>();
        if (!kept.count(id)) kept[id] = row;
    }
}

json Record::save(std::string_view label) {
    json tables = json::object();
    int64_t changed = 0;
    for (const char* table : TABLES) {
        const std::string name = table;
        json rows = json::array();
        if (auto kept = before_.find(name); kept != before_.end())
            for (const auto& [id, before] : kept->second) {
                json after = row_of(name, id);
                if (after == before) continue;
                rows.push_back({{"id", id}, {"before", before}, {"after", std::move(after)}});
            }
        for (json& made : db::query("SELECT * FROM " + name + " WHERE id > ? ORDER BY id", {highest_[name]})) {
            const int64_t id = made["id"].get<int64_t>();
            if (before_[name].count(id)) continue;
            rows.push_back({{"id", id}, {"before", nullptr}, {"after", std::move(made)}});
        }
        if (rows.empty()) continue;
        changed += static_cast<int64_t>(rows.size());
        tables[name] = std::move(rows);
    }
    if (changed == 0) return nullptr;
    return db::insert("undo_log", {{"at", db::now_iso()},
                                   {"action", action_},
                                   {"label", std::string(label)},
                                   {"detail", tables.dump()}});
}

json undo(int64_t id) {
    try {
        // Marking it used first takes the write lock, so two undos of one record cannot both run.
        if (db::execute("UPDATE undo_log SET undone_at = ? WHERE id = ? AND undone_at IS NULL", {db::now_iso(), id}) == 0)
            throw NotFound(GONE);
        const json record = db::one("SELECT action, detail FROM undo_log WHERE id = ?", {id});
        const json tables = json::parse(record["detail"].get<std::string>());
        for (const auto& [table, rows] : tables.items()) {
            const std::string name = known_table(table);
            for (const json& r : rows)
                if (row_of(name, r["id"].get<int64_t>()) != r["after"]) throw Conflict(CHANGED);
        }
        for (const auto& [table, rows] : tables.items()) check_unique(table, rows);
        int64_t restored = 0, removed = 0, entries = 0;
        for (const auto& [table, rows] : tables.items()) {
            const std::string name = known_table(table);
            for (const json& r : rows) db::execute("DELETE FROM " + name + " WHERE id = ?", {r["id"]});
            for (const json& r : rows) {
                if (r["before"].is_null()) {
                    ++removed;
                    continue;
                }
                db::insert(name, r["before"]);
                ++restored;
                if (name == "transactions") ++entries;
            }
        }
        const std::string action = record["action"].get<std::string>();
        db::audit("undo", id, action, {{"undo_id", id}, {"restored", restored}, {"removed", removed}});
        db::commit();
        return {{"undone", action}, {"restored", restored}, {"message", sentence(entries)}};
    } catch (...) {
        db::undo_unfinished_work();
        throw;
    }
}

}  // namespace undo
