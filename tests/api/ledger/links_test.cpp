// Links over real HTTP: an entry can only point at a category, an account and a supplier
// that are in the books. Adding, editing, moving many at once and splitting all refuse an
// id that points at nothing with a sentence naming what it is, and change nothing.
#include <gtest/gtest.h>

#include <string>

#include "db/db.h"
#include "services/ledger/ledger.h"
#include "support/api_server.h"

namespace {

using testing_support::ApiTest;

// Builds the exact refusal the server must return for a link to a missing row. For example,
// no_such("account", "999999", "Choose an account from the list") gives "There is no account
// 999999. Choose an account from the list; the books were not changed."
std::string no_such(const char* what, const char* id, const char* choose) {
    return std::string("There is no ") + what + " " + id + ". " + choose + "; the books were not changed.";
}
// Each expected detail is written out in full, so any change to the wording or to how the id is
// echoed fails every case that uses it. The id -1 needs its own string because it is echoed as
// sent.
const std::string NO_CATEGORY = no_such("category", "999999", "Choose a category from the list");
const std::string NEGATIVE_CATEGORY = no_such("category", "-1", "Choose a category from the list");
const std::string NO_ACCOUNT = no_such("account", "999999", "Choose an account from the list");
const std::string NO_SUPPLIER = no_such("supplier", "999999", "Choose a supplier from the list or type a new name");

class LinksTest : public ApiTest {
protected:
    // get<int64_t> throws when the code is not seeded, so the test stops here instead of sending a
    // null id.
    static int64_t cat(const char* code) { return ledger::category_by_code(code)["id"].get<int64_t>(); }
    // Ordered by id, so two snapshots are equal only when no entry was added, removed or altered.
    static json all_entries() { return db::query("SELECT * FROM transactions ORDER BY id"); }
};

TEST_F(LinksTest, AnEntryPointsOnlyAtRowsThatExist) {
    const int64_t expense = cat("EXP-POSTAGE");
    // The account and the supplier are committed before any request is sent, so the "rows that
    // exist" half has real ids to link.
    const int64_t account = db::insert("accounts", {{"name", "Trading"}, {"kind", "bank"}});
    const int64_t supplier = db::insert("contacts", {{"name", "Acme"}});
    db::commit();
    ledger::NewEntry e{.txn_date = "2025-08-01", .description = "Satchels", .amount_cents = 2000, .category_id = expense};
    // Both adds use the identical entry, and each must return an id because value() throws on an
    // empty result.
    e.allow_duplicate = true;
    const int64_t first = ledger::add_transaction(e).first.value();
    const int64_t second = ledger::add_transaction(e).first.value();
    db::commit();
    const std::string entry = "/api/transactions/" + std::to_string(first);
    const std::string split = entry + "/split";
    const json ids = json::array({first, second});
    // A valid new-entry body. adding copies it and replaces one key, so each create case differs
    // from an accepted request by one link only.
    const json add = {{"txn_date", "2025-08-01"}, {"description", "x"}, {"amount_dollars", 5}};
    auto adding = [&](const char* key, json value) {
        json b = add;
        b[key] = std::move(value);
        return b;
    };
    // The single line is 2000 cents, the same as the entry's amount, so the total matches and only
    // the category can cause the refusal.
    auto line = [](json category) {
        return json{{"lines", json::array({{{"category_id", std::move(category)}, {"amount_cents", 2000}}})}};
    };

    struct Case {
        const char* name;
        const char* method;
        std::string path;
        json body;
        std::string detail;
    };
    // Split refusals use the split's own wording, not the no_such sentence. Some cases also send a
    // valid field (notes, status) to show that it is not applied alongside a refused link.
    const Case cases[] = {
        {"new entry, category not there", "POST", "/api/transactions", adding("category_id", 999999), NO_CATEGORY},
        {"new entry, negative category", "POST", "/api/transactions", adding("category_id", -1), NEGATIVE_CATEGORY},
        {"new entry, account not there", "POST", "/api/transactions", adding("account_id", 999999), NO_ACCOUNT},
        {"new entry, supplier not there", "POST", "/api/transactions", adding("contact_id", 999999), NO_SUPPLIER},
        {"edit, category not there", "PATCH", entry, {{"category_id", 999999}}, NO_CATEGORY},
        {"edit, negative category", "PATCH", entry, {{"category_id", -1}}, NEGATIVE_CATEGORY},
        {"edit, account not there", "PATCH", entry, {{"account_id", 999999}, {"notes", "x"}}, NO_ACCOUNT},
        {"edit, supplier not there", "PATCH", entry, {{"contact_id", 999999}}, NO_SUPPLIER},
        {"moving many, category not there", "POST", "/api/transactions/bulk", {{"ids", ids}, {"category_id", 999999}},
         NO_CATEGORY},
        {"moving many, negative category", "POST", "/api/transactions/bulk",
         {{"ids", ids}, {"category_id", -1}, {"status", "needs_review"}}, NEGATIVE_CATEGORY},
        {"split, category not there", "POST", split, line(999999), "Choose a category for line 1."},
        {"split, negative category", "POST", split, line(-1), "Choose a category for line 1."},
    };
    const json before = all_entries();
    for (const auto& c : cases) {
        // The body is sent as raw JSON text with an explicit content type, the same way for every
        // method.
        auto r = send(c.method, c.path, c.body.dump(), "application/json");
        EXPECT_EQ(r.status, 400) << c.name << ": " << r.text;
        EXPECT_EQ(r.body["detail"], c.detail) << c.name;
    }
    // before was taken ahead of all cases, so this one comparison covers every refusal, including
    // the valid fields sent beside a bad link.
    EXPECT_EQ(all_entries(), before) << "no refusal changed anything";

    // Rows that exist are linked; 0 means none.
    json linked = add;
    linked.update({{"category_id", expense}, {"account_id", account}, {"contact_id", supplier}});
    auto r = post("/api/transactions", linked);
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["transaction"]["account_id"], account);
    EXPECT_EQ(r.body["transaction"]["contact_id"], supplier);
    // A category of 0 is accepted and stored as null, while -1 is refused above.
    r = post("/api/transactions", adding("category_id", 0));
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_TRUE(r.body["transaction"]["category_id"].is_null());
    // On an edit, contact_id 0 clears the supplier, and the account set in the same request is
    // kept.
    r = patch(entry, {{"account_id", account}, {"contact_id", 0}});
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["transaction"]["account_id"], account);
    EXPECT_TRUE(r.body["transaction"]["contact_id"].is_null());
    // Both entries exist and the category is real, so changed must count each of them: 2.
    r = post("/api/transactions/bulk", {{"ids", ids}, {"category_id", cat("EXP-PRINT")}});
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["changed"], 2);
}

}  // namespace
