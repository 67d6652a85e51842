// Undoing the rule and supplier actions over real HTTP: applying the rules and merging two
// suppliers are put back exactly (entries, rules with their hit counts, the supplier), once,
// and not after an entry they touched has been changed since.
#include <gtest/gtest.h>

#include <string>

#include "db/db.h"
#include "db/undo.h"
#include "services/ledger/ledger.h"
#include "support/api_server.h"

namespace {

using testing_support::ApiTest;
using testing_support::Response;

// Fixture helpers build the books through the ledger and db layers rather than over HTTP, and each
// helper commits before it returns, so the rows are in place before the next request is sent.
class RulesUndo : public ApiTest {
protected:
    // Turns a category code into the id that rules and entries store.
    static int64_t cat(const char* code) { return ledger::category_by_code(code)["id"].get<int64_t>(); }
    // Takes a snapshot of every table listed in undo::TABLES, each ordered by id, so two snapshots
    // are equal only when every row matches. The tests compare one taken before an action with one
    // taken after its undo.
    static json books() {
        json all = json::object();
        for (const char* table : undo::TABLES)
            all[table] = db::query(std::string("SELECT * FROM ") + table + " ORDER BY id");
        return all;
    }
    // Adds a needs_review entry of 2500 cents in EXP-OTHER, dated 2025-08-01. allow_duplicate lets
    // the same amount and date be added several times.
    static int64_t entry(const char* description, const json& supplier = nullptr) {
        ledger::NewEntry n;
        n.txn_date = "2025-08-01";
        n.description = description;
        n.amount_cents = 2500;
        n.category_id = cat("EXP-OTHER");
        n.status = "needs_review";
        n.allow_duplicate = true;
        // The default of null, or any non-integer, leaves the entry without a supplier.
        if (supplier.is_number_integer()) n.contact_id = supplier.get<int64_t>();
        auto [id, outcome] = ledger::add_transaction(n);
        db::commit();
        return *id;
    }
    static int64_t supplier(const char* name) {
        const int64_t id = db::insert("contacts", {{"name", name}, {"kind", "vendor"}});
        db::commit();
        return id;
    }
    // dump() of the integer undo id gives its digits, so an id of 17 posts to /api/undo/17.
    Response undo_of(const Response& r) { return post("/api/undo/" + r.body["undo_id"].dump()); }
};

TEST_F(RulesUndo, ApplyingRulesAndMergingSuppliersArePutBack) {
    const int64_t corner = supplier("Corner Post");
    const int64_t barn = supplier("Brick Barn");
    // The zorblex rule matches both Zorblex entries. The stamps rule matches only the Stamps
    // entry.
    post("/api/rules", {{"pattern", "zorblex"}, {"category_id", cat("EXP-EDU")}, {"priority", 1}});
    post("/api/rules", {{"pattern", "stamps"}, {"category_id", cat("EXP-POSTAGE")}});
    // The stamps rule is tied to Corner Post directly in the table. This gives the merge a rule to
    // carry over as well as entries.
    db::execute("UPDATE category_rules SET contact_id = ? WHERE pattern = 'stamps'", {corner});
    db::commit();
    // Applying the rules re-files three of these entries: both Zorblex entries and Stamps. Milk
    // matches no rule. Merging Corner Post touches the two entries it supplies, which matches the
    // expected messages.
    entry("Zorblex course", corner);
    entry("Zorblex book");
    entry("Stamps", corner);
    entry("Milk", barn);

    struct Case {
        const char* name;
        const char* word;
        std::string path;
        json body;
        const char* message;
    };
    const Case cases[] = {
        {"apply the rules", "apply_rules", "/api/rules/apply", json::object(), "Put back 3 entries."},
        {"merge a supplier with entries and a rule", "merge", "/api/contacts/" + std::to_string(corner) + "/merge",
         {{"into_id", barn}}, "Put back 2 entries."},
    };
    // The cases share the books. Each undo must restore the snapshot, so the second case starts
    // from the same state as the first.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const json before = books();
        const Response r = post(k.path, k.body);
        ASSERT_EQ(r.status, 200) << r.text;
        ASSERT_TRUE(r.body["undo_id"].is_number_integer()) << r.text;
        // Without a change here, the equality check after the undo would prove nothing.
        ASSERT_NE(books(), before);

        const Response u = undo_of(r);
        ASSERT_EQ(u.status, 200) << u.text;
        EXPECT_EQ(u.body["undone"], k.word);
        EXPECT_EQ(u.body["message"], k.message);
        EXPECT_EQ(books(), before) << "entries, rules with their hits and suppliers as they were";
        const json audit = db::one("SELECT * FROM audit_log WHERE entity = 'undo' ORDER BY id DESC LIMIT 1");
        EXPECT_EQ(audit["action"], k.word);
        // Undoing the same id a second time gets 404.
        EXPECT_EQ(undo_of(r).status, 404) << "used once";
    }
    // Every entry is dated in 2025, so limiting the run to 2019-20 re-files nothing.
    const Response none = post("/api/rules/apply?fy=2019-20");
    ASSERT_EQ(none.status, 200) << none.text;
    EXPECT_TRUE(none.body["undo_id"].is_null()) << "a run that re-filed nothing has nothing to undo";
}

TEST_F(RulesUndo, RefusedOnceTheRowsHaveMovedOn) {
    post("/api/rules", {{"pattern", "zorblex"}, {"category_id", cat("EXP-EDU")}});
    const int64_t corner = supplier("Corner Post");
    const int64_t barn = supplier("Brick Barn");
    const int64_t filed = entry("Zorblex course", corner);
    const int64_t other = entry("Milk");
    struct Case {
        const char* name;
        std::string path;
        json body;
        std::string later_path;  // an edit made between the action and the undo
        json later;
    };
    // In the first case the edit confirms the entry the rules re-filed. In the second, after
    // Corner Post is merged away, giving the Milk entry the contact name "corner post" is the edit
    // the undo must notice.
    const Case cases[] = {
        {"an entry the rules re-filed, confirmed since", "/api/rules/apply", json::object(),
         "/api/transactions/" + std::to_string(filed), {{"status", "confirmed"}}},
        {"the merged supplier's name given to a new supplier since",
         "/api/contacts/" + std::to_string(corner) + "/merge", {{"into_id", barn}},
         "/api/transactions/" + std::to_string(other), {{"contact_name", "corner post"}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Response r = post(k.path, k.body);
        ASSERT_EQ(r.status, 200) << r.text;
        // The edit lands between the action and its undo. That is what makes the undo expect 409.
        ASSERT_EQ(patch(k.later_path, k.later).status, 200);
        // A refused undo must leave the books exactly as they are after the edit.
        const json now = books();
        const Response u = undo_of(r);
        EXPECT_EQ(u.status, 409) << u.text;
        EXPECT_EQ(books(), now);
    }
}

}  // namespace
