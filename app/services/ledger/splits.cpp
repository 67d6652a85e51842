// Split purchases: reading a group, checking the lines the editor sends, sharing out the
// tax, and writing the lines in place of the group's entries.
#include "services/ledger/splits.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/db.h"
#include "db/undo.h"
#include "fy.h"
#include "services/ledger/ledger.h"
#include "support/errors.h"
#include "support/text.h"

namespace splits {

namespace {

// The same sentence is used by check_group for a group with no rows and by describe for a
// NotFound.
const char* const GONE = "That entry no longer exists.";

// One line that passed every check, ready to be written.
struct Line {
    // Filled from line_category's query, so only these columns are present.
    json category;  // id, name, kind, is_contra, gst_treatment, default_business_use_pct
    int64_t amount = 0;                     // positive cents
    std::optional<int64_t> tax;             // positive cents, when given
    std::optional<std::string> description; // trimmed and cut; absent when blank
    double business_use = 100;
};

// Lines are numbered from 1 in the order they were sent.
std::string line_no(size_t n) { return "Line " + std::to_string(n); }

// Floats, text and null all give the fallback.
int64_t int_or(const json& v, int64_t fallback) { return v.is_number_integer() ? v.get<int64_t>() : fallback; }

// A JSON integer, or a float holding a whole number; anything else gives nullopt.
// Integers beyond int64 are held at its limit (they can never add up to a purchase).
std::optional<int64_t> whole_number(const json& v) {
    // Unsigned values above the int64 limit are held at that limit. A float counts only when it is
    // finite, whole and smaller in size than 9e15, so 3.0 gives 3 while 2.5 gives nullopt.
    if (v.is_number_unsigned()) {
        const auto u = v.get<uint64_t>();
        return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                              : static_cast<int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15) return static_cast<int64_t>(d);
    }
    return std::nullopt;
}

// Cents as currency units with thousands separators and two decimals: 1,234.50.
std::string units(__int128 cents) {
    if (cents < 0) cents = -cents;
    std::string digits;
    for (__int128 whole = cents / 100; whole > 0 || digits.empty(); whole /= 10)
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(whole % 10)));
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit that has a multiple of three digits still to come.
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    const int fraction = static_cast<int>(cents % 100);
    return grouped + (fraction < 10 ? ".0" : ".") + std::to_string(fraction);
}

// A category with no text treatment is treated as "standard".
std::string treatment_of(const Line& l) {
    const json& t = l.category["gst_treatment"];
    return t.is_string() ? t.get<std::string>() : "standard";
}

// Step 2: only plain spending that is still live can be split.
void check_group(const json& group) {
    if (group.empty()) throw BadValue(GONE);
    for (const json& row : group)
        if (int_or(row["amount_cents"], 0) >= 0) throw BadValue("Only money going out can be split across categories.");
    for (const json& row : group)
        if (!row["order_id"].is_null())
            throw BadValue("Marketplace orders already arrive split into goods, postage and fees.");
    for (const json& row : group)
        if (row["status"] == "void") throw BadValue("A voided entry cannot be split.");
}

// A missing or non-whole amount is refused as absent. Zero or a negative amount gets its own
// sentence.
int64_t line_amount(const json& v, size_t n) {
    const auto amount = whole_number(v);
    if (!amount) throw BadValue(line_no(n) + " needs an amount.");
    if (*amount <= 0) throw BadValue(line_no(n) + " needs an amount above zero. Remove the line if it is not needed.");
    return *amount;
}

// A missing, non-whole or unknown id all give the same request to choose a category. The kind must
// be one of the spending kinds, and a contra category is refused even when its kind is one of
// them.
json line_category(const json& v, size_t n) {
    const auto id = whole_number(v);
    const json row = id ? db::one("SELECT id, name, kind, is_contra, gst_treatment, default_business_use_pct "
                                  "FROM categories WHERE id = ?",
                                  {*id})
                        : json();
    if (row.is_null()) throw BadValue("Choose a category for line " + std::to_string(n) + ".");
    const std::string kind = row["kind"].is_string() ? row["kind"].get<std::string>() : "";
    const bool spending = std::find(std::begin(ledger::OUTFLOW_KINDS), std::end(ledger::OUTFLOW_KINDS), kind) !=
                          std::end(ledger::OUTFLOW_KINDS);
    if (!spending || int_or(row["is_contra"], 0) != 0)
        throw BadValue(line_no(n) + ": " + row["name"].get<std::string>() +
                       " is not a spending category. A purchase can only be split across spending categories "
                       "(Personal spending included).");
    return row;
}

