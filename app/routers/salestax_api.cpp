// Sales tax totals for a year, by quarter and by month, and the untaxed sales.
#include "fy.h"
#include "http/api.h"
#include "services/reports/salestax.h"

namespace routers {
namespace {

// The year asked for, or the one an endpoint works on when none is named.
std::string year_of(const http::Call& c) {
    const json& given = c.param("fy");
    return fy::default_year(given.is_string() ? std::optional<std::string>(given.get<std::string>()) : std::nullopt);
}

http::Field year_param() { return http::str("fy").doc("The financial year, such as 2025-26; the current one when absent"); }

}  // namespace

void salestax_routes(http::Group& g) {
    g.get("/api/sales-tax", [](const http::Call& c) { return http::Reply(salestax::summary(year_of(c))); })
        .query({year_param()})
        .summary("Sales tax charged on sales, paid on purchases and the difference for a year");
    g.get("/api/sales-tax/periods", [](const http::Call& c) { return http::Reply(salestax::by_period(year_of(c))); })
        .query({year_param()})
        .summary("The same sales tax figures by quarter and by month, signed");
    g.get("/api/sales-tax/untaxed-sales",
          [](const http::Call& c) {
              return http::Reply(salestax::untaxed_sales(year_of(c), c.param("limit").get<int64_t>()));
          })
        .query({year_param(), http::integer("limit").def(salestax::DEFAULT_UNTAXED_LIMIT).ge(0).doc(
                                  "At most this many sales, largest first; above 200 counts as 200")})
        .summary("Sales without tax while registered, largest first");
}

}  // namespace routers
