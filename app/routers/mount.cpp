// The route groups, in order: core, ledger, data, advice, workflow, then the service's
// own health route.
#include "routers/mount.h"

#include "http/api.h"

namespace routers {

void system_routes(http::Group& g);

void mount_all(http::Api& api) {
    http::Group system(api, "system");
    system_routes(system);
}

}  // namespace routers
