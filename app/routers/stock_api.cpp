// Profit and loss, stock counts and the stocktake worksheet.
#include "http/api.h"

namespace routers {

void stock_routes(http::Group& g) {
    (void)g;
}

}  // namespace routers
