// The service's own routes: health.
#include "http/api.h"
#include "services/settings/status.h"
#include "support/version.h"

namespace routers {

void system_routes(http::Group& g) {
    g.get("/api/health", [](const http::Call&) { return http::Reply(status::health()); })
        .summary("Whether the service is up, where the books are, and how many entries they hold");
    // Reads only support::VERSION and does not touch the books, unlike the health route above.
    g.get("/api/support/version", [](const http::Call&) { return http::Reply(json{{"version", support::VERSION}}); })
        .summary("The running program's version");
}

}  // namespace routers
