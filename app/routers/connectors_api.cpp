// Connector routes of the data group: the status of every connector, a connection test,
// a sync (one at a time), and the list of stored marketplace orders.
#include <httplib.h>

#include "connectors/connectors.h"
#include "http/api.h"

namespace routers {
namespace {

// Every field may be null or absent. A negative limit is refused.
const http::Model SyncIn{"SyncIn",
                         {http::str("since").nullable().doc("Start date; the connector's own default when absent"),
                          http::integer("limit").nullable().ge(0).doc("Process only the first this many listed orders"),
                          http::boolean("import_gross").def(false)}};

// A non-string value gives no text, so null and absent are treated alike.
std::optional<std::string> text_of(const json& value) {
    return value.is_string() ? std::optional<std::string>(value.get<std::string>()) : std::nullopt;
}

// Only integer JSON numbers count. 12.0 or "12" gives no value.
std::optional<int64_t> integer_of(const json& value) {
    return value.is_number_integer() ? std::optional<int64_t>(value.get<int64_t>()) : std::nullopt;
}

// The body is optional, so it is read and checked here: an empty body means the defaults.
http::Reply run_sync(const http::Call& c) {
    // Starts as an empty object, so with no body the value() lookups below fall back to their
    // defaults.
    json body = json::object();
    if (!c.request.body.empty()) {
        std::vector<http::Problem> problems;
        // Parsed with exceptions switched off. Bad JSON yields a discarded value and is reported
        // as a problem rather than thrown.
        const json parsed = json::parse(c.request.body, nullptr, false);
        if (parsed.is_discarded()) {
            problems.push_back({json::array({"body"}), "JSON decode error", "json_invalid"});
        } else {
            // validate_model appends any problems it finds and returns the checked body.
            body = http::validate_model(SyncIn, parsed, json::array({"body"}), problems);
        }
        // Any problem, from parsing or from checking, stops the sync with a 422 before the
        // connector is touched.
        if (!problems.empty()) return http::Reply::with_status(422, {{"detail", http::problems_json(problems)}});
    }
    const std::string name = c.param("name").get<std::string>();
    // A missing since or limit reads as JSON null, which the helpers turn into an empty optional.
    // import_gross defaults to false.
    return http::Reply(connectors::sync(name, text_of(body.value("since", json())),
                                        integer_of(body.value("limit", json())), body.value("import_gross", false)));
}

}  // namespace

void connectors_routes(http::Group& g) {
    g.get("/api/connectors", [](const http::Call&) { return http::Reply(connectors::status_list()); })
        .summary("Every connector in order: set up or not, its entries, orders and last sync");

    g.post("/api/connectors/{name}/test",
           [](const http::Call& c) { return http::Reply(connectors::test(c.param("name").get<std::string>())); })
        .path_param(http::str("name"))
        .summary("One cheap read that shows whether the keys work; answers ok and a sentence");

    // No .body() is attached, because run_sync reads and checks the optional body itself.
    g.post("/api/connectors/{name}/sync", run_sync)
        .path_param(http::str("name"))
        .summary("Bring in everything since a date; one sync at a time in the whole program. Optional JSON body: "
                 "since (text or null), limit (integer or null), import_gross (boolean, default false)");

    g.get("/api/orders",
          [](const http::Call& c) {
              // fy and channel are optional text filters. The limit defaults to 200.
              return http::Reply(connectors::list_orders(text_of(c.param("fy")), text_of(c.param("channel")),
                                                         c.param("limit").get<int64_t>()));
          })
        .query({http::str("fy"), http::str("channel"), http::integer("limit").def(200).ge(0)})
        .summary("Stored marketplace orders, newest first");
}

}  // namespace routers
