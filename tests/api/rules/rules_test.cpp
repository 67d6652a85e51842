// Rules, suppliers and the bulk tool over HTTP: what each endpoint stores and replies,
// its refusals with their statuses and sentences, "only fields sent change" on a rule,
// and that every change is committed when the reply arrives.
#include <gtest/gtest.h>

#include <string>

#include "db/db.h"
#include "services/ledger/ledger.h"
#include "services/rules/suppliers.h"
#include "support/api_server.h"

namespace {

using testing_support::ApiTest;

// The exact sentence both POST and PATCH return for a pattern shorter than two characters after
// trimming.
const char* const TOO_SHORT =
    "A rule needs at least two characters to match on. A single letter would catch almost everything.";

int64_t category(const char* code) { return ledger::category_by_code(code)["id"].get<int64_t>(); }

// Reads the single value the query yields as an integer; it is also used for a rule's hits, not
// only for counts.
int64_t count(const std::string& sql, const db::Params& params = {}) {
    return db::scalar(sql, params, 0).get<int64_t>();
}

// Adds a 2500-cent entry through the ledger and commits, so the server sees it. allow_duplicate is
// set because entries here repeat the same date and amount.
int64_t add_entry(const char* code, const std::string& description, const char* status = "needs_review",
                  const char* date = "2025-08-01") {
    ledger::NewEntry n;
    n.txn_date = date;
    n.description = description;
    n.amount_cents = 2500;
    n.category_id = category(code);
    n.status = status;
    n.allow_duplicate = true;
    auto [id, outcome] = ledger::add_transaction(n);
    db::commit();
    return *id;
}

// Read straight from the table rather than through the API, so the check does not depend on any
// endpoint.
int64_t category_of(int64_t entry) {
    return db::scalar("SELECT category_id FROM transactions WHERE id = ?", {entry}).get<int64_t>();
}

class RulesApi : public ApiTest {
protected:
    // A failed create is reported, and the returned id is then 0 because the reply has no "id".
    int64_t make_rule(const json& body) {
        auto r = post("/api/rules", body);
        EXPECT_EQ(r.status, 200) << r.text;
        return r.body.value("id", int64_t{0});
    }
};

TEST_F(RulesApi, CreatedRuleIsTrimmedDefaultedListedAndAudited) {
    auto r = post("/api/rules", {{"pattern", "  Zorblex Course "}, {"category_id", category("EXP-EDU")}});
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["pattern"], "Zorblex Course");
    EXPECT_EQ(r.body["match_field"], "any");
    EXPECT_EQ(r.body["match_type"], "contains");
    EXPECT_EQ(r.body["priority"], 50);
    EXPECT_EQ(r.body["is_active"], 1);
    EXPECT_EQ(r.body["hits"], 0);
    EXPECT_TRUE(r.body["business_use_pct"].is_null());
    EXPECT_EQ(r.body["category_code"], "EXP-EDU");
    EXPECT_EQ(r.body["category_name"], ledger::category_by_code("EXP-EDU")["name"]);
    // The creation audit records only the trimmed pattern.
    json audit = db::one("SELECT entity_id, detail FROM audit_log WHERE entity = 'rule' AND action = 'created'");
    EXPECT_EQ(audit["entity_id"], r.body["id"]);
    EXPECT_EQ(json::parse(audit["detail"].get<std::string>()), json({{"pattern", "Zorblex Course"}}));

    // A priority of -1 is below the default 50, so this rule must come first in the list.
    int64_t first = make_rule({{"pattern", "quimby"}, {"category_id", category("EXP-SUBS")}, {"priority", -1},
                               {"match_type", "regex"}, {"business_use_pct", 25}, {"gst_treatment", "no_gst"}});
    auto list = get("/api/rules");
    ASSERT_EQ(list.status, 200);
    EXPECT_EQ(list.body[0]["id"], first) << "lowest priority number first";
    EXPECT_EQ(list.body[0]["gst_treatment"], "no_gst");
    // The (priority, id) pairs compare lexicographically, so each strict step proves the ordering
    // by priority first, with the id breaking ties.
    for (size_t i = 1; i < list.body.size(); ++i) {
        auto key = [&](size_t k) { return std::pair(list.body[k]["priority"].get<int64_t>(), list.body[k]["id"].get<int64_t>()); };
        EXPECT_LT(key(i - 1), key(i)) << "ordered by priority then id at " << i;
    }
}

