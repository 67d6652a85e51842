// Receipt archive routes of the receipts group: the summary, scanning, matching, reading
// the unparsed files, the listing, settling a row, recording a missing entry and serving
// a row's file (only from inside the receipts root).
#include <fstream>
#include <sstream>

#include "config/config.h"
#include "http/api.h"
#include "money.h"
#include "services/receipts/archive.h"
#include "support/errors.h"
#include "support/text.h"

namespace routers {
namespace {

// The limit defaults to READ_LIMIT_DEFAULT and must not be negative. The handler also caps it at
// READ_LIMIT_MAX. The year may be null, which year_param turns into no year.
const http::Model ReadIn{"ArchiveReadIn",
                         {http::integer("limit").def(archive::READ_LIMIT_DEFAULT).ge(0), http::str("fy").nullable()}};
// The action is required. A null or absent txn_id reaches archive::resolve as an empty optional.
const http::Model ResolveIn{"ArchiveResolveIn", {http::str("action").required(), http::integer("txn_id").nullable()}};
const http::Model RecordIn{"ArchiveRecordIn",
                           {http::integer("category_id").required(), http::str("description").nullable(),
                            http::str("txn_date").nullable(), http::number("amount_dollars").nullable(),
                            http::integer("account_id").nullable(), http::number("business_use_pct").nullable()}};

// Turns a year value into an optional. A value that is not a string, or holds only whitespace,
// gives no year. Any other string is trimmed, so " 2025 " becomes "2025".
std::optional<std::string> year_param(const json& v) {
    return v.is_string() && !text::trim(v.get<std::string>()).empty()
               ? std::optional<std::string>(text::trim(v.get<std::string>()))
               : std::nullopt;
}

// A JSON null gives an empty optional, and any other value is converted to T.
template <typename T>
std::optional<T> optional_of(const json& v) {
    return v.is_null() ? std::nullopt : std::optional<T>(v.get<T>());
}

// Only category_id is required. The optional fields stay empty when null. The amount is converted
// to cents only when a value was sent, so a null amount leaves amount_cents at its default.
archive::RecordFields record_fields(const json& body) {
    archive::RecordFields f;
    f.category_id = body["category_id"].get<int64_t>();
    f.description = optional_of<std::string>(body["description"]);
    f.txn_date = optional_of<std::string>(body["txn_date"]);
    if (!body["amount_dollars"].is_null()) f.amount_cents = money::to_cents(body["amount_dollars"]);
    f.account_id = optional_of<int64_t>(body["account_id"]);
    f.business_use_pct = optional_of<double>(body["business_use_pct"]);
    return f;
}

// Reads the whole file into memory before replying. A path that cannot be opened becomes NotFound,
// and the message carries the path.
http::Reply serve_file(int64_t index_id) {
    const auto path = archive::file_of(index_id);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw NotFound("The file has moved: " + path.string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // The extension is lowercased before the lookup, so ".PDF" and ".pdf" get the same media type.
    // An unknown extension gives an empty type, which falls back to application/octet-stream.
    std::string type = config::receipt_media_type(text::lower(path.extension().string()));
    if (type.empty()) type = "application/octet-stream";
    return http::Reply::file(bytes.str(), type, path.filename().string());
}

}  // namespace

void archive_routes(http::Group& g) {
    g.get("/api/receipt-audit", [](const http::Call& c) { return http::Reply(archive::summary(year_param(c.param("fy")))); })
        .query({http::str("fy")})
        .summary("The receipts archive matched against the books: counts by status, kind and year");

    g.post("/api/receipt-audit/scan",
           [](const http::Call& c) {
               // Matching runs only when the scan reported no "error" key. Its result is added
               // under "match", so one reply carries both the scan and the match.
               json stats = archive::scan(c.param("rescan").get<bool>());
               if (!stats.contains("error")) stats["match"] = archive::match();
               return http::Reply(stats);
           })
        .query({http::boolean("rescan").def(false)})
        .summary("Index every file in the receipts folder, then match them to the books");

    g.post("/api/receipt-audit/match",
           [](const http::Call& c) { return http::Reply(archive::match(year_param(c.param("fy")))); })
        .query({http::str("fy")})
        .summary("Match the indexed files not yet settled to money-out entries");

    g.post("/api/receipt-audit/read",
           [](const http::Call& c) {
               const auto fy = year_param(c.body["fy"]);
               // The limit is capped before it is narrowed to int. A request for 1000000 becomes
               // READ_LIMIT_MAX.
               json stats = archive::read_unparsed(static_cast<int>(std::min<int64_t>(
                                                       c.body["limit"].get<int64_t>(), archive::READ_LIMIT_MAX)),
                                                   fy);
               // The files are matched again only when at least one was read, using the same year.
               // A reply with no "read" key counts as zero.
               if (stats.value("read", 0) > 0) stats["match"] = archive::match(fy);
               return http::Reply(stats);
           })
        .body(ReadIn)
        .summary("Have the receipt reader read files whose names gave no amount");

    g.get("/api/receipt-audit/list",
          [](const http::Call& c) {
              // As with reading, the list limit is capped at LIST_LIMIT_MAX before the cast.
              const int limit = static_cast<int>(std::min<int64_t>(c.param("limit").get<int64_t>(), archive::LIST_LIMIT_MAX));
              return http::Reply(archive::listing(year_param(c.param("fy")), c.param("status").get<std::string>(), limit));
          })
        .query({http::str("fy"), http::str("status").def("unmatched"),
                http::integer("limit").def(archive::LIST_LIMIT_DEFAULT).ge(0)})
        .summary("Indexed files of a year and status, newest first");

    g.post("/api/receipt-audit/{index_id}/resolve",
           [](const http::Call& c) {
               // The index id comes from the path. The action and the optional transaction id come
               // from the body.
               return http::Reply(archive::resolve(c.id("index_id"), c.body["action"].get<std::string>(),
                                                   optional_of<int64_t>(c.body["txn_id"])));
           })
        .path_param(http::integer("index_id"))
        .body(ResolveIn)
        .summary("Settle one indexed file by hand: link, ignore, logged or reset");

    g.post("/api/receipt-audit/{index_id}/record",
           [](const http::Call& c) {
               // The body's fields are gathered by record_fields, with the amount already in
               // cents.
               return http::Reply(archive::import_as_transaction(c.id("index_id"), record_fields(c.body)));
           })
        .path_param(http::integer("index_id"))
        .body(RecordIn)
        .summary("Record the entry an unrecorded receipt stands for");

    // Only the path's index id is given. Which file is served is decided by archive::file_of.
    g.get("/api/receipt-audit/{index_id}/file", [](const http::Call& c) { return serve_file(c.id("index_id")); })
        .path_param(http::integer("index_id"))
        .summary("An indexed file, as a download");
}

}  // namespace routers
