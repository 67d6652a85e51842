// (being written)
#include "http/api.h"

namespace routers {

void receipts_routes(http::Group&) {}

}  // namespace routers