TEST_F(RulesApi, CreateRefusalsStoreNothing) {
    struct Case {
        const char* name;
        json body;
        int status;
        // The empty string switches to the prefix check for regex errors, whose tail varies with
        // the expression.
        const char* detail;  // nullptr: not checked; "" a prefix check below
    };
    const int64_t edu = category("EXP-EDU");
    // Refusals by the rule logic reply 400 with a sentence; a malformed body (unknown match type,
    // a share over 100, no category) replies 422, and its detail is not checked. The clash case
    // expects an existing rule for "stamps" and quotes the pattern as sent, after trimming.
    const Case cases[] = {
        {"one letter after trimming", {{"pattern", "  a "}, {"category_id", edu}}, 400, TOO_SHORT},
        {"pattern taken ignoring case", {{"pattern", " STAMPS "}, {"category_id", edu}}, 400,
         "There is already a rule for \"STAMPS\"."},
        {"unknown category", {{"pattern", "zorblex"}, {"category_id", 999999}}, 400, "That category does not exist."},
        {"invalid expression", {{"pattern", "(zorblex"}, {"category_id", edu}, {"match_type", "regex"}}, 400, ""},
        {"unknown match type", {{"pattern", "zorblex"}, {"category_id", edu}, {"match_type", "like"}}, 422, nullptr},
        {"share over 100", {{"pattern", "zorblex"}, {"category_id", edu}, {"business_use_pct", 101}}, 422, nullptr},
        {"no category", {{"pattern", "zorblex"}}, 422, nullptr},
    };
    // Comparing the rule count before and after all the cases proves that no refusal stored a row.
    const int64_t before = count("SELECT COUNT(*) FROM category_rules");
    for (const auto& c : cases) {
        auto r = post("/api/rules", c.body);
        EXPECT_EQ(r.status, c.status) << c.name << " " << r.text;
        if (c.detail && *c.detail) {
            EXPECT_EQ(r.body["detail"], c.detail) << c.name;
        }
        if (c.detail && !*c.detail) {
            // rfind with position 0 only matches at the start, so a result of 0 means the detail
            // begins with the prefix.
            EXPECT_EQ(r.body["detail"].get<std::string>().rfind("That pattern is not a valid regular expression: ", 0), 0u)
                << c.name << " " << r.text;
        }
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM category_rules"), before);
}

TEST_F(RulesApi, PatchChangesOnlyTheFieldsSent) {
    int64_t id = make_rule({{"pattern", "zorblex"}, {"category_id", category("EXP-EDU")}, {"business_use_pct", 40},
                            {"priority", 30}, {"gst_treatment", "no_gst"}});
    // A PATCH carrying only the priority must leave the pattern, the share and the category as
    // they were; the share comes back as a number with a fraction.
    auto r = patch("/api/rules/" + std::to_string(id), {{"priority", 5}});
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["priority"], 5);
    EXPECT_EQ(r.body["pattern"], "zorblex");
    EXPECT_EQ(r.body["business_use_pct"], 40.0);
    EXPECT_EQ(r.body["category_id"], category("EXP-EDU"));

    // In one PATCH: renaming to the rule's own pattern in other letter case is allowed, a null
    // share clears it, and a category_id of 0 is ignored.
    r = patch("/api/rules/" + std::to_string(id), {{"pattern", " ZORBLEX "}, {"business_use_pct", nullptr}, {"category_id", 0}});
    ASSERT_EQ(r.status, 200) << "its own pattern in another case is no clash: " << r.text;
    EXPECT_EQ(r.body["pattern"], "ZORBLEX");
    EXPECT_TRUE(r.body["business_use_pct"].is_null());
    EXPECT_EQ(r.body["category_id"], category("EXP-EDU")) << "a category of 0 changes nothing";
    EXPECT_EQ(r.body["gst_treatment"], "no_gst");
    // The newest update audit lists only the fields that changed: the category sent as 0 and the
    // unsent gst_treatment are absent.
    json audit = db::one("SELECT detail FROM audit_log WHERE entity = 'rule' AND action = 'updated' ORDER BY id DESC");
    EXPECT_EQ(json::parse(audit["detail"].get<std::string>()), json({{"pattern", "ZORBLEX"}, {"business_use_pct", nullptr}}));

    struct Case {
        const char* name;
        std::string path;
        json body;
        int status;
        const char* detail;
    };
    const Case cases[] = {
        {"unknown rule", "/api/rules/999999", {{"priority", 1}}, 404, "No such rule."},
        {"too short", "/api/rules/" + std::to_string(id), {{"pattern", "x"}}, 400, TOO_SHORT},
        {"another rule's pattern", "/api/rules/" + std::to_string(id), {{"pattern", "Stamps"}}, 400,
         "There is already a rule for \"Stamps\"."},
        {"unknown category", "/api/rules/" + std::to_string(id), {{"category_id", 999999}}, 400,
         "That category does not exist."},
    };
    for (const auto& c : cases) {
        auto refused = patch(c.path, c.body);
        EXPECT_EQ(refused.status, c.status) << c.name;
        EXPECT_EQ(refused.body["detail"], c.detail) << c.name;
    }
    // The list and the table hold the same number of rows, so the refused patches created nothing.
    EXPECT_EQ(get("/api/rules").body.size(), count("SELECT COUNT(*) FROM category_rules"));
    // The pattern is still the one from the last successful patch after every refusal.
    EXPECT_EQ(db::scalar("SELECT pattern FROM category_rules WHERE id = ?", {id}), "ZORBLEX");

    int64_t regex = make_rule({{"pattern", "^quimby"}, {"category_id", category("EXP-SUBS")}, {"match_type", "regex"}});
    // A PATCH checks a regex pattern too: an unbalanced parenthesis is refused.
    EXPECT_EQ(patch("/api/rules/" + std::to_string(regex), {{"pattern", "quimby("}}).status, 400);
}

