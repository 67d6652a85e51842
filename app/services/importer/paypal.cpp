// PayPal's activity download. The file logs everything done to the balance, so one payment
// can appear several times (pending, completed, an informational copy) and money moved in
// and out sits beside real sales. Before import each payment is kept once, only when final,
// labelled sale / purchase / refund given / refund received, and valued in the home currency
// where the file's own conversion rows say what it cost.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "services/importer/adapters_internal.h"
#include "support/text.h"

namespace import_adapters {
namespace {

using table::cell;
using table::column;

constexpr const char* REQUIRED[] = {"Date", "Type", "Status", "Currency", "Gross", "Fee", "Net", "Transaction ID"};
constexpr const char* TITLES[] = {"Item Title", "Subject", "Name"};
constexpr std::string_view FINAL_STATUSES[] = {"partially refunded", "cleared", "refunded", "completed"};
constexpr std::string_view MOVING_WORDS[] = {"transfer", "deposit",       "withdraw",      "conversion",
                                             "hold",     "release",       "reserve",       "authorisation",
                                             "authorization", "verification", "funding"};

enum class Label { sale, purchase, refund_given, refund_received };

const char* label_text(Label label) {
    switch (label) {
        case Label::sale: return "sale";
        case Label::purchase: return "purchase";
        case Label::refund_given: return "refund given";
        case Label::refund_received: return "refund received";
    }
    return "sale";
}

bool is_final(std::string_view status) {
    const std::string s = text::lower(text::trim_view(status));
    for (std::string_view final_status : FINAL_STATUSES)
        if (s == final_status) return true;
    return false;
}

// "top" and "up" with at most one character between: topup, top up, top-up.
bool has_top_up(std::string_view type) {
    for (size_t at = type.find("top"); at != std::string_view::npos; at = type.find("top", at + 1)) {
        const std::string_view rest = type.substr(at + 3);
        if (rest.starts_with("up") || (rest.size() > 2 && rest.substr(1).starts_with("up"))) return true;
    }
    return false;
}

bool moves_money(std::string_view type) {
    const std::string t = text::lower(type);
    for (std::string_view word : MOVING_WORDS)
        if (t.find(word) != std::string::npos) return true;
    return has_top_up(t);
}

Label label_of(std::string_view type, int64_t gross) {
    const std::string t = text::lower(type);
    if (t.find("refund") != std::string::npos || t.find("reversal") != std::string::npos)
        return gross < 0 ? Label::refund_given : Label::refund_received;
    return gross > 0 ? Label::sale : Label::purchase;
}

struct Columns {
    std::optional<size_t> type, status, currency, gross, fee, id, reference_id;
    std::vector<std::optional<size_t>> titles;  // Item Title, Subject, Name
    std::optional<size_t> title_out;            // where the finished title is written
};

Columns columns_of(const Headings& headings, const json& mapping) {
    Columns c{column(headings, "Type"),     column(headings, "Status"), column(headings, "Currency"),
              column(headings, "Gross"),    column(headings, "Fee"),    column(headings, "Transaction ID"),
              column(headings, "Reference Txn ID"), {}, {}};
    for (const char* name : TITLES) c.titles.push_back(column(headings, name));
    // The importer reads the mapped description; without an Item Title column that is
    // where the title (and its currency note) has to go.
    c.title_out = c.titles[0] ? c.titles[0] : table::mapped_column(headings, mapping, "description");
    return c;
}

std::string currency_of(const Row& row, const Columns& c, const std::string& home) {
    std::string code = text::upper(text::trim_view(cell(row, c.currency)));
    return code.empty() ? home : code;
}

// What a foreign payment cost at home, when the row is a final conversion row written in
// the home currency: remembered under the payment's transaction id.
void note_cost_at_home(const Row& row, const Columns& c, const std::string& home,
                       std::unordered_map<std::string, int64_t>& costs) {
    if (text::lower(cell(row, c.type)).find("conversion") == std::string::npos) return;
    if (!is_final(cell(row, c.status)) || currency_of(row, c, home) != home) return;
    std::string reference = text::trim(cell(row, c.reference_id));
    const auto gross = table::cents(cell(row, c.gross));
    if (reference.empty() || !gross) return;
    costs[std::move(reference)] = *gross < 0 ? -*gross : *gross;
}

// value * numerator / denominator (denominator > 0), rounded to whole cents, halves to even.
int64_t scale_half_even(int64_t value, int64_t numerator, int64_t denominator) {
    const __int128 product = static_cast<__int128>(value) * numerator;
    __int128 quotient = product / denominator;
    const __int128 remainder = product % denominator;
    const __int128 twice = 2 * (remainder < 0 ? -remainder : remainder);
    if (twice > denominator || (twice == denominator && quotient % 2 != 0)) quotient += product < 0 ? -1 : 1;
    constexpr __int128 top = std::numeric_limits<int64_t>::max();
    if (quotient > top) return std::numeric_limits<int64_t>::max();
    if (quotient < -top) return -std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(quotient);
}

std::string title_of(const Row& row, const Columns& c) {
    std::string title;
    for (const auto& at : c.titles) {
        title = text::trim(cell(row, at));
        if (!title.empty()) break;
    }
    if (title.empty() || title == "X") title = text::trim(cell(row, c.type));
    return title;
}

struct Context {
    const Columns& c;
    size_t width;
    const std::string& home;
    const std::unordered_map<std::string, int64_t>& costs;
};

// A kept, final row rewritten: amounts at home where possible, its label and its title. A
// figure the importer will refuse is left as it is, for the row to be refused.
Row rewrite(Row row, Label label, const Context& ctx) {
    const Columns& c = ctx.c;
    const auto read_gross = table::cents(cell(row, c.gross)), read_fee = table::cents(cell(row, c.fee));
    int64_t gross = read_gross.value_or(0), fee = read_fee.value_or(0);
    const std::string currency = currency_of(row, c, ctx.home);
    std::string title = title_of(row, c);
    if (currency != ctx.home) {
        auto cost = ctx.costs.find(text::trim(cell(row, c.id)));
        if (cost != ctx.costs.end() && gross != 0) {
            const int64_t magnitude = gross < 0 ? -gross : gross;
            fee = scale_half_even(fee, cost->second, magnitude);
            gross = scale_half_even(gross, cost->second, magnitude);
            title += " (" + currency + " converted to " + ctx.home + ")";
        } else {
            title += " (" + currency + " amount, not converted: check this one)";
        }
    }
    if (c.gross && read_gross) table::put(row, ctx.width, *c.gross, table::two_decimals(gross));
    if (c.fee && read_fee) table::put(row, ctx.width, *c.fee, fee == 0 ? "" : table::two_decimals(fee));
    if (c.type) table::put(row, ctx.width, *c.type, label_text(label));
    if (c.title_out) table::put(row, ctx.width, *c.title_out, std::move(title));
    return row;
}

struct Pick {
    size_t position;
    int rank;
};

// Two passes over the file. The survey learns what foreign payments cost at home and which
// row of each payment to keep (a final one over a pending one, else the first); prepare
// then keeps those rows when final, rewritten.
class Preparer : public RowPreparer {
public:
    Preparer(const Headings& headings, const std::string& home_currency, const json& mapping)
        : columns_(columns_of(headings, mapping)), width_(headings.size()),
          home_(text::upper(text::trim_view(home_currency))) {}

