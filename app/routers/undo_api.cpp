// The undo route of the ledger group: puts back what an earlier action changed, by the
// undo_id that action's reply carried.
#include "db/undo.h"
#include "http/api.h"

namespace routers {

void undo_routes(http::Group& g) {
    g.post("/api/undo/{undo_id}", [](const http::Call& c) { return http::Reply(undo::undo(c.id("undo_id"))); })
        .path_param(http::integer("undo_id"))
        .summary("Undo an action by the undo_id its reply gave: every row it changed is put back as it was; "
                 "refused when any of them has changed since");
}

}  // namespace routers