TEST_F(RulesApi, DeletingRulesLeavesEntriesFiled) {
    int64_t a = make_rule({{"pattern", "zorblex"}, {"category_id", category("EXP-EDU")}});
    int64_t b = make_rule({{"pattern", "quimby"}, {"category_id", category("EXP-SUBS")}});
    int64_t c = make_rule({{"pattern", "flumph"}, {"category_id", category("EXP-SUBS")}});
    int64_t filed = add_entry("EXP-OTHER", "Zorblex course");
    // Apply files the needs_review "Zorblex course" entry under EXP-EDU before any rule is
    // deleted.
    ASSERT_EQ(post("/api/rules/apply").body["changed"], 1);

    EXPECT_EQ(del("/api/rules/" + std::to_string(a)).body, json({{"deleted", a}}));
    // Deleting is idempotent: a rule already gone still replies 200 and echoes its id.
    auto again = del("/api/rules/" + std::to_string(a));
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body, json({{"deleted", a}})) << "also when there is no such rule";
    // The bulk delete counts the rows it actually removed: the repeated b and the unknown id add
    // nothing, so b and c make 2. A non-list "ids" is refused with 422.
    EXPECT_EQ(post("/api/rules/delete", {{"ids", {b, b, c, 999999}}}).body, json({{"deleted", 2}}));
    EXPECT_EQ(post("/api/rules/delete", {{"ids", "all"}}).status, 422);
    EXPECT_EQ(count("SELECT COUNT(*) FROM category_rules WHERE id IN (?, ?, ?)", {a, b, c}), 0);
    // The entry keeps the category the deleted rule gave it; deleting a rule does not re-file
    // anything.
    EXPECT_EQ(category_of(filed), category("EXP-EDU"));
}

