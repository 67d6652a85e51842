// Backup routes of the data group: status, Back Up Now, the restorable list, inspecting,
// taking in a file and restoring.
#include <httplib.h>

#include "http/api.h"
#include "services/backups/backups.h"
#include "support/errors.h"

namespace routers {
namespace {

// Confirm defaults to false, so a body that leaves it out is refused by the handler.
const http::Model RestoreIn{"RestoreIn", {http::str("path").required(), http::boolean("confirm").def(false)}};

// Only an integer JSON number counts. A fractional number, a string or a missing value gives an
// empty optional, not an error.
std::optional<int64_t> optional_integer(const json& value) {
    return value.is_number_integer() ? std::optional<int64_t>(value.get<int64_t>()) : std::nullopt;
}

}  // namespace

void backup_routes(http::Group& g) {
    g.get("/api/backup", [](const http::Call&) { return http::Reply(backups::status()); })
        .summary("When the books were last backed up and what each backups folder holds");

    // to_docs defaults to true, so a plain POST also writes the copy to the documents folder.
    g.post("/api/backup", [](const http::Call& c) { return http::Reply(backups::run(c.param("to_docs").get<bool>())); })
        .query({http::boolean("to_docs").def(true)})
        .summary("Back up now: a local snapshot, and a copy with a workbook in the documents folder");

    g.get("/api/backup/restorable", [](const http::Call&) { return http::Reply(backups::restorable()); })
        .summary("Every backup that can be restored, newest first");

    g.get("/api/backup/inspect",
          [](const http::Call& c) { return http::Reply(backups::inspect(c.param("path").get<std::string>())); })
        .query({http::str("path").required()})
        .summary("What a backup holds, read without changing it");

    g.post("/api/backup/add-file",
           [](const http::Call& c) {
               // The upload is used without a null check. This relies on the multipart spec
               // marking "file" as required.
               const auto* upload = c.upload("file");
               return http::Reply(backups::add_file(upload->filename, upload->content,
                                                    optional_integer(c.body["modified_ms"])));
           })
        .multipart({http::file("file").required(), http::integer("modified_ms")})
        .summary("Take in a backup file from elsewhere");

    g.post("/api/backup/restore",
           [](const http::Call& c) {
               // The check comes before anything is restored, so an unconfirmed request changes
               // nothing.
               if (!c.body["confirm"].get<bool>()) throw BadValue("A restore has to be confirmed.");
               return http::Reply(backups::restore(c.body["path"].get<std::string>()));
           })
        .body(RestoreIn)
        .summary("Replace the books with a backup, keeping the current books as a safety copy");
}

}  // namespace routers