// Null leaves the tax to be worked out later. The sign is dropped, so -150 is taken as 150. A
// float must be no more than the amount before rounding: with an amount of 99, 98.6 gives 99 and
// 99.6 is refused. NaN fails the comparison and is refused. The 128-bit size keeps large unsigned
// values and the negation of the smallest int64 from overflowing.
std::optional<int64_t> line_tax(const json& v, int64_t amount, size_t n) {
    if (v.is_null()) return std::nullopt;
    if (!v.is_number()) throw BadValue(line_no(n) + ": the tax must be a number.");
    const char* too_much = ": the tax cannot be more than the line's amount.";
    if (v.is_number_float()) {
        const double size = std::fabs(v.get<double>());
        if (!(size <= static_cast<double>(amount))) throw BadValue(line_no(n) + too_much);
        return std::min<int64_t>(std::llround(size), amount);
    }
    const __int128 size = v.is_number_unsigned() ? static_cast<__int128>(v.get<uint64_t>())
                                                 : static_cast<__int128>(v.get<int64_t>());
    if ((size < 0 ? -size : size) > amount) throw BadValue(line_no(n) + too_much);
    return static_cast<int64_t>(size < 0 ? -size : size);
}

// With no value sent, the category's default is used, or 100 when it has none. NaN fails the range
// check and is refused.
double line_business_use(const json& v, const json& category, size_t n) {
    if (v.is_null()) {
        const json& d = category["default_business_use_pct"];
        return d.is_number() ? d.get<double>() : 100.0;
    }
    if (!v.is_number()) throw BadValue(line_no(n) + ": business use must be a percentage.");
    const double pct = v.get<double>();
    if (!(pct >= 0 && pct <= 100)) throw BadValue(line_no(n) + ": business use must be between 0 and 100%.");
    return pct;
}

// Text that is not a string, or blank after trimming, gives an absent description, so the
// purchase's description is used later.
std::optional<std::string> line_description(const json& v) {
    if (!v.is_string()) return std::nullopt;
    std::string s = text::first_chars(text::trim(v.get<std::string>()), MAX_DESCRIPTION);
    if (s.empty()) return std::nullopt;
    return s;
}

// Step 4: every line checked in order, then the sum against the purchase.
std::vector<Line> check_lines(const json& sent, int64_t total) {
    const size_t count = sent.is_array() ? sent.size() : 0;
    if (count == 0) throw BadValue("Add at least one line.");
    if (count > MAX_LINES) throw BadValue("A purchase can be split into at most 30 lines.");
    std::vector<Line> lines;
    // Kept in 128 bits so that thirty amounts near the int64 limit still add up without
    // overflowing.
    __int128 shared = 0;
    for (size_t i = 0; i < count; ++i) {
        const json& raw = sent[i];
        const json none;
        // A line that is not an object, or lacks the key, reads as null.
        auto field = [&](const char* key) -> const json& {
            return raw.is_object() && raw.contains(key) ? raw[key] : none;
        };
        Line l;
        l.amount = line_amount(field("amount_cents"), i + 1);
        l.category = line_category(field("category_id"), i + 1);
        l.tax = line_tax(field("gst_cents"), l.amount, i + 1);
        l.description = line_description(field("description"));
        l.business_use = line_business_use(field("business_use_pct"), l.category, i + 1);
        shared += l.amount;
        lines.push_back(std::move(l));
    }
    if (shared != total) {
        // For example, lines of 60.00 against a purchase of 100.00 give "The lines add up to 60.00
        // but the purchase is 100.00: 40.00 still to share out."
        const std::string start = "The lines add up to " + units(shared) + " but the purchase is " + units(total) +
                                  ": " + units(shared - total);
        throw BadValue(start + (shared < total ? " still to share out." : " too much."));
    }
    return lines;
}

