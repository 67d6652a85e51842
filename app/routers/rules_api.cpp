// Rule and supplier routes of the ledger group: list, create, change and delete rules,
// apply them to entries awaiting review, and list, rename, merge and delete suppliers.
#include <httplib.h>

#include "db/db.h"
#include "http/api.h"
#include "services/rules/recategorise.h"
#include "services/rules/rules.h"
#include "services/rules/suppliers.h"

namespace routers {

namespace {

// The only values one_of accepts for match_field; a rule must use one of these words.
const std::vector<std::string> MATCH_FIELDS = {"any", "description", "reference", "vendor"};
const std::vector<std::string> MATCH_TYPES = {"contains", "starts", "equals", "regex"};
const std::vector<std::string> TREATMENTS = {"standard", "input_taxed", "no_gst"};

// A new rule matches "any" field with "contains" at priority 50 unless told otherwise.
// gst_treatment may be null or one of TREATMENTS.
const http::Model RuleIn{"RuleIn",
                         {http::str("pattern").required(), http::integer("category_id").required(),
                          http::str("match_field").def("any").one_of(MATCH_FIELDS),
                          http::str("match_type").def("contains").one_of(MATCH_TYPES),
                          http::number("business_use_pct").nullable().ge(0).le(100),
                          http::str("gst_treatment").nullable().one_of(TREATMENTS),
                          http::integer("priority").def(50)}};

// Every field may be null. The route hands rules::change c.sent() rather than the whole body.
const http::Model RulePatch{"RulePatch",
                            {http::str("pattern").nullable(), http::integer("category_id").nullable(),
                             http::number("business_use_pct").nullable().ge(0).le(100),
                             http::integer("priority").nullable()}};

// Ids to delete in one call; http::int_list turns them into the list rules::remove takes.
const http::Model RuleIds{"RuleIds", {http::list("ids", http::Type::Integer).required()}};
const http::Model SupplierName{"SupplierName", {http::str("name").required()}};
const http::Model MergeIn{"MergeIn", {http::integer("into_id").required()}};

// An empty string counts as absent here, so fy="" behaves like no fy at all.
std::optional<std::string> optional_text(const json& v) {
    if (!v.is_string() || v.get<std::string>().empty()) return std::nullopt;
    return v.get<std::string>();
}

void rule_routes(http::Group& g) {
    g.get("/api/rules", [](const http::Call&) { return http::Reply(rules::list_all()); })
        .summary("Every rule with its category's code and name, by priority then id");
    g.post("/api/rules", [](const http::Call& c) { return http::Reply(rules::create(c.body)); })
        .body(RuleIn)
        .summary("Create a rule");
    g.post("/api/rules/delete", [](const http::Call& c) {
         return http::Reply(json{{"deleted", rules::remove(http::int_list(c.body["ids"]))}});
     })
        .body(RuleIds)
        .summary("Delete several rules; entries already filed are not touched");
    // only_review defaults to true; pass false to let the rules re-file entries beyond those
    // awaiting review.
    g.post("/api/rules/apply", [](const http::Call& c) {
         return http::Reply(
             recategorise::apply_rules(optional_text(c.param("fy")), c.param("only_review").get<bool>()));
     })
        .query({http::str("fy"), http::boolean("only_review").def(true)})
        .summary("Re-file entries by the rules");
    g.patch("/api/rules/{rule_id}", [](const http::Call& c) {
         return http::Reply(rules::change(c.id("rule_id"), c.sent()));
     })
        .path_param(http::integer("rule_id"))
        .body(RulePatch)
        .summary("Change a rule's pattern, category, business use or priority");
    // The single delete reuses rules::remove with a one-element list. It ignores what remove
    // returns and replies with the path id.
    g.del("/api/rules/{rule_id}", [](const http::Call& c) {
         int64_t id = c.id("rule_id");
         rules::remove({id});
         return http::Reply(json{{"deleted", id}});
     })
        .path_param(http::integer("rule_id"))
        .summary("Delete a rule; entries already filed are not touched");
}

void supplier_routes(http::Group& g) {
    g.get("/api/contacts", [](const http::Call&) { return http::Reply(suppliers::list_all()); })
        .summary("Every supplier with its live entries and what was spent");
    // db::commit runs only after rename returns, so an exception from rename leaves nothing
    // committed. The merge and delete routes below follow the same order.
    g.put("/api/contacts/{supplier_id}", [](const http::Call& c) {
         json row = suppliers::rename(c.id("supplier_id"), c.body["name"].get<std::string>());
         db::commit();
         return http::Reply(row);
     })
        .path_param(http::integer("supplier_id"))
        .body(SupplierName)
        .summary("Rename a supplier");
    // The path supplier is the one removed; into_id names the supplier that receives its entries
    // and rules.
    g.post("/api/contacts/{supplier_id}/merge", [](const http::Call& c) {
         json result = suppliers::merge(c.id("supplier_id"), c.body["into_id"].get<int64_t>());
         db::commit();
         return http::Reply(result);
     })
        .path_param(http::integer("supplier_id"))
        .body(MergeIn)
        .summary("Move a supplier's entries and rules to another supplier and remove it");
    g.del("/api/contacts/{supplier_id}", [](const http::Call& c) {
         json result = suppliers::remove(c.id("supplier_id"));
         db::commit();
         return http::Reply(result);
     })
        .path_param(http::integer("supplier_id"))
        .summary("Remove a supplier; its entries keep everything else");
}

}  // namespace

// Rule routes are added before supplier routes. The two sets use different paths, /api/rules and
// /api/contacts.
void rules_routes(http::Group& g) {
    rule_routes(g);
    supplier_routes(g);
}

}  // namespace routers
