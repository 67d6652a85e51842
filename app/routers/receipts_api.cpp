// Receipt routes of the receipts group: uploading documents, the inbox folders, the review
// queue, approving, reading again, discarding, attaching a document to an entry and
// detaching it, and serving a receipt's file.
#include <httplib.h>

#include "http/api.h"
#include "money.h"
#include "services/receipts/reader.h"
#include "services/receipts/receipts.h"
#include "support/errors.h"

namespace routers {
namespace {

// Body of the approve route. approval_from copies each field into a receipts::Approval, so a field
// added here has to be read there too; learn_rule defaults to true when left out.
const http::Model ApprovalIn{"ReceiptApproval",
                             {http::str("txn_date").required().max_len(100),
                              http::str("description").required().max_len(1000),
                              http::number("amount_dollars").required(),
                              http::integer("category_id").required(),
                              http::integer("account_id").nullable(),
                              http::str("reference").nullable().max_len(200),
                              http::str("notes").nullable().max_len(10000),
                              http::number("business_use_pct").nullable().ge(0).le(100),
                              http::number("gst_dollars").nullable(),
                              http::boolean("learn_rule").def(true)}};

// Each element of files goes to receipts::remove_inbox_leftovers as it stands; only the list
// itself is checked here, not the shape of its objects.
const http::Model InboxRemoveIn{"InboxRemove", {http::list("files", http::Type::Object).required()}};
// A missing or null folder reaches open_inbox_folder as an empty optional through optional_text.
const http::Model OpenInboxIn{"OpenInbox", {http::str("folder").nullable()}};

// Only a JSON string gives a value; null, a missing key or a number all give nullopt. An empty
// string stays an empty string here, unlike the version in the rules routes.
std::optional<std::string> optional_text(const json& v) {
    return v.is_string() ? std::optional<std::string>(v.get<std::string>()) : std::nullopt;
}

// The dollar figures become cents through money::checked_cents. When the amount gives no value it
// falls back to 0 cents, while a missing tax figure stays an empty optional. account_id and
// business_use_pct are set only when the body holds a number of the right kind, so null leaves the
// Approval's own defaults.
receipts::Approval approval_from(const json& b) {
    receipts::Approval a;
    a.txn_date = b["txn_date"].get<std::string>();
    a.description = b["description"].get<std::string>();
    a.amount_cents = money::checked_cents(b["amount_dollars"], "Amount").value_or(0);
    a.category_id = b["category_id"].get<int64_t>();
    if (b["account_id"].is_number_integer()) a.account_id = b["account_id"].get<int64_t>();
    a.reference = optional_text(b["reference"]);
    a.notes = optional_text(b["notes"]);
    if (b["business_use_pct"].is_number()) a.business_use_pct = b["business_use_pct"].get<double>();
    a.gst_cents = money::checked_cents(b["gst_dollars"], "Tax");
    a.learn_rule = b["learn_rule"].get<bool>();
    return a;
}

// The uploaded file's name, or the stand-in name (which has no extension, so it is refused).
std::string name_of(const httplib::MultipartFormData* upload, const char* fallback) {
    // A null upload and an upload with an empty filename both get the fallback.
    return upload && !upload->filename.empty() ? upload->filename : fallback;
}

// Hands new receipts waiting to be read to the background reader.
int64_t read_in_background(const json& ids) {
    // Counts only the receipts actually handed to reading::read_later. An id with no row, or a row
    // whose ocr_status is anything but "pending", is skipped. For example, ids [3, 4] where 4 is
    // already read queue one receipt and return 1.
    int64_t queued = 0;
    for (const auto& id : ids) {
        const json row = receipts::get(id.get<int64_t>());
        if (!row.is_null() && row["ocr_status"] == "pending") {
            reading::read_later(id.get<int64_t>());
            ++queued;
        }
    }
    return queued;
}

// ingest_bytes marks a repeat upload with "_duplicate". The flag is read and erased, so it never
// reaches the client, and a duplicate is never queued for reading. auto_read comes from the
// multipart fields, where it defaults to true.
json upload(const http::Call& c) {
    const auto* file = c.upload("file");
    json row = receipts::ingest_bytes(file->content, name_of(file, "receipt"), "upload");
    const bool duplicate = row.value("_duplicate", false);
    row.erase("_duplicate");
    if (!duplicate && c.body["auto_read"].get<bool>()) read_in_background(json::array({row["id"]}));
    return {{"duplicate", duplicate}, {"receipt", row}};
}

// "attachment" is ten characters, so replacing the first ten turns "attachment;
// filename=\"a.pdf\"" into "inline; filename=\"a.pdf\"" and keeps the file name. A header that
// does not start with "attachment" is left alone.
http::Reply serve_file(const http::Call& c) {
    receipts::StoredFile f = receipts::file_of(c.id("receipt_id"));
    http::Reply reply = http::Reply::file(std::move(f.bytes), f.mime, f.name.empty() ? "receipt" : f.name);
    // Shown in the browser (a picture or its PDF viewer), still saved under its own name.
    for (auto& [name, value] : reply.headers)
        if (name == "Content-Disposition" && value.starts_with("attachment")) value.replace(0, 10, "inline");
    return reply;
}

// Attaching uses "document" as the fallback name, where an upload uses "receipt".
void document_routes(http::Group& g) {
    g.post("/api/transactions/{txn_id}/document", [](const http::Call& c) {
         const auto* file = c.upload("file");
         return http::Reply(receipts::attach_to_transaction(c.id("txn_id"), file->content, name_of(file, "document")));
     })
        .path_param(http::integer("txn_id"))
        .multipart({http::file("file").required()})
        .summary("File a document against an entry, straight into the archive");
    g.del("/api/transactions/{txn_id}/document",
          [](const http::Call& c) { return http::Reply(receipts::detach(c.id("txn_id"))); })
        .path_param(http::integer("txn_id"))
        .summary("Take an entry's document off it; the receipt goes back to the review queue");
}

}  // namespace

// The fixed paths such as queue, upload and inbox-leftovers are added before the {receipt_id}
// paths. Keep new fixed paths above them.
void receipts_routes(http::Group& g) {
    // The limit is capped at 10000, so the cast to int cannot overflow.
    g.get("/api/receipts/queue",
          [](const http::Call& c) { return http::Reply(receipts::queue(static_cast<int>(c.param("limit").get<int64_t>()))); })
        .query({http::integer("limit").def(100).ge(0).le(10000)})
        .summary("Receipts waiting for review: read ones first, then the newest");
    g.post("/api/receipts/upload", [](const http::Call& c) { return http::Reply(upload(c)); })
        .multipart({http::file("file").required(), http::boolean("auto_read").def(true)})
        .summary("File a receipt; it is read in the background when a reader key is set");
    // Only the ids listed under receipt_ids in the scan result are offered to the reader, and
    // extraction.queued reports how many of them were still pending.
    g.post("/api/receipts/scan-inbox", [](const http::Call& c) {
         json result = receipts::scan_inbox();
         if (c.param("auto_read").get<bool>())
             result["extraction"] = {{"queued", read_in_background(result["receipt_ids"])}};
         return http::Reply(std::move(result));
     })
        .query({http::boolean("auto_read").def(true)})
        .summary("File every new document in the inbox folders");
    g.get("/api/receipts/inbox-leftovers", [](const http::Call&) { return http::Reply(receipts::inbox_leftovers()); })
        .summary("Files in the inbox folders that are already filed");
    g.post("/api/receipts/inbox-remove",
           [](const http::Call& c) { return http::Reply(receipts::remove_inbox_leftovers(c.body["files"])); })
        .body(InboxRemoveIn)
        .summary("Delete inbox copies of documents already filed");
    g.post("/api/receipts/open-inbox", [](const http::Call& c) {
         return http::Reply(json{{"opened", receipts::open_inbox_folder(optional_text(c.body["folder"]))}});
     })
        .body(OpenInboxIn)
        .summary("Show an inbox folder in the file manager");
    // A null row from receipts::get becomes a NotFound error instead of a null body.
    g.get("/api/receipts/{receipt_id}", [](const http::Call& c) {
         json row = receipts::get(c.id("receipt_id"));
         if (row.is_null()) throw NotFound("No such receipt");
         return http::Reply(std::move(row));
     })
        .path_param(http::integer("receipt_id"))
        .summary("One receipt, with its reading state");
    // Runs the reading now and replies with its result, unlike the upload and scan routes, which
    // hand receipts to read_later.
    g.post("/api/receipts/{receipt_id}/read",
           [](const http::Call& c) { return http::Reply(reading::run_extraction(c.id("receipt_id"))); })
        .path_param(http::integer("receipt_id"))
        .summary("Read a receipt now (again, after a failure)");
    g.post("/api/receipts/{receipt_id}/approve", [](const http::Call& c) {
         return http::Reply(receipts::approve(c.id("receipt_id"), approval_from(c.body)));
     })
        .path_param(http::integer("receipt_id"))
        .body(ApprovalIn)
        .summary("Record a receipt as an entry and file it in the archive");
    // The reply echoes the id from the path; nothing from discard is returned.
    g.del("/api/receipts/{receipt_id}", [](const http::Call& c) {
         receipts::discard(c.id("receipt_id"));
         return http::Reply(json{{"deleted", c.id("receipt_id")}});
     })
        .path_param(http::integer("receipt_id"))
        .summary("Discard a receipt waiting for review (its file stays)");
    g.get("/api/receipts/{receipt_id}/file", serve_file)
        .path_param(http::integer("receipt_id"))
        .summary("A receipt's file, shown inline");
    // 86400 seconds is one day. "private" lets only the user's own browser keep the copy.
    g.get("/api/receipts/{receipt_id}/thumbnail", [](const http::Call& c) {
         http::Reply reply = http::Reply::file(receipts::thumbnail_of(c.id("receipt_id")), "image/jpeg");
         // Named by the photo's contents, so a browser may keep it as long as it likes.
         reply.headers.emplace_back("Cache-Control", "private, max-age=86400");
         return reply;
     })
        .path_param(http::integer("receipt_id"))
        .summary("A small JPEG of a receipt's photo for the review queue");
    // The entry-document routes share this group but live under /api/transactions.
    document_routes(g);
}

}  // namespace routers
