// The account routes over real HTTP: the list with balances, adding with its checks,
// editing (one tax reserve at most, switching off), and deleting only empty accounts.
#include <gtest/gtest.h>

#include "db/db.h"
#include "services/ledger/ledger.h"
#include "support/api_server.h"

namespace {

using testing_support::ApiTest;

class AccountsTest : public ApiTest {
protected:
    // Reads the stored row for an id; the deletion test relies on this being null once the row is
    // gone.
    static json account(int64_t id) { return db::one("SELECT * FROM accounts WHERE id = ?", {id}); }
    // Looks up accounts by name through the ledger service, so the tests never hard-code ids.
    static int64_t id_of(const char* name) { return ledger::account_by_name(name)["id"].get<int64_t>(); }
    // Each row carries only the name, so comparing with a one-element array proves exactly one
    // account is flagged.
    static json reserves() { return db::query("SELECT name FROM accounts WHERE is_tax_reserve = 1"); }
    // Adds how_many identical 100-cent entries to one account, confirmed unless told otherwise, so
    // three default entries add 300 cents.
    static void entries_in(int64_t account_id, int how_many, const char* status = "confirmed") {
        ledger::NewEntry e;
        e.txn_date = "2025-08-01";
        e.description = "x";
        e.amount_cents = 100;
        e.account_id = account_id;
        e.status = status;
        // Every entry repeats the same date, description and amount, so allow_duplicate is set for
        // the loop to add all how_many of them.
        e.allow_duplicate = true;
        for (int i = 0; i < how_many; ++i) ledger::add_transaction(e);
        // Commits once after the loop so the entries are stored before the requests that follow.
        db::commit();
    }
};

// Refusals come first, then one accepted add that shows how the inputs are normalised.
TEST_F(AccountsTest, AddingChecksNameAndKind) {
    struct Case {
        const char* name;
        json body;
        const char* detail;
    };
    // Inputs are trimmed and lowercased before checking: " B " is treated as blank, " paypal "
    // clashes with an existing account regardless of case, and " Credit " is reported as 'credit'.
    const Case refusals[] = {
        {"blank name", {{"name", "   "}}, "Give the account a name."},
        {"one letter", {{"name", " B "}}, "Give the account a name."},
        {"taken ignoring case", {{"name", " paypal "}}, "There is already an account called 'paypal'."},
        {"unknown kind", {{"name", "Visa"}, {"kind", " Credit "}}, "Unknown kind of account: 'credit'."},
        {"connector kinds are not for people", {{"name", "Visa"}, {"kind", "clearing"}},
         "Unknown kind of account: 'clearing'."},
        {"unreadable opening date", {{"name", "Visa"}, {"opening_date", "soon"}}, "Unparseable date: 'soon'"},
    };
    // Counting the rows before and after shows that no refused request left an account behind.
    const size_t before = db::query("SELECT id FROM accounts").size();
    for (const auto& c : refusals) {
        auto r = post("/api/accounts", c.body);
        EXPECT_EQ(r.status, 400) << c.name;
        EXPECT_EQ(r.body["detail"], c.detail) << c.name;
    }
    EXPECT_EQ(db::query("SELECT id FROM accounts").size(), before);

    // A new account's sort is the current maximum plus 10, so a maximum of 30 gives 40.
    const int64_t top = db::scalar("SELECT MAX(sort) FROM accounts").get<int64_t>();
    // -250.5 dollars becomes -25050 cents, "1/7/2025" is read day first as 2025-07-01, and
    // whitespace-only notes are stored as null.
    auto r = post("/api/accounts", {{"name", "  Visa card "},
                                    {"kind", " Card "},
                                    {"opening_balance_dollars", -250.5},
                                    {"opening_date", "1/7/2025"},
                                    {"notes", "   "}});
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["name"], "Visa card");
    EXPECT_EQ(r.body["kind"], "card");
    EXPECT_EQ(r.body["opening_balance_cents"], -25050);
    EXPECT_EQ(r.body["opening_date"], "2025-07-01");
    EXPECT_EQ(r.body["sort"], top + 10);
    EXPECT_EQ(r.body["is_active"], 1);
    EXPECT_TRUE(r.body["notes"].is_null());
    // An empty kind falls back to bank.
    EXPECT_EQ(post("/api/accounts", {{"name", "Float"}, {"kind", ""}}).body["kind"], "bank");
    // A body with no name gets 422 rather than one of the 400 refusals above.
    EXPECT_EQ(post("/api/accounts", {{"kind", "bank"}}).status, 422);
}

TEST_F(AccountsTest, TheListCarriesBalances) {
    const int64_t bank = id_of("Business bank account");
    entries_in(bank, 3);
    // The void entry is left out of both figures: three confirmed entries of 100 give 300 cents
    // and a txn_count of 3.
    entries_in(bank, 1, "void");
    auto r = get("/api/accounts");
    ASSERT_EQ(r.status, 200);
    ASSERT_TRUE(r.body.is_array());
    // The business bank account is expected to come first in the list.
    const json& first = r.body[0];
    EXPECT_EQ(first["id"], bank);
    const char* keys[] = {"id", "name", "kind", "is_tax_reserve", "opening_balance_cents", "opening_date", "is_active",
                          "movement_cents", "txn_count", "historical_count", "balance_cents", "tracking"};
    size_t at = 0;
    // Checks each key of the first row against the array in sequence, so the order of the fields
    // is part of what is tested.
    for (const auto& [key, value] : first.items()) EXPECT_EQ(key, keys[at++]);
    EXPECT_EQ(first["balance_cents"], 300);
    EXPECT_EQ(first["txn_count"], 3);
}

