// (being written)
#include "http/api.h"

namespace routers {

void archive_routes(http::Group&) {}

}  // namespace routers