TEST_F(RulesApi, ApplyReFilesByYearAndReviewStatus) {
    make_rule({{"pattern", "zorblex"}, {"category_id", category("EXP-EDU")}, {"priority", 1}});
    int64_t review = add_entry("EXP-OTHER", "Zorblex course");
    int64_t confirmed = add_entry("EXP-OTHER", "Zorblex book", "confirmed");
    int64_t older = add_entry("EXP-OTHER", "Zorblex old", "needs_review", "2024-08-01");

    // Each run that re-files something also gives the number that undoes it.
    const auto applied = [](int changed) {
        return json({{"changed", changed}, {"kept_direction", 0}, {"direction_note", nullptr}});
    };
    // undo_id differs from run to run, so it is checked to be an integer and then dropped before
    // the reply is compared.
    const auto without_undo = [](json reply) {
        EXPECT_TRUE(reply["undo_id"].is_number_integer()) << reply;
        reply.erase("undo_id");
        return reply;
    };
    // Limited to 2025-26 and to needs_review, only the first entry moves; the 2024-08-01 entry
    // lies outside that year.
    EXPECT_EQ(without_undo(post("/api/rules/apply?fy=2025-26").body), applied(1));
    EXPECT_EQ(category_of(review), category("EXP-EDU"));
    EXPECT_EQ(category_of(older), category("EXP-OTHER"));
    // With no year given and review status ignored, the confirmed and the older entries move; the
    // first one is already filed, so it does not count again.
    EXPECT_EQ(without_undo(post("/api/rules/apply?only_review=false").body), applied(2));
    EXPECT_EQ(category_of(confirmed), category("EXP-EDU"));
    EXPECT_EQ(db::scalar("SELECT status FROM transactions WHERE id = ?", {review}), "needs_review");
    // Hits add up across runs: 1 from the first apply and 2 from the second.
    EXPECT_EQ(count("SELECT hits FROM category_rules WHERE pattern = 'zorblex'"), 3);
}

// A 950-cent credit with force_sign off sits in a spending category. The rule would move it to
// COGS-INV; both the apply endpoint and the bulk tool must keep it, count it under kept_direction
// and add a note.
TEST_F(RulesApi, RefilingLeavesMoneyThatARuleWouldTurnAround) {
    make_rule({{"pattern", "brick barn"}, {"category_id", category("COGS-INV")}, {"priority", 1}});
    ledger::NewEntry credit;  // money in sitting in a broad spending category, as a fee credit does
    credit.txn_date = "2025-08-01";
    credit.description = "Brick Barn credit";
    credit.amount_cents = 950;
    credit.category_id = category("EXP-FEES");
    credit.force_sign = false;
    credit.status = "needs_review";
    const int64_t entry = *ledger::add_transaction(credit).first;
    db::commit();

    auto applied = post("/api/rules/apply");
    ASSERT_EQ(applied.status, 200) << applied.text;
    EXPECT_EQ(applied.body["changed"], 0);
    EXPECT_EQ(applied.body["kept_direction"], 1);
    EXPECT_TRUE(applied.body["direction_note"].is_string());
    auto tool = post("/api/tools/recategorise", json::object());
    ASSERT_EQ(tool.status, 200) << tool.text;
    EXPECT_EQ(tool.body["changed"], 0);
    EXPECT_EQ(tool.body["kept_direction"], 1);
    EXPECT_EQ(db::scalar("SELECT amount_cents FROM transactions WHERE id = ?", {entry}), 950);
    EXPECT_EQ(category_of(entry), category("EXP-FEES"));
    // An entry kept back is not a hit for the rule.
    EXPECT_EQ(count("SELECT hits FROM category_rules WHERE pattern = 'brick barn'"), 0);
}

