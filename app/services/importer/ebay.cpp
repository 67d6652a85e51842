// eBay's transaction report (Seller Hub, Payments, Reports). Each sale carries its goods,
// postage and fees; rows that only move money (payouts, holds) are left out, a foreign sale
// is brought into the payout currency with the report's own rate, and eBay's separate fee
// columns are added into the one fee column the importer reads.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "money.h"
#include "services/importer/adapters_internal.h"
#include "support/text.h"

namespace import_adapters {
namespace {

using table::cell;
using table::column;

constexpr const char* DATE[] = {"Transaction creation date", "Transaction Date", "Date", "Order creation date"};
constexpr const char* DESCRIPTION[] = {"Item title", "Title", "Description", "Item Title"};
constexpr const char* REFERENCE[] = {"Order number", "Order Number", "Item ID", "Transaction ID"};
constexpr const char* GROSS[] = {"Item subtotal", "Gross transaction amount", "Item price", "Sold for"};
constexpr const char* POSTAGE[] = {"Shipping and handling", "Postage and handling", "Postage and packaging",
                                   "Shipping"};
constexpr const char* FEE[] = {"Final Value Fee - fixed", "Final Value Fee - variable", "Total fee amount",
                               "eBay collected fee", "Fees"};
constexpr const char* NET[] = {"Net amount", "Net Amount", "Payout amount"};
constexpr const char* TYPE[] = {"Type", "Transaction type"};

struct Field {
    const char* name;
    std::span<const char* const> candidates;
};
constexpr Field FIELDS[] = {{"date", DATE},       {"description", DESCRIPTION}, {"reference", REFERENCE},
                            {"gross", GROSS},     {"postage", POSTAGE},         {"fee", FEE},
                            {"net", NET},         {"type", TYPE}};
// Importer field <- eBay field, in the importer's field order; net stays the settlement column.
constexpr std::pair<const char*, const char*> TO_IMPORTER[] = {
    {"date", "date"}, {"description", "description"}, {"amount", "gross"}, {"fee", "fee"},
    {"postage", "postage"}, {"reference", "reference"}, {"notes", "type"}};

constexpr const char* FEE_COLUMNS[] = {"Final value fee - fixed", "Final value fee - variable",
                                       "Regulatory operating fee", "Very high 'Item not as described' fee",
                                       "Below standard performance fee", "International sales fee"};
constexpr const char* SKIP_TYPES[] = {"secondary payout", "hold", "charge", "payout",
                                      "release", "reserve", "transfer"};
constexpr std::string_view LABEL_TYPES[] = {"shipping label", "shipping label adjustment", "shipping labels",
                                            "postage label"};

// The fields that recognise the report: at least three of them must have a heading.
constexpr std::span<const char* const> RECOGNISING[] = {DATE, REFERENCE, GROSS, FEE, NET};

bool looks_like(const Headings& headings) {
    int found = 0;
    for (std::span<const char* const> candidates : RECOGNISING)
        if (table::first_heading(headings, candidates)) ++found;
    return found >= 3;
}

json mapping_for_importer(const Headings& headings) {
    const json found = ebay_suggested_mapping(headings);
    json mapping = json::object();
    for (const auto& [importer_field, ebay_field] : TO_IMPORTER)
        if (found.contains(ebay_field)) mapping[importer_field] = found[ebay_field];
    return mapping;
}

std::optional<std::string> settlement_header(const Headings& headings) { return table::first_heading(headings, NET); }

std::optional<std::string> account_for(const std::string& row_type, const std::string& part) {
    if (part == "gross") return "INC-EB";
    if (part == "postage") return "INC-SHIP";
    if (part == "fee") return "EXP-FEES";
    if (part != "other") return std::nullopt;
    const std::string type = text::lower(text::trim_view(row_type));
    for (std::string_view label : LABEL_TYPES)
        if (type == label) return "EXP-POSTAGE";
    if (type == "other fee") return "EXP-FEES";
    return std::nullopt;
}

// An exchange rate as an exact decimal, units / scale; only a positive plain number reads.
struct Rate {
    __int128 units = 0;
    __int128 scale = 1;
};

std::optional<Rate> read_rate(std::string_view value) {
    value = text::trim_view(value);
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    constexpr int MOST_DIGITS = 18;  // each side of the point; far beyond any real rate
    Rate rate;
    int whole = 0, fraction = 0;
    bool point = false, digit = false;
    for (char ch : value) {
        if (ch == '.' && !point) {
            point = true;
            continue;
        }
        if (ch < '0' || ch > '9') return std::nullopt;
        digit = true;
        if (!point && (whole > 0 || ch != '0') && ++whole > MOST_DIGITS) return std::nullopt;
        if (point && ++fraction > MOST_DIGITS) continue;  // below 10^-18 changes no cent
        rate.units = rate.units * 10 + (ch - '0');
        if (point) rate.scale *= 10;
    }
    if (!digit || rate.units == 0) return std::nullopt;
    return rate;
}

int64_t clamp(__int128 cents) {
    constexpr __int128 top = std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(cents > top ? top : cents < -top ? -top : cents);
}

int64_t divide(int64_t cents, const Rate& rate) {
    return clamp(money::round_div(static_cast<__int128>(cents) * rate.scale, rate.units));
}

struct Columns {
    std::optional<size_t> type, description, title, fee, txn_currency, payout_currency, rate;
    std::vector<size_t> fees;       // eBay's separate fee columns present
    std::vector<size_t> money;      // every amount column, each once
};

Columns columns_of(const Headings& headings, const json& mapping) {
    Columns c;
    c.type = column(headings, "Type");
    c.description = column(headings, "Description");
    c.title = table::mapped_column(headings, mapping, "description");
    if (!c.title) c.title = column(headings, "Item title");
    c.fee = table::mapped_column(headings, mapping, "fee");
    c.txn_currency = column(headings, "Transaction currency");
    c.payout_currency = column(headings, "Payout currency");
    c.rate = column(headings, "Exchange rate");
    for (const char* name : FEE_COLUMNS)
        if (auto at = column(headings, name)) c.fees.push_back(*at);
    auto add_money = [&](std::optional<size_t> at) {
        if (at && std::find(c.money.begin(), c.money.end(), *at) == c.money.end()) c.money.push_back(*at);
    };
    add_money(table::mapped_column(headings, mapping, "amount"));
    add_money(table::mapped_column(headings, mapping, "postage"));
    add_money(c.fee);
    for (size_t at : c.fees) add_money(at);
    if (auto net = settlement_header(headings)) add_money(column(headings, *net));
    return c;
}

// The rate to bring a foreign sale into the payout currency, when the row has one.
std::optional<Rate> foreign_rate(const Row& row, const Columns& c) {
    const std::string_view from = text::trim_view(cell(row, c.txn_currency));
    const std::string_view to = text::trim_view(cell(row, c.payout_currency));
    if (from.empty() || to.empty() || text::iequals(from, to)) return std::nullopt;
    return read_rate(cell(row, c.rate));
}

bool only_hyphens(std::string_view value) {
    return value.find_first_not_of("- \t\r\n") == std::string_view::npos;
}

std::string trim_hyphens(std::string_view value) {
    const size_t first = value.find_first_not_of("- \t\r\n");
    if (first == std::string_view::npos) return {};
    return std::string(value.substr(first, value.find_last_not_of("- \t\r\n") - first + 1));
}

// The mapped fee column's new text: the sum of eBay's fee columns present, or, when one of
// them holds a figure the importer will refuse, that cell as it is (so the row is refused).
std::string summed_fees(const Row& row, const Columns& c) {
    __int128 sum = 0;
    for (size_t at : c.fees) {
        const auto fee = table::cents(cell(row, at));
        if (!fee) return std::string(cell(row, at));
        sum += *fee;
    }
    return sum == 0 ? "" : table::two_decimals(clamp(sum));
}

// One sale row made ready: a title, amounts in the payout currency, one summed fee. A cell
// holding a figure the importer will refuse is left as it is.
Row rewrite(Row row, const Columns& c, size_t width) {
    std::string title(cell(row, c.title));
    bool retitled = false;
    if (only_hyphens(title)) {
        title = trim_hyphens(cell(row, c.description));
        if (title.empty()) title = text::trim(cell(row, c.type));
        retitled = true;
    }
    if (const auto rate = foreign_rate(row, c)) {
        bool converted = false;
        for (size_t at : c.money) {
            if (!table::holds_amount(cell(row, at))) continue;
            const auto cents = table::cents(cell(row, at));
            if (!cents) continue;
            table::put(row, width, at, table::two_decimals(divide(*cents, *rate)));
            converted = true;
        }
        if (converted) {
            title += " (" + text::trim(cell(row, c.txn_currency)) + " converted to " +
                     text::trim(cell(row, c.payout_currency)) + ")";
            retitled = true;
        }
    }
    if (retitled && c.title) table::put(row, width, *c.title, std::move(title));
    if (!c.fees.empty() && c.fee) table::put(row, width, *c.fee, summed_fees(row, c));
    return row;
}

// Leaves out the rows that only move money, and makes each sale row ready.
class Preparer : public RowPreparer {
public:
    Preparer(const Headings& headings, const json& mapping)
        : columns_(columns_of(headings, mapping)), width_(headings.size()) {}

