// The start-up sequence, run once before the server accepts a connection. Steps of
// later features join here in their place.
#include <algorithm>

#include "config/config.h"
#include "db/db.h"
#include "http/server.h"
#include "services/backups/backups.h"
#include "services/ledger/seed.h"
#include "services/receipts/reader.h"
#include "support/log.h"

namespace http {

void startup() {
    try {
        config::ensure_dirs();
        // Before any connection opens the books: an interrupted restore must be settled first.
        backups::clean_up_after_crash();
        db::migrate();
        json counts = seed::run();
        if (std::any_of(counts.begin(), counts.end(), [](const json& n) { return n != 0; }))
            support::log().info("Seeded: {}", counts.dump());
        if (config::demo()) config::demo_guard();
        // Readings cut off by a crash or a stop are read again, without anyone asking.
        json resumed = reading::resume_after_restart();
        if (resumed["reset"] != 0 || resumed["queued"] != 0)
            support::log().info("Receipts to read after the restart: {}", resumed.dump());
        db::set_setting("last_started_at", db::now_iso());
    } catch (const std::exception& e) {
        support::log().error("Ledgerwick could not start: {}", e.what());
        throw;
    }
}

}  // namespace http