// Each line's tax, signed like its amount (negative). A given tax is aligned with the
// amount; the others follow the category. The standard-rate lines with no tax given share
// the tax of their combined amount by largest remainder, so rounding each line on its own
// cannot lose or gain a cent against the purchase as a whole.
std::vector<int64_t> line_taxes(const std::vector<Line>& lines, const fy::Date& date) {
    std::vector<int64_t> taxes(lines.size(), 0);
    std::vector<size_t> sharing;
    int64_t combined = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& l = lines[i];
        if (l.tax) {
            taxes[i] = ledger::aligned_tax(-l.amount, -*l.tax, date).value_or(0);
        } else if (treatment_of(l) == "standard") {
            sharing.push_back(i);
            combined += l.amount;
        } else {
            taxes[i] = ledger::compute_gst(-l.amount, treatment_of(l), date);
        }
    }
    if (sharing.empty()) return taxes;
    // The pool is the tax on the combined amount, made positive. It is 0 when the day is outside
    // registration.
    const __int128 pool = -ledger::compute_gst(-combined, "standard", date);
    __int128 handed = 0;
    std::vector<std::pair<__int128, size_t>> remainders;
    for (size_t i : sharing) {
        // Taking 100 cents of pool over lines of 1000 and 2000 cents: the shares are 33 (remainder
        // 1000) and 66 (remainder 2000), so 99 cents are handed out. The last cent then goes to
        // the second line, giving 33 and 67.
        const __int128 part = pool * lines[i].amount;
        taxes[i] = -static_cast<int64_t>(part / combined);
        handed += part / combined;
        remainders.emplace_back(part % combined, i);
    }
    // A stable sort keeps equal remainders in line order, so ties go to the earlier line.
    std::stable_sort(remainders.begin(), remainders.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    // What is left of the pool is always smaller than the number of sharing lines, so each of them
    // gets at most one extra cent.
    for (size_t k = 0; handed < pool && k < remainders.size(); ++k, ++handed) taxes[remainders[k].second] -= 1;
    return taxes;
}

// These are the fields common to the updated first entry and each inserted line. The amount is
// stored negative, as money going out.
json line_fields(const Line& l, int64_t tax, const json& group, const std::string& now) {
    return {{"category_id", l.category["id"]}, {"amount_cents", -l.amount},   {"gst_cents", tax},
            {"gst_treatment", treatment_of(l)}, {"business_use_pct", l.business_use}, {"split_group", group},
            {"updated_at", now}};
}

// The purchase's own description: kept apart once it is split, else the entry's.
json purchase_description(const json& first) {
    if (first["split_group"].is_string()) {
        const json kept =
            db::scalar("SELECT description FROM split_purchases WHERE split_group = ?", {first["split_group"]});
        if (!kept.is_null()) return kept;
    }
    return first["description"];
}

// A further line: a new entry carrying the purchase's date, account, supplier and receipt.
int64_t insert_line(const json& first, const Line& l, int64_t tax, const json& group, const std::string& now,
                    const json& purchase) {
    json row = {{"txn_date", first["txn_date"]},     {"account_id", first["account_id"]},
                {"category_id", l.category["id"]},   {"contact_id", first["contact_id"]},
                {"description", l.description ? json(*l.description) : purchase},
                {"reference", first["reference"]},   {"notes", LINE_NOTE},
                {"amount_cents", -l.amount},         {"gst_cents", tax},
                {"gst_treatment", treatment_of(l)},  {"business_use_pct", l.business_use},
                {"fy", first["fy"]},                 {"quarter", first["quarter"]},
                {"source", first["source"]},         {"external_id", nullptr},
                {"dedupe_hash", nullptr},            {"status", first["status"]},
                {"receipt_id", first["receipt_id"]}, {"order_id", nullptr},
                {"asset_id", nullptr},               {"batch_id", first["batch_id"]},
                {"created_at", now},                 {"updated_at", now},
                {"split_group", group}};
    return db::insert("transactions", row);
}

// Steps 7 to 9: the old further lines handed their receipts and removed, the new lines
// written, the change audited. Leaves the work open for the caller to commit.
std::vector<int64_t> write_lines(const json& group, const std::vector<Line>& lines, const json& group_id,
                                 const fy::Date& date) {
    const json& first = group[0];
    const int64_t first_id = first["id"].get<int64_t>();
    for (size_t i = 1; i < group.size(); ++i) {
        const json old_id = group[i]["id"];
        db::execute("UPDATE receipts SET txn_id = ? WHERE txn_id = ?", {first_id, old_id});
        db::execute("UPDATE receipt_index SET matched_txn_id = ? WHERE matched_txn_id = ?", {first_id, old_id});
        db::execute("DELETE FROM transactions WHERE id = ?", {old_id});
    }
    // The purchase keeps its own description while split; each line has its own, or the
    // purchase's when left blank. Merged back, the entry takes the line's or the purchase's.
    const json purchase = purchase_description(first);
    // An existing group's key, or "s{id}" for an entry that has never been split.
    const json key = first["split_group"].is_string() ? first["split_group"] : json("s" + std::to_string(first_id));
    db::execute("DELETE FROM split_purchases WHERE split_group = ?", {key});
    // A null group id means the purchase is being merged back into one entry, so no description
    // row is kept for it.
    if (group_id.is_string())
        db::insert("split_purchases", {{"split_group", group_id}, {"description", purchase}});
    const std::vector<int64_t> taxes = line_taxes(lines, date);
    const std::string now = db::now_iso();
    json fields = line_fields(lines[0], taxes[0], group_id, now);
    fields["description"] = lines[0].description ? json(*lines[0].description) : purchase;
    db::update("transactions", first_id, fields);
    std::vector<int64_t> ids = {first_id};
    for (size_t i = 1; i < lines.size(); ++i)
        ids.push_back(insert_line(first, lines[i], taxes[i], group_id, now, purchase));
    // The audit stores the whole group as it stood before the change.
    db::audit("transaction", first_id, "split",
              {{"before", group}, {"lines", lines.size()}, {"ids", ids}, {"group", group_id}});
    return ids;
}

