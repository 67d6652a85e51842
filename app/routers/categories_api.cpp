// Category routes of the ledger group: the picker list, the editable listing, and
// creating, changing and deleting a category (with its entries moved elsewhere).
#include <httplib.h>

#include "http/api.h"
#include "services/ledger/categories.h"

namespace routers {

namespace {

// These are the values an edit may set. CategoryIn lists its own set, which also allows "" when a
// category is created.
const std::vector<std::string> TREATMENTS = {"standard", "input_taxed", "no_gst"};

// Only code, name and kind must be present. A null treatment, business-use percentage or contra
// flag falls back to the defaults listed here.
const http::Model CategoryIn{
    "CategoryIn",
    {http::str("code").required(), http::str("name").required(), http::str("kind").required(),
     http::str("gst_treatment").nullable().def("standard").one_of({"", "standard", "input_taxed", "no_gst"}),
     http::str("colour").nullable(), http::number("default_business_use_pct").nullable().def(100).ge(0).le(100),
     http::boolean("is_contra").nullable().def(false)}};

// Any object of changes: the fields below are checked for their type when present, and
// every other key is ignored.
const http::Model CategoryChanges{
    "CategoryChanges",
    {http::str("code"), http::str("name"), http::str("colour"), http::str("report_group"), http::str("notes"),
     http::str("gst_treatment").one_of(TREATMENTS), http::number("default_business_use_pct").ge(0).le(100),
     http::integer("sort"), http::any("is_active").doc("true or false"), http::any("is_contra").doc("true or false")}};

// Copies the checked body into a NewCategory. A colour is set only when it is a string. A
// treatment is set only when it is a non-empty string, so "" keeps NewCategory's own default.
categories::NewCategory new_category(const json& b) {
    categories::NewCategory c;
    c.code = b["code"].get<std::string>();
    c.name = b["name"].get<std::string>();
    c.kind = b["kind"].get<std::string>();
    if (b["colour"].is_string()) c.colour = b["colour"].get<std::string>();
    if (b["gst_treatment"].is_string() && !b["gst_treatment"].get<std::string>().empty())
        c.gst_treatment = b["gst_treatment"].get<std::string>();
    // A missing or non-numeric percentage reads as 0.
    const double pct = b["default_business_use_pct"].is_number() ? b["default_business_use_pct"].get<double>() : 0;
    // Zero means full business use, so 0 becomes 100 while 40 stays 40. The model's ge(0) bound
    // has already refused negative values.
    c.default_business_use_pct = pct == 0 ? 100 : pct;
    // The flag is true only for a JSON true. Null or absent gives false.
    c.is_contra = b["is_contra"].is_boolean() && b["is_contra"].get<bool>();
    return c;
}

}  // namespace

void categories_routes(http::Group& g) {
    // active_only defaults to true, so the picker gets only active categories unless it asks
    // otherwise.
    g.get("/api/categories", [](const http::Call& c) { return http::Reply(categories::all(c.param("active_only").get<bool>())); })
        .query({http::boolean("active_only").def(true)})
        .summary("The categories, active ones only unless asked, ordered by sort then name");
    g.get("/api/categories/editable", [](const http::Call&) { return http::Reply(categories::listing()); })
        .summary("Every category by kind, with its live entry count and whether the program depends on its code");
    g.post("/api/categories", [](const http::Call& c) {
         return http::Reply(categories::create(new_category(c.body)));
     })
        .body(CategoryIn)
        .summary("Add a category; it goes last in the list");
    g.patch("/api/categories/{category_id}", [](const http::Call& c) {
         // Only what the client sent is handed on, so fields that were left out are not touched.
         return http::Reply(categories::update(c.id("category_id"), c.sent()));
     })
        .path_param(http::integer("category_id"))
        .body(CategoryChanges)
        .summary("Rename, recode, recolour or switch a category off or on; its kind never changes");
    g.del("/api/categories/{category_id}", [](const http::Call& c) {
         // The target is optional. Anything but an integer, absent included, is passed on as no
         // target.
         const json target = c.param("reassign_to");
         auto removed = categories::remove(c.id("category_id"),
                                           target.is_number_integer() ? std::optional(target.get<int64_t>()) : std::nullopt);
         // The reply names the deleted category by its code and counts the entries moved to the
         // target.
         return http::Reply(json{{"deleted", removed.code}, {"entries_moved", removed.entries_moved}});
     })
        .path_param(http::integer("category_id"))
        .query({http::integer("reassign_to").doc("the category that takes its entries")})
        .summary("Delete a category, moving its entries into another of the same kind");
}

}  // namespace routers
