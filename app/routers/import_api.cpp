// Spreadsheet import routes of the data group: preview an upload, import it (or try it
// with a dry run), saved profiles, and the list of import batches with undo.
#include <httplib.h>

#include "http/api.h"
#include "services/importer/importer.h"

namespace routers {
namespace {

// An empty string counts as absent as well as a non-string. So a delimiter of "" falls back to ","
// and an empty sheet name means no sheet.
std::optional<std::string> text_field(const json& value) {
    return value.is_string() && !value.get_ref<const std::string&>().empty()
               ? std::optional<std::string>(value.get<std::string>())
               : std::nullopt;
}

// Falls back to "upload.csv" when there is no upload or it has no name.
std::string filename_of(const httplib::MultipartFormData* upload) {
    return upload && !upload->filename.empty() ? upload->filename : "upload.csv";
}

// Builds the import options from the multipart fields. The mapping text is required and is parsed
// by read_mapping. invert and dry_run rely on their false defaults being filled in by the spec.
importer::ImportOptions options_from(const http::Call& c) {
    const json& b = c.body;
    importer::ImportOptions o;
    o.mapping = importer::read_mapping(b["mapping"].get<std::string>());
    o.delimiter = text_field(b["delimiter"]).value_or(",");
    // The account is set only when an integer was sent. Null leaves it unset.
    if (b["account_id"].is_number_integer()) o.account_id = b["account_id"].get<int64_t>();
    o.invert = b["invert"].get<bool>();
    o.dry_run = b["dry_run"].get<bool>();
    o.sheet = text_field(b["sheet"]);
    o.date_order = text_field(b["date_order"]);
    // Uses the same name fallback as the preview, so a nameless upload is recorded as
    // "upload.csv".
    o.filename = filename_of(c.upload("file"));
    return o;
}

// After a real run: the profile asked for, then the file's layout (never a reason to fail).
void keep_choices(const std::string& bytes, const importer::ImportOptions& o,
                  const std::optional<std::string>& save_as) {
    // The profile is saved outside the try block, so only the layout step below is guarded.
    if (save_as) importer::save_profile(*save_as, o.mapping, o.delimiter, o.account_id, o.invert);
    // Any exception from reading the headings or remembering the layout is swallowed, so the
    // import's result is still returned.
    try {
        importer::remember_layout(importer::headings_of(bytes, o.sheet), o.mapping, o.date_order, o.filename);
    } catch (...) {
    }
}

// The reply from sniff is extended with the file name, the saved profile names and any layout
// remembered for these headings.
json preview(const http::Call& c) {
    const auto* upload = c.upload("file");
    const auto sheet = text_field(c.body["sheet"]);
    json reply = importer::sniff(upload->content, sheet);
    // The headings are taken from sniff's own "headers" entry, so the remembered layout is looked
    // up by exactly what the preview shows.
    const importer::Row headings = reply["headers"].get<importer::Row>();
    reply["filename"] = filename_of(upload);
    const json saved = importer::profiles();
    json names = json::array();
    // Only the names of the saved profiles are listed, not their contents.
    for (const auto& [name, profile] : saved.items()) names.push_back(name);
    reply["profiles"] = names;
    reply["remembered"] = importer::remembered_layout(headings);
    return reply;
}

}  // namespace

void import_routes(http::Group& g) {
    // The limit defaults to 50 and must not be negative.
    g.get("/api/import/batches",
          [](const http::Call& c) { return http::Reply(importer::batches(c.param("limit").get<int64_t>())); })
        .query({http::integer("limit").def(50).ge(0)})
        .summary("The newest import batches, highest number first");

    g.del("/api/import/batches/{batch_id}",
          [](const http::Call& c) { return http::Reply(importer::undo_batch(c.id("batch_id"))); })
        .path_param(http::integer("batch_id"))
        .summary("Undo an import: remove its entries and the batch");

    g.post("/api/import/csv/preview", [](const http::Call& c) { return http::Reply(preview(c)); })
        .multipart({http::file("file").required(), http::str("sheet")})
        .summary("Read the start of a CSV or xlsx file: headings, first rows and a suggested mapping");

    g.post("/api/import/csv",
           [](const http::Call& c) {
               // The options are built before importing, so a bad mapping fails before any rows
               // are read.
               const importer::ImportOptions options = options_from(c);
               const std::string& bytes = c.upload("file")->content;
               json result = importer::import_csv(bytes, options);
               // Choices are kept only after a real run, never after a dry run. This happens after
               // the import has finished.
               if (!options.dry_run) keep_choices(bytes, options, text_field(c.body["save_as"]));
               return http::Reply(std::move(result));
           })
        .multipart({http::file("file").required(), http::str("mapping").required(), http::str("delimiter").def(","),
                    http::integer("account_id").nullable(), http::boolean("invert").def(false),
                    http::boolean("dry_run").def(false), http::str("save_as"), http::str("sheet"),
                    http::str("date_order")})
        .summary("Import a CSV or xlsx file through a column mapping (or count what it would do)");

    g.get("/api/import/csv/profiles", [](const http::Call&) { return http::Reply(importer::profiles()); })
        .summary("Every saved import profile");

    // The profile name comes from the path. The reply is what importer::delete_profile returns.
    g.del("/api/import/csv/profiles/{name}",
          [](const http::Call& c) {
              return http::Reply(importer::delete_profile(c.param("name").get<std::string>()));
          })
        .path_param(http::str("name"))
        .summary("Delete a saved import profile; the remaining profiles");
}

}  // namespace routers
