// Public header of services/settings/, included by the routers.
// Facts about the running program for the status panel: where the books and documents
// are and how many entries there are. Reads only; safe from any thread.
#pragma once
#include "support/json.h"

namespace status {
// {ok, platform, database, docs_available, receipts_root, transactions}
json health();
}
