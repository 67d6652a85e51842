// Sales tax totals for a year, by quarter and by month, and the untaxed sales.
#include "http/api.h"

namespace routers {

void salestax_routes(http::Group& g) {
    (void)g;
}

}  // namespace routers