    bool surveys() const override { return true; }

    void survey(const Row& row) override {
        const size_t position = kept_.size();
        kept_.push_back(false);
        note_cost_at_home(row, columns_, home_, costs_);
        const std::string_view type = cell(row, columns_.type);
        if (moves_money(type)) {
            ++moved_;
            return;
        }
        const Label label = label_of(type, table::cents(cell(row, columns_.gross)).value_or(0));
        const std::string id = text::trim(cell(row, columns_.id));
        const std::string key = (id.empty() ? "row" + std::to_string(position) : id) + '\n' + label_text(label);
        const Pick pick{position, is_final(cell(row, columns_.status)) ? 2 : 1};
        auto [slot, fresh] = best_.try_emplace(key, pick);
        if (!fresh) {
            ++repeats_;
            if (pick.rank <= slot->second.rank) return;
            kept_[slot->second.position] = false;
            slot->second = pick;
        }
        kept_[position] = true;
    }

    std::optional<Row> prepare(Row row) override {
        if (!best_.empty()) std::unordered_map<std::string, Pick>().swap(best_);  // the survey is over
        const size_t position = next_++;
        if (position >= kept_.size() || !kept_[position]) return std::nullopt;
        if (!is_final(cell(row, columns_.status))) {
            ++not_final_;  // never happened, or not yet
            return std::nullopt;
        }
        const Label label = label_of(cell(row, columns_.type), table::cents(cell(row, columns_.gross)).value_or(0));
        return rewrite(std::move(row), label, Context{columns_, width_, home_, costs_});
    }

