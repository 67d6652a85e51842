// Health facts.
#include "services/settings/status.h"

#include "config/config.h"
#include "db/db.h"

namespace status {

json health() {
    // ok is always true; transactions counts every entry, void ones included, and is 0 when the
    // query gives nothing.
    return {{"ok", true},
            {"platform", config::platform()},
            {"database", config::db_path().string()},
            {"docs_available", config::docs_available()},
            {"receipts_root", config::receipts_root().string()},
            {"transactions", db::scalar("SELECT COUNT(*) FROM transactions", {}, 0)}};
}

}  // namespace status
