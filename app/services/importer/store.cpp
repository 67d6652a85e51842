// What the importer keeps between runs: named profiles and remembered layouts (both in
// the settings), and import batches with their undo.
#include <algorithm>

#include "db/db.h"
#include "services/importer/internal.h"
#include "support/text.h"

namespace importer {
namespace {

// Cap on how many remembered layouts survive each save; remember_layout prunes to it through
// newest_layouts.
constexpr size_t LAYOUTS_KEPT = 50;

// A missing setting comes back as an empty object, and so does a stored value that is not an
// object, so callers can index and erase without type checks.
json object_setting(const char* key) {
    json value = db::setting(key, json::object());
    return value.is_object() ? value : json::object();
}

// A missing or non-string entry counts as "" so callers can treat it as blank; a string is trimmed
// before it is returned.
std::string column_in(const json& mapping, const char* field) {
    auto it = mapping.find(field);
    if (it == mapping.end() || !it->is_string()) return "";
    return detail::trimmed(it->get_ref<const std::string&>());
}

// The mapping's fields that name a column, in field order.
json filled_mapping(const json& mapping) {
    // Only keys listed in FIELDS are copied, so unknown keys and fields whose column is blank
    // after trimming are dropped.
    json out = json::object();
    if (!mapping.is_object()) return out;
    for (const char* field : FIELDS)
        if (auto column = column_in(mapping, field); !column.empty()) out[field] = column;
    return out;
}

// A layout without a string used_at gets "", which sorts after every timestamp in newest_layouts
// and so is dropped first.
std::string used_at(const json& layout) {
    return layout.is_object() && layout.contains("used_at") && layout["used_at"].is_string()
               ? layout["used_at"].get<std::string>()
               : "";
}

// Keeps the LAYOUTS_KEPT layouts used most recently, in their stored order.
json newest_layouts(const json& layouts) {
    // Up to the cap, the layouts are returned untouched.
    if (layouts.size() <= LAYOUTS_KEPT) return layouts;
    std::vector<std::pair<std::string, std::string>> by_time;  // used_at, key
    for (const auto& [key, layout] : layouts.items()) by_time.emplace_back(used_at(layout), key);
    // Descending comparison of the used_at text puts the newest first; the stable sort keeps ties
    // in the order items() visited them.
    std::stable_sort(by_time.begin(), by_time.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    by_time.resize(LAYOUTS_KEPT);
    json kept = json::object();
    // Walking the original object rather than by_time keeps the survivors in their stored order;
    // the any_of scan is linear but bounded by LAYOUTS_KEPT.
    for (const auto& [key, layout] : layouts.items())
        if (std::any_of(by_time.begin(), by_time.end(), [&](const auto& t) { return t.second == key; }))
            kept[key] = layout;
    return kept;
}

}  // namespace

// Named CSV profiles as one settings object keyed by profile name.
json profiles() { return object_setting("csv_profiles"); }

// A profile with the same name is replaced whole; the mapping is stored as given, not filtered
// like a layout's, and a missing account is stored as null.
void save_profile(const std::string& name, const json& mapping, const std::string& delimiter,
                  std::optional<int64_t> account_id, bool invert) {
    json all = profiles();
    all[name] = {{"mapping", mapping},
                 {"delimiter", delimiter},
                 {"account_id", account_id ? json(*account_id) : json(nullptr)},
                 {"invert", invert}};
    db::set_setting("csv_profiles", all);
}

// The setting is written only when a profile was actually erased; the remaining profiles are
// returned either way.
json delete_profile(const std::string& name) {
    json all = profiles();
    if (all.erase(name)) db::set_setting("csv_profiles", all);
    return all;
}

// Headings are trimmed, lower-cased, blanks skipped and sorted, so column order and case do not
// matter: " Date ", "Amount", "" gives "amount|date". Repeated headings stay repeated, and
// all-blank headings give "".
std::string layout_key(const Row& headings) {
    std::vector<std::string> names;
    for (const auto& heading : headings)
        if (auto name = text::lower(detail::trimmed(heading)); !name.empty()) names.push_back(std::move(name));
    std::sort(names.begin(), names.end());
    std::string key;
    for (const auto& name : names) key += (key.empty() ? "" : "|") + name;
    return key;
}

// Returns null when the key is unknown, the entry is not an object, or none of its stored columns
// is among the current headings (column_of below zero).
json remembered_layout(const Row& headings) {
    const json layouts = object_setting("csv_layouts");
    auto it = layouts.find(layout_key(headings));
    if (it == layouts.end() || !it->is_object()) return nullptr;
    const json stored = filled_mapping(it->value("mapping", json::object()));
    json present = json::object();
    for (const auto& [field, column] : stored.items())
        if (column_of(headings, column.get<std::string>()) >= 0) present[field] = column;
    if (present.empty()) return nullptr;
    // The copy keeps the stored date_order, filename and used_at; only its mapping is narrowed to
    // the columns present.
    json offered = *it;
    offered["mapping"] = present;
    return offered;
}

// Nothing is saved when the headings give an empty key. The date order is upper-cased and kept
// only as "DMY" or "MDY": "dmy" is stored as "DMY", "ymd" as null.
void remember_layout(const Row& headings, const json& mapping, const std::optional<std::string>& date_order,
                     const std::string& filename) {
    const std::string key = layout_key(headings);
    if (key.empty()) return;
    const std::string order = text::upper(date_order.value_or(""));
    json layouts = object_setting("csv_layouts");
    layouts[key] = {{"mapping", filled_mapping(mapping)},
                    {"date_order", order == "DMY" || order == "MDY" ? json(order) : json(nullptr)},
                    {"filename", filename},
                    {"used_at", db::now_iso()}};
    // Pruning happens on every save, so the newly stamped layout, being newest, always survives.
    db::set_setting("csv_layouts", newest_layouts(layouts));
}

// A negative limit is raised to 0, giving no rows; batches come newest id first.
json batches(int64_t limit) {
    return db::query("SELECT * FROM import_batches ORDER BY id DESC LIMIT ?", {std::max<int64_t>(limit, 0)});
}

// Only batches with no finished_at and no transaction pointing at them are deleted; returns
// db::execute's result.
int64_t remove_unfinished_batches() {
    return db::execute(
        "DELETE FROM import_batches WHERE finished_at IS NULL "
        "AND NOT EXISTS (SELECT 1 FROM transactions t WHERE t.batch_id = import_batches.id)");
}

json undo_batch(int64_t batch_id) {
    // Each statement below binds batch_id once, into this subquery.
    const char* in_batch = "(SELECT id FROM transactions WHERE batch_id = ?)";
    // The links are cleared before the transactions are deleted because the subquery needs those
    // rows to exist; afterwards nothing would match and links to deleted ids would remain.
    db::execute(std::string("UPDATE receipts SET txn_id = NULL WHERE txn_id IN ") + in_batch, {batch_id});
    db::execute(std::string("UPDATE sales_orders SET txn_id = NULL WHERE txn_id IN ") + in_batch, {batch_id});
    db::execute(std::string("UPDATE receipt_index SET matched_txn_id = NULL, match_status = 'unmatched' "
                            "WHERE matched_txn_id IN ") + in_batch,
                {batch_id});
    // This count is what the audit entry and the result report.
    const int64_t removed = db::execute("DELETE FROM transactions WHERE batch_id = ?", {batch_id});
    db::execute("DELETE FROM import_batches WHERE id = ?", {batch_id});
    db::audit("import_batch", batch_id, "undo", {{"transactions_removed", removed}});
    // The commit comes after the audit entry.
    db::commit();
    return {{"batch_id", batch_id}, {"transactions_removed", removed}};
}

}  // namespace importer
