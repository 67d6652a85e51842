// Split routes of the ledger group: open the purchase any line belongs to, and save its
// lines (one line merges a split purchase back into one entry).
#include "http/api.h"
#include "services/ledger/splits.h"

namespace routers {

namespace {

// The line fields are checked by the splits service, which words each refusal for the
// person ("Line 2 needs an amount."), so the model only documents them.
const http::Model SplitLine{
    "SplitLine",
    {http::any("category_id").doc("integer, required: a spending category"),
     http::any("amount_cents").doc("integer, required: the line's amount in cents, above 0"),
     http::any("gst_cents").doc("integer or null: the tax inside the line; null works it out"),
     http::any("description").doc("text or null: trimmed and cut to 400 characters"),
     http::any("business_use_pct").doc("number or null: 0 to 100; null takes the category's default")}};

const http::Model SplitIn{"SplitIn", {http::list_of("lines", SplitLine).required()}};

}  // namespace

void splits_routes(http::Group& g) {
    g.get("/api/transactions/{txn_id}/split", [](const http::Call& c) {
         return http::Reply(splits::describe(c.id("txn_id")));
     })
        .path_param(http::integer("txn_id"))
        .summary("The purchase an entry belongs to, line by line, for the split editor");
    g.post("/api/transactions/{txn_id}/split", [](const http::Call& c) {
         return http::Reply(splits::split(c.id("txn_id"), c.body["lines"]));
     })
        .path_param(http::integer("txn_id"))
        .body(SplitIn)
        .summary("Replace a purchase by lines that add up to it; one line merges it back");
}

}  // namespace routers
