// Placeholder until the routes are written.
#include "http/api.h"

namespace routers {
void connectors_routes(http::Group&) {}
}
