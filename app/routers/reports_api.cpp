// The dashboard, the statistics behind it and the ledger reports.
#include "http/api.h"

namespace routers {

void reports_routes(http::Group& g) {
    (void)g;
}

}  // namespace routers
