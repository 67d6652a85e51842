// Entry and account routes of the ledger group: list, open, add, edit and delete entries
// one at a time or in bulk, and list, add, edit and delete the accounts money sits in.
#include <httplib.h>

#include <algorithm>

#include "fy.h"
#include "http/api.h"
#include "money.h"
#include "services/ledger/accounts.h"
#include "services/ledger/bulk.h"
#include "services/ledger/ledger.h"
#include "support/errors.h"

namespace routers {

namespace {

// The allowed status values, used by both entry models.
const std::vector<std::string> STATUSES = {"confirmed", "needs_review", "void"};
const std::vector<std::string> TREATMENTS = {"standard", "input_taxed", "no_gst"};
// Caps a page of the entry list: a limit of 5000 is served as 2000.
constexpr int64_t MAX_PAGE = 2000;

// The entry fields both entry payloads share; `required` for the three a new entry needs.
std::vector<http::Field> entry_fields(bool creating) {
    // When creating, a field is required; when editing, it may be null. So no field is required in
    // an edit.
    auto need = [&](http::Field f) { return creating ? f.required() : f.nullable(); };
    // Only date, description and amount depend on creating. A new entry's status defaults to
    // "confirmed", while an edit's status may be null.
    return {need(http::str("txn_date")),
            need(http::str("description")),
            need(http::number("amount_dollars")),
            http::integer("category_id").nullable(),
            http::integer("account_id").nullable(),
            http::integer("contact_id").nullable(),
            http::str("contact_name").nullable(),
            http::str("reference").nullable(),
            http::str("notes").nullable(),
            http::str("gst_treatment").nullable().one_of(TREATMENTS),
            http::number("gst_dollars").nullable(),
            http::number("business_use_pct").nullable().ge(0).le(100),
            creating ? http::str("status").def("confirmed").one_of(STATUSES)
                     : http::str("status").nullable().one_of(STATUSES)};
}

const http::Model TxnIn{"TxnIn", entry_fields(true)};
// The edit model adds two flags, learn_rule and dry_run, both false by default. entry_patch drops
// them from the fields it stores.
const http::Model TxnPatch{"TxnPatch", [] {
                               auto f = entry_fields(false);
                               f.push_back(http::boolean("learn_rule").def(false));
                               f.push_back(http::boolean("dry_run").def(false));
                               return f;
                           }()};
// Bulk delete takes only a required list of integer ids.
const http::Model BulkDelete{"BulkDelete", {http::list("ids", http::Type::Integer).required()}};
// Besides the ids, every change is optional. The handler strips ids, contact_name and dry_run, so
// the remaining keys are the changes.
const http::Model BulkPatch{"BulkPatch",
                            {http::list("ids", http::Type::Integer).required(), http::integer("category_id").nullable(),
                             http::str("status").nullable(), http::number("business_use_pct").nullable().ge(0).le(100),
                             http::str("contact_name").nullable(), http::boolean("dry_run").def(false)}};
// Only the name is required. The kind defaults to "bank", and the tax-reserve flag defaults to
// false.
const http::Model AccountIn{"AccountIn",
                            {http::str("name").required(), http::str("kind").def("bank").nullable(),
                             http::number("opening_balance_dollars").nullable(), http::str("opening_date").nullable(),
                             http::boolean("is_tax_reserve").def(false), http::str("notes").nullable()}};
// Every account field may be left out or null, so an edit can change a single field.
const http::Model AccountPatch{"AccountPatch",
                               {http::str("name").nullable(), http::str("kind").nullable(),
                                http::number("opening_balance_dollars").nullable(),
                                http::str("opening_date").nullable(), http::boolean("is_tax_reserve").nullable(),
                                http::boolean("is_active").nullable(), http::str("notes").nullable()}};

// A JSON null gives an empty optional. Any other value is converted to T.
template <typename T>
std::optional<T> maybe(const json& v) {
    if (v.is_null()) return std::nullopt;
    return v.get<T>();
}

// The person's names for the money fields, as refusals name them.
constexpr const char* AMOUNT = "Amount";
// The label checked_cents uses when it refuses an opening balance.
constexpr const char* OPENING_BALANCE = "Opening balance";
// The tax's display name, fetched on each call from fy::tax_name.
std::string tax_field() { return fy::tax_name(true); }

// Builds a NewEntry from a body that has already been checked. The contact name is not read here;
// the create handler passes it separately.
ledger::NewEntry new_entry(const json& b) {
    ledger::NewEntry e;
    e.txn_date = b["txn_date"];
    e.description = b["description"].get<std::string>();
    // A refused or null amount falls back to 0 cents. The tax amount below stays optional instead.
    e.amount_cents = money::checked_cents(b["amount_dollars"], AMOUNT).value_or(0);
    e.category_id = maybe<int64_t>(b["category_id"]);
    e.account_id = maybe<int64_t>(b["account_id"]);
    e.contact_id = maybe<int64_t>(b["contact_id"]);
    e.reference = maybe<std::string>(b["reference"]);
    e.notes = maybe<std::string>(b["notes"]);
    e.gst_treatment = maybe<std::string>(b["gst_treatment"]);
    e.gst_cents = money::checked_cents(b["gst_dollars"], tax_field());
    e.business_use_pct = maybe<double>(b["business_use_pct"]);
    // The model's default of "confirmed" guarantees a status string here.
    e.status = b["status"].get<std::string>();
    return e;
}

// An edit's fields with money in cents; a null amount or tax is left out.
json entry_patch(json sent) {
    // Every sent key is copied except the two money fields and the three handled separately by the
    // caller.
    json fields = json::object();
    for (const auto& [key, value] : sent.items()) {
        if (key == "amount_dollars" || key == "gst_dollars" || key == "learn_rule" || key == "contact_name" ||
            key == "dry_run")
            continue;
        fields[key] = value;
    }
    // Converted only when the key was sent. A null amount or tax gives an empty optional and so is
    // left out of the fields.
    const auto amount = sent.contains("amount_dollars") ? money::checked_cents(sent["amount_dollars"], AMOUNT)
                                                         : std::nullopt;
    const auto tax = sent.contains("gst_dollars") ? money::checked_cents(sent["gst_dollars"], tax_field())
                                                  : std::nullopt;
    if (amount) fields["amount_cents"] = *amount;
    if (tax) fields["gst_cents"] = *tax;
    return fields;
}

// A true/false field of the body, false when absent.
bool flag(const json& sent, const char* key) {
    // A non-boolean value counts as false, so the string "true" does not set the flag.
    return sent.contains(key) && sent[key].is_boolean() && sent[key].get<bool>();
}

// An absent key gives an empty optional, while a sent null is kept as a JSON null inside it. The
// two cases therefore reach the caller as different values.
std::optional<json> contact_name_sent(const json& sent) {
    if (!sent.contains("contact_name")) return std::nullopt;
    return sent["contact_name"];
}

// Fills the list query from query parameters. limit, offset and uncategorised rely on the defaults
// in the query spec, so they are always present.
ledger::ListQuery list_query(const json& p) {
    ledger::ListQuery q;
    // Each pair ties a parameter name to its slot, so all nine text filters share one
    // null-or-string conversion.
    for (auto [name, slot] : {std::pair{"fy", &q.fy}, {"start", &q.start}, {"end", &q.end}, {"kind", &q.kind},
                              {"status", &q.status}, {"search", &q.search}, {"source", &q.source},
                              {"sort", &q.sort}, {"direction", &q.direction}})
        *slot = maybe<std::string>(p[name]);
    q.category_id = maybe<int64_t>(p["category_id"]);
    q.account_id = maybe<int64_t>(p["account_id"]);
    // Capped at MAX_PAGE, for example 5000 becomes 2000. The spec's ge(0) has already refused a
    // negative limit.
    q.limit = std::min(p["limit"].get<int64_t>(), MAX_PAGE);
    q.offset = p["offset"].get<int64_t>();
    q.uncategorised = p["uncategorised"].get<bool>();
    return q;
}

void entry_routes(http::Group& g) {
    // The ids are read with http::int_list.
    g.post("/api/transactions/bulk-delete", [](const http::Call& c) {
         return http::Reply(entries::bulk_delete(http::int_list(c.body["ids"])));
     })
        .body(BulkDelete)
        .summary("Delete several entries after a full backup");
    g.post("/api/transactions/bulk", [](const http::Call& c) {
         // Works on a copy of what was sent, so keys can be removed.
         json sent = c.sent();
         const auto ids = http::int_list(sent["ids"]);
         auto contact = contact_name_sent(sent);
         const bool dry_run = flag(sent, "dry_run");
         // Removing the ids, contact and dry-run flag leaves only the field changes for bulk_edit.
         sent.erase("ids");
         sent.erase("contact_name");
         sent.erase("dry_run");
         return http::Reply(entries::bulk_edit(ids, sent, contact, dry_run));
     })
        .body(BulkPatch)
        .summary("Give several entries the same category, status, business use or supplier; a dry run counts "
                 "what would change, and how many would change direction");
    g.get("/api/transactions", [](const http::Call& c) {
         return http::Reply(ledger::list_transactions(list_query(c.params)));
     })
        .query({http::str("fy"), http::str("start"), http::str("end"), http::str("kind"), http::str("status"),
                http::str("search"), http::str("source"), http::str("sort"), http::str("direction"),
                http::integer("category_id"), http::integer("account_id"), http::integer("limit").def(200).ge(0),
                http::integer("offset").def(0).ge(0), http::boolean("uncategorised").def(false)})
        .summary("The filtered, sorted, paged entry list with its totals");
    g.get("/api/transactions/{txn_id}", [](const http::Call& c) {
         const int64_t id = c.id("txn_id");
         // A null row means there is no such entry, and it is answered with NotFound naming the
         // id.
         json row = ledger::get_transaction(id);
         if (row.is_null()) throw NotFound("There is no entry " + std::to_string(id) + ".");
         return http::Reply(row);
     })
        .path_param(http::integer("txn_id"))
        .summary("One entry with its category, account, supplier and receipt");
    g.post("/api/transactions", [](const http::Call& c) {
         // The contact name is passed as the raw JSON value, which may be null.
         return http::Reply(entries::create(new_entry(c.body), c.body["contact_name"]));
     })
        .body(TxnIn)
        .summary("Add an entry");
    g.patch("/api/transactions/{txn_id}", [](const http::Call& c) {
         const json sent = c.sent();
         // During a dry run, learn_rule is forced off, so a trial edit never learns a rule.
         const bool dry_run = flag(sent, "dry_run");
         json row = entries::edit(c.id("txn_id"), entry_patch(sent), contact_name_sent(sent),
                                  flag(sent, "learn_rule") && !dry_run, dry_run);
         return http::Reply(json{{"transaction", row}});
     })
        .path_param(http::integer("txn_id"))
        .body(TxnPatch)
        .summary("Change an entry; a dry run returns the entry as it would be stored and writes nothing");
    g.del("/api/transactions/{txn_id}", [](const http::Call& c) {
         return http::Reply(entries::remove(c.id("txn_id")));
     })
        .path_param(http::integer("txn_id"))
        .summary("Delete an entry; the reply's undo_id puts it back");
}

// Replaces opening_balance_dollars with opening_balance_cents when the key was sent. A null or
// refused value becomes 0 cents, not an omitted field. So sending null sets the opening balance to
// 0.
json account_patch(json sent) {
    if (sent.contains("opening_balance_dollars")) {
        sent["opening_balance_cents"] =
            money::checked_cents(sent["opening_balance_dollars"], OPENING_BALANCE).value_or(0);
        sent.erase("opening_balance_dollars");
    }
    return sent;
}

void account_routes(http::Group& g) {
    g.get("/api/accounts", [](const http::Call& c) {
         // include_inactive defaults to false, so accounts that have been switched off are hidden
         // unless asked for.
         return http::Reply(ledger::account_balances(c.param("include_inactive").get<bool>()));
     })
        .query({http::boolean("include_inactive").def(false)})
        .summary("Every account with its balance");
    g.post("/api/accounts", [](const http::Call& c) {
         const json& b = c.body;
         accounts::NewAccount a;
         a.name = b["name"].get<std::string>();
         a.kind = maybe<std::string>(b["kind"]);
         // A missing, null or refused opening balance becomes 0 cents.
         a.opening_balance_cents = money::checked_cents(b["opening_balance_dollars"], OPENING_BALANCE).value_or(0);
         a.opening_date = maybe<std::string>(b["opening_date"]);
         a.is_tax_reserve = b["is_tax_reserve"].get<bool>();
         a.notes = maybe<std::string>(b["notes"]);
         return http::Reply(accounts::add(a));
     })
        .body(AccountIn)
        .summary("Add an account");
    g.patch("/api/accounts/{account_id}", [](const http::Call& c) {
         return http::Reply(accounts::edit(c.id("account_id"), account_patch(c.sent())));
     })
        .path_param(http::integer("account_id"))
        .body(AccountPatch)
        .summary("Change an account, or switch it off");
    g.del("/api/accounts/{account_id}", [](const http::Call& c) {
         // The reply wraps what accounts::remove returns under "deleted".
         return http::Reply(json{{"deleted", accounts::remove(c.id("account_id"))}});
     })
        .path_param(http::integer("account_id"))
        .summary("Delete an account no entry is filed against");
}

}  // namespace

// Entry routes are registered first, then account routes, on the same group.
void ledger_routes(http::Group& g) {
    entry_routes(g);
    account_routes(g);
}

}  // namespace routers
