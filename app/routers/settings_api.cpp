// Settings, the audit log and the year-start preview (data group).
#include <httplib.h>

#include "http/api.h"
#include "services/settings/settings.h"
#include "services/settings/year_shift.h"

namespace routers {
namespace {

// Any object of keys and values; the handler reads the raw body to keep its key order.
const http::Model SettingsIn{"SettingsIn", {}};

}  // namespace

void settings_routes(http::Group& g) {
    g.get("/api/settings", [](const http::Call&) { return http::Reply(settings::read()); })
        .summary("Every stored setting with the computed values");
    g.put("/api/settings", [](const http::Call& c) { return http::Reply(settings::save(json::parse(c.request.body))); })
        .body(SettingsIn)
        .summary("Saves the keys given, in order; a start month first re-files every dated row");
    g.get("/api/settings/year-shift-preview",
          [](const http::Call& c) { return http::Reply(year_shift::preview(c.param("month").get<int64_t>())); })
        .query({http::integer("month").required()})
        .summary("What moving the year start to this month would change");
    g.get("/api/audit", [](const http::Call& c) { return http::Reply(settings::audit_log(c.param("limit").get<int64_t>())); })
        .query({http::integer("limit").def(100).ge(0)})
        .summary("The newest audit records, newest first");
}

}  // namespace routers
