// Category routes of the ledger group.
#include "http/api.h"
#include "services/categories.h"

namespace routers {

void categories_routes(http::Group& g) {
    g.get("/api/categories", [](const http::Call& c) { return http::Reply(categories::all(c.param("active_only").get<bool>())); })
        .query({http::boolean("active_only").def(true)})
        .summary("The categories, active ones only unless asked, ordered by sort then name");
}

}  // namespace routers
