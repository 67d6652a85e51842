// Public header of services/reports/, included by the routers and the other reports.
// Stock counts (one closing figure per business year) and the stocktake worksheet behind
// them: lines with a count, a unit and a cost each in mills (thousandths), carried forward
// from last year with counts zeroed, and applied as the year's count. Also the rounding of
// mills to cents. Functions in namespace stocktake; writers commit their own work on the
// calling thread's connection; safe from any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "support/json.h"

namespace stocktake {

// The units the worksheet offers, and its suggested lines (description, unit), in order.
inline constexpr const char* UNITS[] = {"sets", "kg", "minifigs", "tubs", "boxes",
                                        "bags", "items", "lots", "parts"};
struct Suggestion {
    const char* description;
    const char* unit;
};
inline constexpr Suggestion SUGGESTED[] = {{"Sealed sets", "sets"},
                                           {"Used sets, complete", "sets"},
                                           {"Loose brick, sorted", "kg"},
                                           {"Loose brick, unsorted", "kg"},
                                           {"Minifigures", "minifigs"},
                                           {"Parts listed for sale", "lots"},
                                           {"Stock bought but not yet sorted", "tubs"}};

// Mills and cents. Halves go to the even cent: 55 mills is 6 cents, 65 is 6, 54 is 5.
int64_t cents_from_mills(int64_t mills);
// A cost each typed in currency units (a JSON number, or null for 0) as mills: its
// shortest decimal text times 1000, half away from zero (0.054 gives 54, 0.0125 gives 13).
int64_t mills_from_dollars(const json& value);
// quantity x mills / 10 to the nearest cent, halves to the even cent, on the exact
// decimal of the quantity (1.5 x 65 mills is 9.75, so 10); a missing quantity counts as 0.
int64_t line_total_cents(std::optional<double> quantity, int64_t mills);

// Every stock count, newest year first.
json list_counts();
// Inserts or updates the year's stock count. `as_at` is read as a date; absent or blank,
// the year's last day. Refuses an unreadable date and a label that is not a year.
json put_count(const std::string& fy, int64_t value_cents, const std::optional<std::string>& as_at,
               const std::string& method = "cost", const std::optional<std::string>& notes = std::nullopt);

// The worksheet of a year: fy, lines (each with unit_cost_mills filled in and total_cents),
// total_cents, saved_cents, matches, difference_cents, as_at, units, three_decimals, suggested.
json worksheet(const std::string& fy);

struct NewLine {
    std::string fy;
    std::string description;
    std::optional<double> quantity;  // absent: 0
    std::optional<std::string> unit;
    int64_t unit_cost_cents = 0;
    std::optional<int64_t> unit_cost_mills;  // when given, the cents are derived from it
    std::optional<std::string> basis;
    std::optional<std::string> notes;
};
// Adds a line at the end of its year's worksheet; returns it as the worksheet shows it.
json add_line(const NewLine& line);
// Changes the line's sort, unit, basis, notes, quantity, description, unit_cost_cents and
// unit_cost_mills present in `patch` (anything else is ignored). Mills in the patch set the
// cents; cents without mills set the mills to match, so the two never disagree.
// Returns the line as the worksheet shows it.
json update_line(int64_t id, const json& patch);
// Deletes the line when it is there; true either way.
bool delete_line(int64_t id);
// Copies the lines of `from_fy` (default: the year before) into `fy` with counts zeroed
// and notes cleared; returns how many. Refuses when `fy` already has lines and there is
// something to copy.
int64_t carry_forward(const std::string& fy, const std::optional<std::string>& from_fy = std::nullopt);
// Saves the worksheet's total as the year's stock count, dated the year's last day (or
// today, when earlier). Returns fy, value_cents and lines. Refuses an empty worksheet.
json apply_total(const std::string& fy);

}  // namespace stocktake
