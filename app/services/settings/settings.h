// Public header of services/settings/, included by the routers.
// The settings as the front end sees them: every stored key with its decoded value plus
// the computed "_" values (paths, address, which keys are present, current year, date
// order, suggested year start, demo), saving a set of keys (with the year-start shift in
// the same transaction), the first-use day and the audit log. Functions in namespace
// settings; each call uses its thread's connection.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "support/json.h"

namespace settings {

// Keys the front end may not change, besides every key beginning "update_".
inline constexpr const char* REFUSED_KEYS[] = {"report_url", "last_update_check", "version_last_seen",
                                               "last_report_sent_at"};
bool refused(std::string_view key);

// The computed values: _paths, _network, _credentials (true/false only, never a key),
// _current_fy, _date_format, _suggested_fy_start_month, _demo.
json computed();
// Every stored setting, key to decoded value, followed by the computed values. Records
// `first_run_on` (today) the first time it is called on books without it.
json read();

// A month as sent: a whole number (integer, integral number or text of digits); nothing
// for anything else.
std::optional<long long> whole_month(const json& value);

// Saves the keys of `body` in order, skipping "_" keys; a `fy_start_month` first re-files
// every dated row, all in one transaction. Throws BadValue (and changes nothing) for a
// refused key, a month that is not a number, or a refused shift. Commits. Returns `read()`
// plus `_year_shift` when the shift changed anything.
json save(const json& body);

// Refuse, with a sentence naming the setting, a key that is not a plain name of at most
// 64 characters, and a value that does not have the form its key takes (a text within its
// length and on one line, a percentage from 0 to 100, a three-letter currency, a flag, a
// date within the span the books take, ...); keys the program does not know take any
// value within a size. save() applies both to every key it stores.
void check_key(std::string_view key);
void check_value(std::string_view key, const json& value);

// Writes one setting inside the caller's transaction (not committed).
void stage(std::string_view key, const json& value);

// The newest `limit` audit records, newest first, as stored.
json audit_log(int64_t limit);

}  // namespace settings