    std::optional<Row> prepare(Row row) override {
        const std::string type = text::lower(text::trim_view(cell(row, columns_.type)));
        if (std::find(std::begin(SKIP_TYPES), std::end(SKIP_TYPES), type) != std::end(SKIP_TYPES)) {
            ++moved_;
            return std::nullopt;
        }
        return rewrite(std::move(row), columns_, width_);
    }
    json counts() const override { return {{"moved", moved_}}; }

private:
    Columns columns_;
    size_t width_;
    int64_t moved_ = 0;
};

std::unique_ptr<RowPreparer> make_preparer(const Headings& headings, const std::string&, const json& mapping) {
    return std::make_unique<Preparer>(headings, mapping);
}

json how_to_export() {
    return {
        {"channel", "ebay"},
        {"name", "eBay"},
        {"steps", json::array({"Open Seller Hub on eBay and go to Payments.", "Choose Reports, then Transaction report.",
                               "Pick the date range you want and download it as CSV.", "Drop that file here."})},
        {"caveat",
         "Goods, postage and eBay's fees each come in as their own line. Payouts to your bank are left out on "
         "purpose: that money is your sales arriving, and counting it again would double your income."},
        {"why_no_api",
         "eBay's API needs a developer application and a consent screen, which suits a hosted website rather "
         "than a program on your own computer. The report holds exactly the same information and never expires."},
    };
}

}  // namespace

json ebay_suggested_mapping(const Headings& headings) {
    json found = json::object();
    for (const Field& field : FIELDS)
        if (auto heading = table::first_heading(headings, field.candidates)) found[field.name] = std::move(*heading);
    return found;
}

Adapter ebay_adapter() {
    Adapter adapter;
    adapter.channel = "ebay";
    adapter.looks_like = looks_like;
    adapter.mapping_for_importer = mapping_for_importer;
    adapter.settlement_header = settlement_header;
    adapter.account_for = account_for;
    adapter.skip_types.assign(std::begin(SKIP_TYPES), std::end(SKIP_TYPES));
    adapter.preparer = make_preparer;
    adapter.prepare = whole_table(make_preparer);
    adapter.how_to_export = how_to_export;
    return adapter;
}

}  // namespace import_adapters