    json counts() const override {
        return {{"moved", moved_}, {"not_final", not_final_}, {"repeats", repeats_}};
    }

private:
    Columns columns_;
    size_t width_;
    std::string home_;
    std::unordered_map<std::string, int64_t> costs_;
    std::unordered_map<std::string, Pick> best_;  // one row per payment and label
    std::vector<bool> kept_;                       // by position in the file
    size_t next_ = 0;
    int64_t moved_ = 0, repeats_ = 0, not_final_ = 0;
};

std::unique_ptr<RowPreparer> make_preparer(const Headings& headings, const std::string& home, const json& mapping) {
    return std::make_unique<Preparer>(headings, home, mapping);
}

bool looks_like(const Headings& headings) {
    for (const char* name : REQUIRED)
        if (!column(headings, name)) return false;
    return true;
}

json mapping_for_importer(const Headings& headings) {
    auto heading = [&](const char* name) { return table::first_heading(headings, std::span(&name, 1)); };
    json mapping = json::object();
    auto add = [&](const char* field, std::optional<std::string> value) {
        if (value) mapping[field] = std::move(*value);
    };
    add("date", heading("Date"));
    add("description", table::first_heading(headings, TITLES));
    add("amount", heading("Gross"));
    add("fee", heading("Fee"));
    add("reference", heading("Transaction ID"));
    add("notes", heading("Type"));
    return mapping;  // never postage: a sale's gross already holds what the buyer paid for it
}

std::optional<std::string> account_for(const std::string& row_type, const std::string& part) {
    if (part == "fee") return "EXP-PAYFEES";
    if (part == "gross" && text::lower(text::trim_view(row_type)) == "refund given") return "INC-REFUND";
    return std::nullopt;
}

json how_to_export() {
    return {
        {"channel", "paypal"},
        {"name", "PayPal"},
        {"steps",
         json::array({"Log in to PayPal and go to Activity.",
          "Choose Statements, then Activity download (or Reports, then Activity).",
          "Pick the dates, choose All transactions and the CSV format, and create the report.",
          "Download it and drop that file here."})},
        {"caveat",
         "Each payment comes in once, with PayPal's fee as its own line and refunds taken off your sales. "
         "Moves between PayPal and your bank or card, currency conversions, and payments that are still "
         "pending or were refused are left out, and the result says how many."},
    };
}

}  // namespace

Adapter paypal_adapter() {
    Adapter adapter;
    adapter.channel = "paypal";
    adapter.looks_like = looks_like;
    adapter.mapping_for_importer = mapping_for_importer;
    adapter.settlement_header = [](const Headings&) -> std::optional<std::string> { return std::nullopt; };
    adapter.account_for = account_for;
    adapter.preparer = make_preparer;
    adapter.prepare = whole_table(make_preparer);
    adapter.how_to_export = how_to_export;
    return adapter;
}

}  // namespace import_adapters
