// Routes of this group; filled in as its features land.
#include "http/api.h"

namespace routers {

void workflow_routes(http::Group&) {}

}  // namespace routers