// Amounts and taxes are flipped to positive cents, and a null tax stays null.
json view_line(const json& row) {
    const json& tax = row["gst_cents"];
    return {{"id", row["id"]},
            {"category_id", row["category_id"]},
            {"amount_cents", -int_or(row["amount_cents"], 0)},
            {"gst_cents", tax.is_null() ? json(nullptr) : json(-int_or(tax, 0))},
            {"description", row["description"]},
            {"business_use_pct", row["business_use_pct"]}};
}

}  // namespace

// A row whose split group is not text makes a group of its own.
json group_of(int64_t entry_id) {
    const json row = db::one("SELECT * FROM transactions WHERE id = ?", {entry_id});
    if (row.is_null()) return json::array();
    if (!row["split_group"].is_string()) return json::array({row});
    return db::query("SELECT * FROM transactions WHERE split_group = ? ORDER BY id", {row["split_group"]});
}

// A null tax counts as 0 in the total tax.
json describe(int64_t entry_id) {
    const json group = group_of(entry_id);
    if (group.empty()) throw NotFound(GONE);
    const json& first = group[0];
    int64_t total = 0, tax = 0;
    json lines = json::array();
    for (const json& row : group) {
        total -= int_or(row["amount_cents"], 0);
        tax -= int_or(row["gst_cents"], 0);
        lines.push_back(view_line(row));
    }
    return {{"group", first["split_group"]}, {"first_id", first["id"]},     {"total_cents", total},
            {"tax_cents", tax},              {"txn_date", first["txn_date"]}, {"description", purchase_description(first)},
            {"receipt_id", first["receipt_id"]}, {"lines", lines}};
}

// The total is worked out as positive cents, and every line is checked against it before anything
// is written. A single line gets a null group id, which clears the split group and merges the
// purchase back into one entry.
json split(int64_t entry_id, const json& lines) {
    const json group = group_of(entry_id);
    check_group(group);
    int64_t total = 0;
    for (const json& row : group) total -= int_or(row["amount_cents"], 0);
    const std::vector<Line> checked = check_lines(lines, total);

    const json& first = group[0];
    const auto date = fy::parse_date(first["txn_date"]);
    // An unreadable stored date raises a runtime error, not a BadValue with a sentence for the
    // person.
    if (!date) throw std::runtime_error("entry " + first["id"].dump() + " has an unreadable date");
    const json group_key = first["split_group"].is_string() ? first["split_group"] : json("s" + first["id"].dump());
    const json group_id = checked.size() > 1 ? group_key : json(nullptr);
    json undo_id;
    // The undo record keeps the rows, their links and the description row before anything is
    // written. If any step throws, the unfinished work is undone and the error is passed on, so
    // nothing changes.
    try {
        undo::Record record("split");
        std::vector<int64_t> ids;
        for (const json& row : group) ids.push_back(row["id"].get<int64_t>());
        ledger::keep_with_links(record, ids);
        record.keep_where("split_purchases", "split_group = ?", {group_key});
        write_lines(group, checked, group_id, *date);
        undo_id = record.save(checked.size() > 1 ? "Split a purchase" : "Merged a purchase back into one entry");
        db::commit();
    } catch (...) {
        db::undo_unfinished_work();
        throw;
    }
    // The view is read by the first row's id, because that row is the one write_lines keeps.
    json view = describe(first["id"].get<int64_t>());
    view["undo_id"] = undo_id;
    return view;
}

}  // namespace splits
