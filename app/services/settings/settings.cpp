// Reading and saving settings, the computed values and the audit log.
#include "services/settings/settings.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>

#include "config/config.h"
#include "db/db.h"
#include "fy.h"
#include "services/settings/regions.h"
#include "services/settings/year_shift.h"
#include "support/errors.h"
#include "support/text.h"

namespace settings {
namespace {

constexpr const char* NOT_A_MONTH = "That is not a month.";

json paths() {
    return {{"database", config::path_text(config::db_path())},
            {"docs_root", config::path_text(config::docs_root())},
            {"receipts_root", config::path_text(config::receipts_root())},
            {"registers_root", config::path_text(config::registers_root())},
            {"backup_dir", config::path_text(config::backup_dir())},
            {"local_inbox", config::path_text(config::local_inbox())},
            {"docs_available", config::docs_available()}};
}

json network() {
    const std::string host = config::host();
    return {{"host", host},
            {"port", config::port()},
            {"local_only", host == "127.0.0.1" || host == "localhost" || host == "::1"}};
}

// Whether each service's keys are present; only ever true or false.
json credentials() {
    const auto bl = config::bricklink();
    const auto pp = config::paypal();
    // Each service is reported as present only when every one of its keys is non-empty; the keys
    // themselves never leave this function.
    return {{"bricklink", !bl.consumer_key.empty() && !bl.consumer_secret.empty() && !bl.token.empty() &&
                              !bl.token_secret.empty()},
            {"brickowl", !config::brickowl_api_key().empty()},
            {"stripe", !config::stripe_accounts().empty()},
            {"paypal", !pp.client_id.empty() && !pp.secret.empty()},
            {"square", !config::square_access_token().empty()},
            {"anthropic", !config::anthropic_api_key().empty()}};
}

void note_first_run() {
    // Written only when absent, so the first recorded day never moves.
    if (db::setting("first_run_on").is_null()) db::set_setting("first_run_on", fy::today().iso());
}

void refuse_keys(const json& body) {
    // Runs over every key, "_" ones included, before any form check, so a refused key is reported
    // first.
    for (const auto& [key, value] : body.items())
        if (refused(key)) throw BadValue(key + " cannot be changed from here.");
}

// Every key that will be stored, in body order, with the form of its value.
void check_body(const json& body) {
    for (const auto& [key, value] : body.items()) {
        // Keys starting with "_" are skipped here and in store, so they are never checked or
        // saved.
        if (!key.empty() && key.front() == '_') continue;
        check_key(key);
        check_value(key, value);
    }
}

// Stores the body's keys in order (the month as the number the rows were filed by) and
// records which keys were sent. Not committed.
void store(const json& body, const std::optional<long long>& month) {
    for (const auto& [key, value] : body.items()) {
        if (!key.empty() && key.front() == '_') continue;
        // save sets month whenever the body holds fy_start_month, so *month always has a value
        // here.
        stage(key, key == "fy_start_month" ? json(*month) : value);
    }
    json keys = json::array();
    // The audit lists every key sent, "_" ones included, but not their values.
    for (const auto& [key, value] : body.items()) keys.push_back(key);
    db::audit("settings", std::nullopt, "update", keys);
}

}  // namespace

bool refused(std::string_view key) {
    // substr clips short keys, so a key shorter than 7 characters simply fails the test.
    if (key.substr(0, 7) == "update_") return true;
    for (const char* k : REFUSED_KEYS)
        if (key == k) return true;
    return false;
}

json computed() {
    const auto suggested = regions::suggested_fy_start_month();
    return {{"_paths", paths()},
            {"_network", network()},
            {"_credentials", credentials()},
            {"_current_fy", fy::current_fy()},
            {"_date_format", regions::region_date_order()},
            {"_suggested_fy_start_month", suggested ? json(*suggested) : json(nullptr)},
            {"_demo", config::demo()}};
}

json read() {
    note_first_run();
    json out = db::all_settings();
    const json extra = computed();
    // The computed values are written after the stored ones, so they replace any stored setting
    // that has the same "_" name.
    for (const auto& [key, value] : extra.items()) out[key] = value;
    return out;
}

std::optional<long long> whole_month(const json& value) {
    if (value.is_number_integer()) {
        // Unsigned values above 2^62 become 2^62, so a huge number stays a large positive month
        // instead of wrapping to a negative long long.
        if (value.is_number_unsigned() && value.get<uint64_t>() > uint64_t(1) << 62) return 1LL << 62;
        return value.get<long long>();
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // 3.0 gives 3, while 3.5, infinity, NaN and anything beyond 1e15 give nothing.
        if (!std::isfinite(d) || std::fabs(d) > 1e15 || d != std::trunc(d)) return std::nullopt;
        return static_cast<long long>(d);
    }
    if (!value.is_string()) return std::nullopt;
    // Blanks around the number and one leading "+" are allowed: " +7 " gives 7, while "7x" gives
    // nothing because from_chars stops before the end.
    std::string_view t = text::trim_view(value.get_ref<const std::string&>());
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    long long n = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return n;
}

json save(const json& body) {
    // A body that is not an object is a caller's mistake, so it raises invalid_argument rather
    // than a sentence for the person.
    if (!body.is_object()) throw std::invalid_argument("settings::save takes an object");
    refuse_keys(body);
    // Every check runs before the transaction, so a refused body leaves nothing written.
    check_body(body);
    std::optional<long long> month;
    if (body.contains("fy_start_month")) {
        month = whole_month(body["fy_start_month"]);
        if (!month) throw BadValue(NOT_A_MONTH);
    }
    json shift;
    try {
        // A new transaction is opened only when none is open, yet the commit below runs either
        // way, so a caller's open transaction is committed too.
        if (!db::in_transaction()) db::execute("BEGIN IMMEDIATE");
        if (month) shift = year_shift::apply(*month);
        store(body, month);
        // The cached start month is dropped on every path, including the rollback, so the next
        // read loads the stored month and never the one that was refused.
        fy::forget_start_month();
        db::commit();
    } catch (...) {
        db::rollback();
        fy::forget_start_month();
        throw;
    }
    fy::forget_start_month();
    json out = read();
    // _year_shift is added only when the shift says it is changing or moved at least one row.
    if (shift.is_object() && (shift["changing"].get<bool>() || shift["moved"].get<int64_t>() > 0))
        out["_year_shift"] = shift;
    return out;
}

void stage(std::string_view key, const json& value) {
    // An upsert that stores the value as compact JSON text; invalid UTF-8 is replaced instead of
    // throwing, the same way check_size measures it.
    db::execute(
        "INSERT INTO settings (key, value, updated_at) VALUES (?, ?, ?) "
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at",
        {std::string(key), value.dump(-1, ' ', false, json::error_handler_t::replace), db::now_iso()});
}

json audit_log(int64_t limit) {
    // The limit goes straight into the query, so a caller who wants a bound must pass one.
    return db::query("SELECT id, at, entity, entity_id, action, detail FROM audit_log ORDER BY id DESC LIMIT ?",
                     {limit});
}

}  // namespace settings
