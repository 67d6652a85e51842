// Profit and loss, stock counts and the stocktake worksheet.
#include "fy.h"
#include "http/api.h"
#include "money.h"
#include "services/reports/profit.h"
#include "services/reports/stocktake.h"

namespace routers {

namespace {

// The person's names for the money fields, as refusals name them.
constexpr const char* STOCK_VALUE = "Stock value";
// COST_EACH goes to money::checked_cents, so a refused cost each is named by this label.
constexpr const char* COST_EACH = "Cost each";
// The largest count a line takes; the largest texts.
constexpr double MOST_UNITS = 1e9;
constexpr size_t LONG_TEXT = 400;
constexpr size_t SHORT_TEXT = 40;

// value_dollars is only typed as a number here; its range is checked by money::checked_cents in
// the handler. method defaults to "cost", so the handler can read it as a string with no check.
const http::Model StockIn{"StockIn",
                          {http::str("fy").required().max_len(SHORT_TEXT), http::number("value_dollars").required(),
                           http::str("as_at").nullable().max_len(SHORT_TEXT),
                           http::str("method").def("cost").max_len(SHORT_TEXT),
                           http::str("notes").nullable().max_len(LONG_TEXT)}};

// Builds the create and patch models from one list, so the two keep the same fields and limits.
// When creating, fy and description are required and quantity defaults to 0. In the patch shape fy
// is left out and every other field is only nullable, with no default.
std::vector<http::Field> line_fields(bool creating) {
    // Required in the create model, nullable in the patch model.
    auto need = [&](http::Field f) { return creating ? f.required() : f.nullable(); };
    // The default is used only in the create model; in the patch model nothing the caller left out
    // is given a value.
    auto dflt = [&](http::Field f, json v) { return creating ? f.def(std::move(v)) : f.nullable(); };
    std::vector<http::Field> fields;
    if (creating) fields.push_back(http::str("fy").required().max_len(SHORT_TEXT));
    fields.push_back(need(http::str("description").max_len(LONG_TEXT)));
    // Only an upper bound of MOST_UNITS is set here; the model gives no lower bound.
    fields.push_back(dflt(http::number("quantity").le(MOST_UNITS), 0));
    fields.push_back(http::str("unit").nullable().max_len(SHORT_TEXT));
    // No range is set on the model; cost_each checks it when it converts the value to cents.
    fields.push_back(http::number("unit_cost_dollars").nullable().doc("cost each, kept to a thousandth"));
    fields.push_back(http::str("basis").nullable().max_len(LONG_TEXT));
    fields.push_back(http::str("notes").nullable().max_len(LONG_TEXT));
    return fields;
}

const http::Model StockLineIn{"StockLineIn", line_fields(true)};
const http::Model StockLinePatch{"StockLinePatch", line_fields(false)};
const http::Model CarryForwardIn{"CarryForwardIn",
                                 {http::str("fy").required().max_len(SHORT_TEXT),
                                  http::str("from_fy").nullable().max_len(SHORT_TEXT)}};
const http::Model ApplyIn{"ApplyIn", {http::str("fy").required().max_len(SHORT_TEXT)}};

// Null, or any value that is not a string, gives nullopt, so an optional text field sent as null
// is stored as absent.
std::optional<std::string> text(const json& v) {
    if (!v.is_string()) return std::nullopt;
    return v.get<std::string>();
}

// The year a call names, or the default year.
std::string year_param(const http::Call& c) { return fy::default_year(text(c.param("fy"))); }

// A typed cost each as both cents (range checked) and mills, which win; null is 0.
std::pair<int64_t, int64_t> cost_each(const json& dollars) {
    // A cost with a fraction of a cent, such as 0.125 dollars, fits in mills (125) but not exactly
    // in cents, which is why both are kept.
    const int64_t cents = money::checked_cents(dollars, COST_EACH).value_or(0);
    return {cents, stocktake::mills_from_dollars(dollars)};
}

// fy and description are read with get<std::string> with no check, because the StockLineIn model
// requires both.
stocktake::NewLine new_line(const json& b) {
    stocktake::NewLine l;
    l.fy = b["fy"].get<std::string>();
    l.description = b["description"].get<std::string>();
    // Only a numeric quantity is copied; otherwise NewLine keeps its own default.
    if (b["quantity"].is_number()) l.quantity = b["quantity"].get<double>();
    l.unit = text(b["unit"]);
    // std::tie unpacks the pair from cost_each into the cents and mills fields.
    std::tie(l.unit_cost_cents, l.unit_cost_mills) = cost_each(b["unit_cost_dollars"]);
    l.basis = text(b["basis"]);
    l.notes = text(b["notes"]);
    return l;
}

// Takes the sent fields by value and rewrites only unit_cost_dollars into the stored cents and
// mills fields; every other key passes through unchanged. A body without unit_cost_dollars keeps
// the stored cost. A null becomes 0 cents.
json line_patch(json sent) {
    if (sent.contains("unit_cost_dollars")) {
        const auto [cents, mills] = cost_each(sent["unit_cost_dollars"]);
        // The dollars key is dropped, so update_line sees only the cents and mills fields.
        sent.erase("unit_cost_dollars");
        sent["unit_cost_cents"] = cents;
        sent["unit_cost_mills"] = mills;
    }
    return sent;
}

}  // namespace

void stock_routes(http::Group& g) {
    g.get("/api/profit-and-loss", [](const http::Call& c) {
         // year_param passes nullopt to fy::default_year when fy is missing or not a string.
         return http::Reply(reports::profit_and_loss(year_param(c)));
     })
        .query({http::str("fy").max_len(SHORT_TEXT)})
        .summary("The profit and loss of a year, with its opening and closing stock");
    g.get("/api/stock", [](const http::Call&) { return http::Reply(stocktake::list_counts()); })
        .summary("Every year's stock count, newest year first");
    g.put("/api/stock", [](const http::Call& c) {
         const json& b = c.body;
         // When checked_cents gives no value, 0 cents is saved.
         const int64_t cents = money::checked_cents(b["value_dollars"], STOCK_VALUE).value_or(0);
         // method always holds a string here, because StockIn gives it the default "cost".
         return http::Reply(stocktake::put_count(b["fy"].get<std::string>(), cents, text(b["as_at"]),
                                                 b["method"].get<std::string>(), text(b["notes"])));
     })
        .body(StockIn)
        .summary("Save a year's closing stock count");
    g.get("/api/stock/worksheet", [](const http::Call& c) {
         return http::Reply(stocktake::worksheet(year_param(c)));
     })
        .query({http::str("fy").max_len(SHORT_TEXT)})
        .summary("A year's stocktake worksheet with its total and the saved count");
    // When from_fy is missing it reaches stocktake as nullopt, so stocktake picks the source year.
    // The reply reports how many lines were copied.
    g.post("/api/stock/worksheet/carry-forward", [](const http::Call& c) {
         const int64_t copied = stocktake::carry_forward(c.body["fy"].get<std::string>(), text(c.body["from_fy"]));
         return http::Reply(json{{"copied", copied}});
     })
        .body(CarryForwardIn)
        .summary("Start a year's worksheet from last year's lines, with the counts at zero");
    g.post("/api/stock/worksheet/apply", [](const http::Call& c) {
         return http::Reply(stocktake::apply_total(c.body["fy"].get<std::string>()));
     })
        .body(ApplyIn)
        .summary("Save the worksheet's total as the year's stock count");
    g.post("/api/stock/worksheet", [](const http::Call& c) {
         return http::Reply(stocktake::add_line(new_line(c.body)));
     })
        .body(StockLineIn)
        .summary("Add a line to a year's stocktake worksheet");
    g.patch("/api/stock/worksheet/{line_id}", [](const http::Call& c) {
         // c.sent() carries only the fields the caller sent, so fields that were not sent keep
         // their stored values.
         return http::Reply(stocktake::update_line(c.id("line_id"), line_patch(c.sent())));
     })
        .path_param(http::integer("line_id"))
        .body(StockLinePatch)
        .summary("Change a worksheet line; only the fields sent change");
    // The reply echoes the id. It is built only after delete_line returns, so a failure there is
    // never reported as a deletion.
    g.del("/api/stock/worksheet/{line_id}", [](const http::Call& c) {
         const int64_t id = c.id("line_id");
         stocktake::delete_line(id);
         return http::Reply(json{{"deleted", id}});
     })
        .path_param(http::integer("line_id"))
        .summary("Delete a worksheet line");
}

}  // namespace routers