TEST_F(AccountsTest, OneTaxReserveAtMost) {
    const int64_t savings = id_of("Tax savings");
    // In the seed data, Tax savings is the only reserve.
    ASSERT_EQ(reserves(), json::parse(R"([{"name":"Tax savings"}])"));

    auto added = post("/api/accounts", {{"name", "Tax jar"}, {"kind", "cash"}, {"is_tax_reserve", true}});
    ASSERT_EQ(added.status, 200);
    EXPECT_EQ(reserves(), json::parse(R"([{"name":"Tax jar"}])")) << "adding a reserve unmarks the old one";

    auto r = patch("/api/accounts/" + std::to_string(savings), {{"is_tax_reserve", true}});
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(reserves(), json::parse(R"([{"name":"Tax savings"}])")) << "marking another unmarks the first";

    // 999 has no row; the 404 must also leave the flag where it was.
    auto missing = patch("/api/accounts/999", {{"is_tax_reserve", true}});
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body["detail"], "That account is not there.");
    EXPECT_EQ(reserves(), json::parse(R"([{"name":"Tax savings"}])")) << "a refused edit changes no flag";
}

TEST_F(AccountsTest, EditingChangesOnlyWhatWasSent) {
    const int64_t cash = id_of("Cash");
    const json before = account(cash);
    auto r = patch("/api/accounts/" + std::to_string(cash),
                   {{"opening_balance_dollars", 12.34}, {"opening_date", "2025-07-01"}, {"is_active", false}});
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["opening_balance_cents"], 1234);
    EXPECT_EQ(r.body["is_active"], 0);
    EXPECT_EQ(r.body["name"], before["name"]);
    EXPECT_EQ(r.body["notes"], before["notes"]);
    // The default list hides switched-off accounts, and include_inactive=true shows them again.
    for (const auto& a : get("/api/accounts").body) EXPECT_NE(a["id"], cash) << "switched off, hidden";
    bool shown = false;
    for (const auto& a : get("/api/accounts?include_inactive=true").body) shown = shown || a["id"] == cash;
    EXPECT_TRUE(shown);

    // A null opening balance sets 0 cents rather than keeping the 1234 set above.
    r = patch("/api/accounts/" + std::to_string(cash), {{"opening_balance_dollars", nullptr}, {"is_active", nullptr}});
    EXPECT_EQ(r.body["opening_balance_cents"], 0) << "null gives 0";
    EXPECT_EQ(r.body["is_active"], 0);

    // A rename that clashes with another account in a different case is refused, and the message
    // echoes the name as it was sent.
    EXPECT_EQ(patch("/api/accounts/" + std::to_string(cash), {{"name", "PAYPAL"}}).body["detail"],
              "There is already an account called 'PAYPAL'.");
    // The clash check skips the account being edited, so Cash may become cash.
    EXPECT_EQ(patch("/api/accounts/" + std::to_string(cash), {{"name", "cash"}}).body["name"], "cash")
        << "an account may change the case of its own name";

    // The two accounts differ only in how ensure_account is called; the patches below expect the
    // one made from a name alone to accept kind clearing and the other to refuse it.
    const int64_t stripe = ledger::ensure_account("Stripe", "stripe");
    const int64_t clearing = ledger::ensure_account("Stripe payouts");
    db::commit();
    EXPECT_EQ(patch("/api/accounts/" + std::to_string(clearing), {{"kind", "clearing"}, {"notes", "x"}}).status, 200)
        << "a connector's account keeps its own kind";
    EXPECT_EQ(patch("/api/accounts/" + std::to_string(stripe), {{"kind", "clearing"}}).body["detail"],
              "Unknown kind of account: 'clearing'.");
}

TEST_F(AccountsTest, DeletingOnlyAnEmptyAccount) {
    auto made = post("/api/accounts", {{"name", "Spare"}});
    const int64_t spare = made.body["id"].get<int64_t>();
    const int64_t bank = id_of("Business bank account");
    // A single void entry is enough to block deletion.
    entries_in(spare, 1, "void");
    // 1234 entries check that the count in the message is grouped as "1,234".
    entries_in(bank, 1234);

    struct Case {
        const char* name;
        int64_t id;
        int status;
        std::string detail;
    };
    const std::string tail =
        " entries against it, so deleting it would lose track of where that money sat. Switch it off instead - it "
        "will disappear from the lists and the history stays.";
    const Case cases[] = {
        {"one void entry still counts", spare, 400, "Spare has 1" + tail},
        {"thousands are grouped", bank, 400, "Business bank account has 1,234" + tail},
        {"not there", 999, 404, "That account is not there."},
    };
    for (const auto& c : cases) {
        auto r = del("/api/accounts/" + std::to_string(c.id));
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.body["detail"], c.detail) << c.name;
    }
    // The refused delete left the row in place.
    EXPECT_FALSE(account(spare).is_null());

    // The entries are removed directly in the database, since even a void one blocks deletion; the
    // delete then succeeds and echoes the id.
    db::execute("DELETE FROM transactions WHERE account_id = ?", {spare});
    db::commit();
    auto r = del("/api/accounts/" + std::to_string(spare));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body["deleted"], spare);
    EXPECT_TRUE(account(spare).is_null());
}

}  // namespace