TEST_F(RulesApi, SuppliersRenameMergeAndDelete) {
    int64_t a = *suppliers::resolve("Corner Post Office");
    int64_t b = *suppliers::resolve("Brick Barn");
    // Committed so that the suppliers made through the service are visible to the HTTP calls
    // below.
    db::commit();
    const std::string pa = "/api/contacts/" + std::to_string(a), pb = "/api/contacts/" + std::to_string(b);

    struct Case {
        const char* name;
        std::string method, path;
        json body;
        int status;
        const char* detail;
    };
    // An 81-character name is one past the 80 limit. The clash ignores case and names the existing
    // supplier as it is stored, and each unknown id gives 404.
    const Case cases[] = {
        {"rename to blank", "PUT", pa, {{"name", "  "}}, 400, "A supplier needs a name."},
        {"rename too long", "PUT", pa, {{"name", std::string(81, 'x')}}, 400, "A supplier name can be at most 80 characters."},
        {"rename onto another", "PUT", pb, {{"name", "CORNER post office"}}, 400,
         "There is already a supplier called Corner Post Office. To combine them, use Merge instead."},
        {"rename unknown", "PUT", "/api/contacts/999999", {{"name", "Fine"}}, 404, "That supplier is not there."},
        {"merge into itself", "POST", pa + "/merge", {{"into_id", a}}, 400, "Pick a different supplier to merge into."},
        {"merge into unknown", "POST", pa + "/merge", {{"into_id", 999999}}, 404, "That supplier is not there."},
        {"delete unknown", "DELETE", "/api/contacts/999999", nullptr, 404, "That supplier is not there."},
    };
    for (const auto& c : cases) {
        // A case with a null body sends an empty string instead of a JSON body.
        auto r = send(c.method, c.path, c.body.is_null() ? "" : c.body.dump(), "application/json");
        EXPECT_EQ(r.status, c.status) << c.name << " " << r.text;
        EXPECT_EQ(r.body["detail"], c.detail) << c.name;
    }

    // Renaming trims the name and collapses inner runs of spaces but keeps the letter case as
    // sent.
    auto renamed = put(pa, {{"name", "  corner   POST office "}});
    EXPECT_EQ(renamed.body, json({{"id", a}, {"name", "corner POST office"}, {"kind", "vendor"}}));
    // A void entry linked to supplier a by a direct update, to see how merging, listing and
    // deleting count it.
    int64_t entry = add_entry("EXP-OTHER", "Stamps", "void");
    db::execute("UPDATE transactions SET contact_id = ? WHERE id = ?", {a, entry});
    db::commit();
    json merged = post(pa + "/merge", {{"into_id", b}}).body;
    EXPECT_TRUE(merged["undo_id"].is_number_integer()) << merged;
    merged.erase("undo_id");
    // The merge counts the void entry it moved, and its reply names both suppliers by their
    // current names.
    EXPECT_EQ(merged, json({{"merged", "corner POST office"}, {"into", "Brick Barn"}, {"entries", 1}}));
    auto list = get("/api/contacts");
    ASSERT_EQ(list.body.size(), 1u);
    // After the merge only b is left, and the list counts no entries for it because the void one
    // is left out.
    EXPECT_EQ(list.body[0], json({{"id", b}, {"name", "Brick Barn"}, {"kind", "vendor"}, {"entries", 0}, {"spent_cents", 0}}))
        << "a void entry is not counted";
    // Deleting b reports the one entry it had and unlinks it, leaving contact_id null.
    EXPECT_EQ(del(pb).body, json({{"deleted", "Brick Barn"}, {"entries", 1}}));
    EXPECT_EQ(get("/api/contacts").body, json::array());
    EXPECT_TRUE(db::scalar("SELECT contact_id FROM transactions WHERE id = ?", {entry}).is_null());
}

TEST_F(RulesApi, BulkToolReportsAndDryRunChangesNothing) {
    make_rule({{"pattern", "zorblex"}, {"category_id", category("EXP-EDU")}, {"priority", 1}});
    int64_t broad = add_entry("EXP-OTHER", "Zorblex course", "confirmed");
    int64_t detailed = add_entry("EXP-POST-AP", "Zorblex parcel", "confirmed");
    add_entry("EXP-OTHER", "Nothing to see");

    json edu = ledger::category_by_code("EXP-EDU")["name"];
    // Considered counts the two entries the rule matches, not the unmatched third. The entry
    // already in the detailed EXP-POST-AP category is left unchanged, and moves are keyed by the
    // target category's name.
    json expected = {{"considered", 2}, {"changed", 1}, {"unchanged", 1}, {"dry_run", true},
                     {"moves", {{edu.get<std::string>(), 1}}}, {"kept_direction", 0}, {"direction_note", nullptr}};
    auto dry = post("/api/tools/recategorise", {{"dry_run", true}});
    ASSERT_EQ(dry.status, 200) << dry.text;
    EXPECT_EQ(dry.body, expected);
    EXPECT_EQ(category_of(broad), category("EXP-OTHER"));

    auto real = post("/api/tools/recategorise", {{"fy", "2025-26"}});
    expected["dry_run"] = false;
    // A real run must report exactly what the dry run predicted, differing only in dry_run.
    EXPECT_EQ(real.body, expected);
    EXPECT_EQ(category_of(broad), category("EXP-EDU"));
    EXPECT_EQ(category_of(detailed), category("EXP-POST-AP"));
    // One audit row after both runs, so the dry run wrote none.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE entity = 'tools' AND action = 'recategorise'"), 1);
    // only_broad must be a boolean; the string "yes" is refused with 422.
    EXPECT_EQ(post("/api/tools/recategorise", {{"only_broad", "yes"}}).status, 422);
}

}  // namespace
