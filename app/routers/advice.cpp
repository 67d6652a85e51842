// Set-up steps and the opening balance (advice group).
#include "http/api.h"
#include "services/settings/setup.h"

namespace routers {
namespace {

// All three fields are required, so the handler reads them without null checks. The balance and
// the date are passed on as the JSON values that were sent and are not converted to cents here.
const http::Model OpeningBalance{"OpeningBalance",
                                 {http::integer("account_id").required(), http::number("balance_dollars").required(),
                                  http::str("as_at").required()}};

}  // namespace

void advice_routes(http::Group& g) {
    g.get("/api/setup", [](const http::Call&) { return http::Reply(setup::state()); })
        .summary("The set-up steps and whether each is done");
    g.post("/api/setup/opening-balance",
           [](const http::Call& c) {
               // The account id is read as a 64-bit integer. The balance and the date go to
               // set_opening_balance unconverted.
               return http::Reply(setup::set_opening_balance(c.body["account_id"].get<int64_t>(),
                                                             c.body["balance_dollars"], c.body["as_at"]));
           })
        .body(OpeningBalance)
        .summary("Sets an account's opening balance and date");
}

}  // namespace routers
