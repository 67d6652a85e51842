// Stock counts and the stocktake worksheet: the rounding of mills, the lines of a year, carrying
// them forward and applying their total as the year's closing stock.
#include "services/reports/stocktake.h"

#include <algorithm>
#include <limits>

#include "db/db.h"
#include "fy.h"
#include "money.h"
#include "support/blanks.h"
#include "support/errors.h"

namespace stocktake {
namespace {

// line_row and lines_of both read this list, so shaped always sees the same fields whether it is
// given one line or a whole year.
constexpr const char* LINE_COLUMNS =
    "id, fy, sort, description, quantity, unit, unit_cost_mills, unit_cost_cents, basis, notes, updated_at";
// The fields a change may touch.
constexpr const char* CHANGEABLE[] = {"sort",     "unit",        "basis",           "notes",
                                      "quantity", "description", "unit_cost_cents", "unit_cost_mills"};

// These are thrown as BadValue. The longer description message is used when a line is added, the
// shorter one when a patch blanks a description.
constexpr const char* NO_DESCRIPTION_ADDED = "Say what this line is - 'loose brick', 'sealed sets'.";
constexpr const char* NO_DESCRIPTION = "Say what this line is.";
constexpr const char* NEGATIVE_COUNT = "A count cannot be negative.";
constexpr const char* NEGATIVE_COST = "A cost cannot be negative.";
constexpr const char* NO_LINE = "That line is no longer there.";
constexpr const char* HAS_WORKSHEET =
    "This year already has a worksheet. Clear it first if you want to start again from last year's.";
constexpr const char* EMPTY_WORKSHEET = "There is nothing on the worksheet yet.";

__int128 abs128(__int128 v) { return v < 0 ? -v : v; }

// 10 to the power n by repeated multiplication, where n of zero or less gives 1. Up to 10^38 fits
// in __int128.
__int128 pow10(int n) {
    __int128 p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

// numerator / denominator (above 0) to the nearest whole number, an exact half to the even one.
__int128 round_half_even(__int128 numerator, __int128 denominator) {
    // q truncates toward zero, and twice the remainder's size is compared with the divisor to find
    // which side of the half the value lies on. Example: -55 / 10 gives q = -5, twice_rest = 10,
    // which equals the divisor, and q is odd, so q becomes -6. For 65 / 10, q = 6 is even and
    // stays 6.
    __int128 q = numerator / denominator;
    const __int128 twice_rest = 2 * abs128(numerator % denominator);
    if (twice_rest > denominator || (twice_rest == denominator && q % 2 != 0)) q += numerator < 0 ? -1 : 1;
    return q;
}

// Clamps to plus or minus INT64_MAX. The lower bound is -top rather than the type's minimum, so
// any result can be negated, as line_total_cents does.
int64_t saturate(__int128 v) {
    constexpr int64_t top = std::numeric_limits<int64_t>::max();
    return v > top ? top : v < -top ? -top : static_cast<int64_t>(v);
}

// Integers are returned as they are and other numbers are cast, dropping any fraction toward zero.
// Strings, null and booleans give nullopt, which the callers treat as absent.
std::optional<int64_t> int_of(const json& v) {
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_number()) return static_cast<int64_t>(v.get<double>());
    return std::nullopt;
}

// Any JSON number as a double. Null or text gives nullopt, so a line whose quantity is not a
// number totals 0.
std::optional<double> number_of(const json& v) {
    if (v.is_number()) return v.get<double>();
    return std::nullopt;
}

// Trimmed text; empty and missing become null.
json trimmed_or_null(const std::optional<std::string>& text) {
    if (!text) return nullptr;
    const std::string t(blanks::trim_blanks(*text));
    return t.empty() ? json(nullptr) : json(t);
}

// Cost each of a stored line in mills: the mills when present, else ten per cent.
int64_t mills_of(const json& row) {
    // Stored mills win. Otherwise the cents are multiplied by ten (125 cents gives 1250 mills) and
    // saturated. With neither column holding a number, the result is 0.
    if (auto mills = int_of(row["unit_cost_mills"])) return *mills;
    return saturate(static_cast<__int128>(int_of(row["unit_cost_cents"]).value_or(0)) * 10);
}

// A stored line as the worksheet shows it: mills filled in and its total added.
json shaped(json row) {
    const int64_t mills = mills_of(row);
    row["unit_cost_mills"] = mills;
    row["total_cents"] = line_total_cents(number_of(row["quantity"]), mills);
    return row;
}

// Gives null when no line has that id, which update_line checks before changing anything.
json line_row(int64_t id) {
    return db::one(std::string("SELECT ") + LINE_COLUMNS + " FROM stock_lines WHERE id = ?", {id});
}

// Ties in sort fall back to id, so lines keep the order in which they were inserted. carry_forward
// copies sort, so copied lines keep this order too.
json lines_of(const std::string& fy) {
    return db::query(std::string("SELECT ") + LINE_COLUMNS + " FROM stock_lines WHERE fy = ? ORDER BY sort, id",
                     {fy});
}

// Accepts a boolean, a non-zero number, or the strings "true" or "1". A missing setting reads as
// false, and any other value also reads as false.
bool flag_setting(const char* key) {
    const json v = db::setting(key, false);
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0;
    return v.is_string() && (v.get<std::string>() == "true" || v.get<std::string>() == "1");
}

// Only values that are present are checked, so absent or non-numeric fields pass. A negative count
// is reported before a negative cost.
void refuse_negative(std::optional<double> quantity, std::optional<int64_t> cents, std::optional<int64_t> mills) {
    if (quantity && *quantity < 0) throw BadValue(NEGATIVE_COUNT);
    if ((cents && *cents < 0) || (mills && *mills < 0)) throw BadValue(NEGATIVE_COST);
}

json count_row(const std::string& fy) { return db::one("SELECT * FROM stock_counts WHERE fy = ?", {fy}); }

// Inserts or updates the one stock count of a year; returns its row.
json save_count(const std::string& fy, int64_t value_cents, const std::string& as_at, const std::string& method,
                const json& notes, const char* action) {
    // An upsert keyed on fy, so each year has at most one count. The row is then read back to get
    // its id, because an update keeps the existing id. The audit and the row are committed
    // together.
    db::execute(
        "INSERT INTO stock_counts (fy, as_at, value_cents, method, notes, updated_at) VALUES (?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(fy) DO UPDATE SET as_at = excluded.as_at, value_cents = excluded.value_cents, "
        "method = excluded.method, notes = excluded.notes, updated_at = excluded.updated_at",
        {fy, as_at, value_cents, method, notes, db::now_iso()});
    json row = count_row(fy);
    db::audit("stock_count", row["id"].get<int64_t>(), action, {{"fy", fy}, {"value_cents", value_cents}});
    db::commit();
    return row;
}

}  // namespace

// Example: -55 mills is -6 cents, as the traced division shows, and 1255 mills is 126.
int64_t cents_from_mills(int64_t mills) { return static_cast<int64_t>(round_half_even(mills, 10)); }

// Integers take the exact path, times 1000 and saturated. A non-number, including null, is 0, and
// so is a decimal with more than 30 places. Units above 10^33 are capped, which keeps units × 1000
// within __int128. Example: 2.5 is 25 units at scale 1, and 25000 / 10 gives 2500 mills.
int64_t mills_from_dollars(const json& value) {
    if (value.is_number_integer()) return saturate(static_cast<__int128>(value.get<int64_t>()) * 1000);
    if (!value.is_number()) return 0;
    const money::Decimal d = money::exact_decimal(value.get<double>());
    if (d.scale > 30) return 0;
    if (abs128(d.units) > pow10(33)) return saturate(d.units < 0 ? -pow10(33) : pow10(33));
    return saturate(money::round_div(d.units * 1000, pow10(d.scale)));
}

int64_t line_total_cents(std::optional<double> quantity, int64_t mills) {
    // A missing quantity, zero mills and a quantity whose exact decimal is zero each give 0 before
    // any arithmetic is done.
    if (!quantity || mills == 0) return 0;
    const money::Decimal q = money::exact_decimal(*quantity);
    if (q.units == 0) return 0;
    // Beyond any real count: held at the limit rather than overflowing.
    const __int128 limit = static_cast<__int128>(1) << 120;
    if (abs128(q.units) > limit / abs128(mills)) return (q.units < 0) != (mills < 0) ? -saturate(limit) : saturate(limit);
    // The divisor is 10^scale for the quantity's decimals times 10 for mills to cents. Example:
    // 2.25 × 1333 is 299925 / 1000, and the remainder 925 is over the half, so 300 cents. The
    // guard above keeps the product at or below 2^120.
    return saturate(round_half_even(q.units * mills, pow10(q.scale) * 10));
}

json list_counts() { return db::query("SELECT * FROM stock_counts ORDER BY fy DESC"); }

json put_count(const std::string& fy, int64_t value_cents, const std::optional<std::string>& as_at,
               const std::string& method, const std::optional<std::string>& notes) {
    // fy_bounds refuses a bad label before anything is written. The date defaults to the year's
    // last day.
    std::string day = fy::fy_bounds(fy).second.iso();
    if (as_at && !blanks::trim_blanks(*as_at).empty()) {
        const auto read = fy::parse_date(*as_at);
        // The message quotes the date as typed, not trimmed.
        if (!read) throw BadValue("That stocktake date could not be read: '" + *as_at + "'.");
        day = read->iso();
    }
    // A blank method is saved as "cost". Notes are trimmed and saved as null when blank.
    const std::string how = blanks::trim_blanks(method).empty() ? "cost" : std::string(blanks::trim_blanks(method));
    return save_count(fy, value_cents, day, how, trimmed_or_null(notes), "saved");
}

json worksheet(const std::string& fy) {
    const fy::Date last = fy::fy_bounds(fy).second;
    json lines = json::array();
    // Each line total is already saturated. The sum is kept in __int128 and clamped once at the
    // end.
    __int128 total = 0;
    for (auto& row : lines_of(fy)) {
        json line = shaped(std::move(row));
        total += line["total_cents"].get<int64_t>();
        lines.push_back(std::move(line));
    }
    const int64_t total_cents = money::clamp_total(total);
    const json count = count_row(fy);
    // A saved figure exists only when the year has a count and its value_cents is a number.
    // Without one, matches is false and difference_cents is null.
    const std::optional<int64_t> saved = count.is_null() ? std::nullopt : int_of(count["value_cents"]);
    json units = json::array();
    for (const char* u : UNITS) units.push_back(u);
    json suggested = json::array();
    for (const auto& s : SUGGESTED) suggested.push_back({{"description", s.description}, {"unit", s.unit}});
    return {{"fy", fy},
            {"lines", lines},
            {"total_cents", total_cents},
            {"saved_cents", saved ? json(*saved) : json(nullptr)},
            {"matches", saved && *saved == total_cents},
            {"difference_cents",
             saved ? json(money::clamp_total(static_cast<__int128>(total_cents) - *saved)) : json(nullptr)},
            {"as_at", !count.is_null() && count["as_at"].is_string() ? count["as_at"] : json(last.iso())},
            {"units", units},
            {"three_decimals", flag_setting("stocktake_three_decimals")},
            {"suggested", suggested}};
}

json add_line(const NewLine& line) {
    fy::fy_bounds(line.fy);  // refuses a label that is not a year
    const std::string description(blanks::trim_blanks(line.description));
    if (description.empty()) throw BadValue(NO_DESCRIPTION_ADDED);
    refuse_negative(line.quantity, line.unit_cost_cents, line.unit_cost_mills);
    // With mills given, the cents are derived by rounding half to even. Otherwise the cents are
    // stored as given and mills as null, and shaped later fills in mills as cents × 10.
    const int64_t cents = line.unit_cost_mills ? cents_from_mills(*line.unit_cost_mills) : line.unit_cost_cents;
    // A year's first line gets sort 10, and each later line gets 10 more than the largest sort
    // already there.
    const int64_t sort =
        db::scalar("SELECT COALESCE(MAX(sort), 0) FROM stock_lines WHERE fy = ?", {line.fy}, 0).get<int64_t>() + 10;
    const int64_t id = db::insert("stock_lines", {{"fy", line.fy},
                                                  {"sort", sort},
                                                  {"description", description},
                                                  {"quantity", line.quantity.value_or(0.0)},
                                                  {"unit", trimmed_or_null(line.unit)},
                                                  {"unit_cost_mills", line.unit_cost_mills ? json(*line.unit_cost_mills) : json(nullptr)},
                                                  {"unit_cost_cents", cents},
                                                  {"basis", trimmed_or_null(line.basis)},
                                                  {"notes", trimmed_or_null(line.notes)},
                                                  {"updated_at", db::now_iso()}});
    db::commit();
    return shaped(line_row(id));
}

json update_line(int64_t id, const json& patch) {
    // A missing line is refused before the patch is read.
    if (line_row(id).is_null()) throw BadValue(NO_LINE);
    json fields = json::object();
    for (const char* key : CHANGEABLE)
        if (patch.contains(key)) fields[key] = patch[key];
    if (fields.contains("description")) {
        const json& d = fields["description"];
        // A description that is not text counts as empty and is refused.
        const std::string text = d.is_string() ? std::string(blanks::trim_blanks(d.get<std::string>())) : "";
        if (text.empty()) throw BadValue(NO_DESCRIPTION);
        fields["description"] = text;
    }
    const auto quantity = fields.contains("quantity") ? number_of(fields["quantity"]) : std::nullopt;
    const auto cents = fields.contains("unit_cost_cents") ? int_of(fields["unit_cost_cents"]) : std::nullopt;
    const auto mills = fields.contains("unit_cost_mills") ? int_of(fields["unit_cost_mills"]) : std::nullopt;
    refuse_negative(quantity, cents, mills);
    // When a patch has both mills and cents, mills win and overwrite the cents. Example: 1255
    // mills sets 126 cents, and 40 cents alone sets 400 mills.
    if (mills) fields["unit_cost_cents"] = cents_from_mills(*mills);
    else if (cents) fields["unit_cost_mills"] = saturate(static_cast<__int128>(*cents) * 10);
    fields["updated_at"] = db::now_iso();
    db::update("stock_lines", id, fields);
    db::commit();
    return shaped(line_row(id));
}

bool delete_line(int64_t id) {
    // Deleting an id that does not exist affects no row and still returns true.
    db::execute("DELETE FROM stock_lines WHERE id = ?", {id});
    db::commit();
    return true;
}

int64_t carry_forward(const std::string& fy, const std::optional<std::string>& from_fy) {
    fy::fy_bounds(fy);  // refuses a label that is not a year
    // An empty from_fy counts as absent, and the year before fy is used instead.
    const std::string source = from_fy && !from_fy->empty() ? *from_fy : fy::prior_fy(fy);
    const json lines = lines_of(source);
    // An empty source returns 0 before the target is checked, so a worksheet already on the target
    // is refused only when there is something to copy.
    if (lines.empty()) return 0;
    if (db::scalar("SELECT COUNT(*) FROM stock_lines WHERE fy = ?", {fy}, 0).get<int64_t>() > 0)
        throw BadValue(HAS_WORKSHEET);
    const std::string now = db::now_iso();
    // Sort, description, unit, both cost columns and basis are copied. Quantity becomes 0, notes
    // become null, and every line gets the same updated_at.
    for (const auto& l : lines)
        db::insert("stock_lines", {{"fy", fy},
                                   {"sort", l["sort"]},
                                   {"description", l["description"]},
                                   {"quantity", 0.0},
                                   {"unit", l["unit"]},
                                   {"unit_cost_cents", l["unit_cost_cents"]},
                                   {"unit_cost_mills", l["unit_cost_mills"]},
                                   {"basis", l["basis"]},
                                   {"notes", nullptr},
                                   {"updated_at", now}});
    const auto copied = static_cast<int64_t>(lines.size());
    // The audit has no single row id, so it records the year, the source and the number of lines
    // copied. All inserts are committed once, after the audit.
    db::audit("stock_lines", std::nullopt, "carried_forward", {{"fy", fy}, {"from_fy", source}, {"lines", copied}});
    db::commit();
    return copied;
}

json apply_total(const std::string& fy) {
    const fy::Date last = fy::fy_bounds(fy).second;
    // Builds the full worksheet so that the saved total is the same figure the worksheet shows.
    const json sheet = worksheet(fy);
    const auto lines = static_cast<int64_t>(sheet["lines"].size());
    if (lines == 0) throw BadValue(EMPTY_WORKSHEET);
    const int64_t total = sheet["total_cents"].get<int64_t>();
    // A year still under way is dated today, and a year already past is dated its last day.
    const std::string day = std::min(last, fy::today()).iso();
    save_count(fy, total, day, "cost", "From the stocktake worksheet: " + std::to_string(lines) + " lines.", "applied");
    return {{"fy", fy}, {"value_cents", total}, {"lines", lines}};
}

}  // namespace stocktake
