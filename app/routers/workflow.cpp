// Workflow routes: the bulk recategorise tool.
#include "http/api.h"
#include "services/rules/recategorise.h"

namespace routers {

namespace {

// only_broad defaults to true, so a bare call only looks at entries in broad categories; dry_run
// defaults to false, so a bare call makes changes.
const http::Model RecategoriseIn{"RecategoriseIn",
                                 {http::str("fy").nullable(), http::boolean("only_flagged").def(false),
                                  http::boolean("only_broad").def(true), http::boolean("dry_run").def(false)}};

}  // namespace

void workflow_routes(http::Group& g) {
    g.post("/api/tools/recategorise", [](const http::Call& c) {
         const json& fy = c.body["fy"];
         recategorise::Options o;
         // A null, empty or non-string fy leaves o.fy unset.
         if (fy.is_string() && !fy.get<std::string>().empty()) o.fy = fy.get<std::string>();
         // Each flag has a model default, so get<bool> always finds a value.
         o.only_flagged = c.body["only_flagged"].get<bool>();
         o.only_broad = c.body["only_broad"].get<bool>();
         o.dry_run = c.body["dry_run"].get<bool>();
         return http::Reply(recategorise::recategorise_all(o));
     })
        .body(RecategoriseIn)
        .summary("Re-run the rules over entries in broad categories and report what moved");
}

}  // namespace routers
