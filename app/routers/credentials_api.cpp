// Placeholder until the routes are written.
#include "http/api.h"

namespace routers {
void credentials_routes(http::Group&) {}
}
