// The dashboard, the statistics behind it and the ledger reports. A call that names no
// year works on the year the default rule picks.
#include "fy.h"
#include "http/api.h"
#include "services/ledger/ledger.h"
#include "services/reports/reports.h"

namespace routers {

namespace {

// Only a string fy is passed on. An absent or non-string value lets fy::default_year choose, so
// every route here agrees on the year used when none is named.
std::string year_of(const http::Call& c) {
    const json& given = c.param("fy");
    return fy::default_year(given.is_string() ? std::optional<std::string>(given.get<std::string>()) : std::nullopt);
}

// A route that takes only the year.
void yearly(http::Group& g, const char* path, const char* summary, json (*report)(const std::string&)) {
    // The function pointer is captured by value, so each route built this way calls its own report
    // with only the chosen year.
    g.get(path, [report](const http::Call& c) { return http::Reply(report(year_of(c))); })
        .query({http::str("fy")})
        .summary(summary);
}

}  // namespace

void reports_routes(http::Group& g) {
    // The balances are read once and used twice: they go into the dashboard report and then
    // replace whatever that report put under "accounts".
    g.get("/api/dashboard", [](const http::Call& c) {
         const json balances = ledger::account_balances();
         json board = reports::dashboard(year_of(c), balances);
         board["accounts"] = balances;
         return http::Reply(std::move(board));
     })
        .query({http::str("fy")})
        .summary("Everything Home shows for a year");
    g.get("/api/year-progress",
          [](const http::Call& c) { return http::Reply(reports::year_progress(year_of(c))); })
        .query({http::str("fy")})
        .summary("How far through the year today is");
    yearly(g, "/api/stats/monthly", "The year's twelve months", reports::monthly_series);
    // Only level "group" picks group_breakdown. Any other value, including the default "detail",
    // gives category_breakdown. kind is passed through unchecked, defaulting to "spend".
    g.get("/api/stats/categories", [](const http::Call& c) {
         const std::string kind = c.param("kind").get<std::string>();
         const std::string year = year_of(c);
         return http::Reply(c.param("level") == "group" ? reports::group_breakdown(year, kind)
                                                        : reports::category_breakdown(year, kind));
     })
        .query({http::str("fy"), http::str("kind").def("spend"), http::str("level").def("detail")})
        .summary("The year's figures by category, or by report group");
    yearly(g, "/api/stats/channels", "Sales by channel", reports::channel_performance);
    g.get("/api/stats/ratios", [](const http::Call& c) { return http::Reply(reports::cost_ratios(year_of(c))); })
        .query({http::str("fy")})
        .summary("Costs as fractions of the year's sales, stock included");
    g.get("/api/stats/vendors", [](const http::Call& c) {
         return http::Reply(reports::top_vendors(year_of(c), c.param("limit").get<int64_t>()));
     })
        .query({http::str("fy"), http::integer("limit").def(12).ge(0)})
        .summary("The suppliers spent with most");
    yearly(g, "/api/stats/calendar", "Spending and income day by day", reports::spend_calendar);
    // with_stock is true unless for_dashboard is set. With for_dashboard=true it follows
    // reports::dashboard_uses_stock, so a dashboard that leaves stock out gets year-on-year
    // figures without it too.
    g.get("/api/stats/years", [](const http::Call& c) {
         const bool with_stock = !c.param("for_dashboard").get<bool>() || reports::dashboard_uses_stock();
         return http::Reply(reports::year_on_year(c.param("include_archived").get<bool>(), with_stock));
     })
        .query({http::boolean("include_archived").def(false), http::boolean("for_dashboard").def(false)})
        .summary("The years side by side");
    g.get("/api/stats/attention",
          [](const http::Call& c) { return http::Reply(reports::needs_attention(year_of(c))); })
        .query({http::str("fy")})
        .summary("What needs attention");
    // The form of the reply depends on whether any of q, offset or limit is present. With none,
    // the whole year comes back as a list. With any one of them, for example ?limit=50, the paged
    // report is used, and search and offset keep LedgerQuery's own defaults.
    g.get("/api/reports/general-ledger", [](const http::Call& c) {
         const json& q = c.param("q");
         const json& offset = c.param("offset");
         const json& limit = c.param("limit");
         if (q.is_null() && offset.is_null() && limit.is_null())
             return http::Reply::file(reports::general_ledger_json(year_of(c)), "application/json");
         reports::LedgerQuery query;
         // Each field is set only when its parameter has the expected type, so an absent one keeps
         // the LedgerQuery default.
         if (q.is_string()) query.search = q.get<std::string>();
         if (offset.is_number_integer()) query.offset = offset.get<int64_t>();
         if (limit.is_number_integer()) query.limit = limit.get<int64_t>();
         return http::Reply::file(reports::general_ledger_page_json(year_of(c), query), "application/json");
     })
        .query({http::str("fy"),
                http::str("q").max_len(200).doc(
                    "Words that must each appear in the description, reference, notes, category name or code, "
                    "or account name (any case)"),
                http::integer("offset").ge(0).doc("Matching entries to skip"),
                http::integer("limit").ge(1).le(1000).doc("Most entries to give (none: every match)")})
        .summary(
            "Every live entry of the year under its category: a list; with q, offset or limit, "
            "{rows, total, offset, limit} for the entries that match");
    yearly(g, "/api/reports/reconciliation", "Where the year's entries came from", reports::reconciliation);
}

}  // namespace routers
