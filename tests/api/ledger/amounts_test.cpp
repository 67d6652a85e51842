// Money over real HTTP at the edges of the books' range: every amount a person types is
// taken exactly up to a hundred billion either way and refused beyond it with a sentence
// naming the field, leaving the books as they were; and the totals of the entry list and
// the account balances stay answerable even over figures stored before the range existed.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "db/db.h"
#include "money.h"
#include "services/ledger/ledger.h"
#include "support/api_server.h"

namespace {

using testing_support::ApiTest;

// Holds the tail shared by every range refusal, which the tests put after the field's own name
// before comparing. The tests drive the routes through ApiTest's send, post, patch and get helpers
// and then read the tables back with all() to compare against snapshots. The fixture's stored()
// writes rows straight into the transactions table and commits them. That way figures far outside
// the accepted range sit in the books exactly as given, which the routes themselves would refuse.
// Each test builds its own accounts and looks categories up by code, committing after every direct
// insert before the next request reads them.
const std::string TOO_LARGE =
    " is too large: the books take figures up to 100,000,000,000.00 either way. Enter a smaller figure; the "
    "books were not changed.";

class AmountsTest : public ApiTest {
protected:
    // Resolves one of the seeded categories' codes to its id.
    static int64_t cat(const char* code) { return ledger::category_by_code(code)["id"].get<int64_t>(); }
    // Selects the whole table ordered by id, so two snapshots are equal only when no row was
    // added, removed or changed.
    static json all(const char* table) { return db::query(std::string("SELECT * FROM ") + table + " ORDER BY id"); }
    // An entry as books written before the range existed could hold it.
    static int64_t stored(int64_t cents, std::optional<int64_t> account = std::nullopt, const char* date = "2025-08-01") {
        // Goes round the service's range checks by inserting directly, with a null account when
        // none is given; fy and quarter are fixed whatever the date.
        const int64_t id = db::insert("transactions", {{"txn_date", date},
                                                       {"description", "Stored long ago"},
                                                       {"amount_cents", cents},
                                                       {"account_id", account ? json(*account) : json(nullptr)},
                                                       {"fy", "2025-26"},
                                                       {"quarter", 1},
                                                       {"source", "manual"},
                                                       {"status", "confirmed"}});
        // Committed at once so the row is there for the HTTP requests that follow.
        db::commit();
        return id;
    }
};

TEST_F(AmountsTest, EveryAmountFieldIsWithinTheRangeOrRefused) {
    const int64_t expense = cat("EXP-POSTAGE");
    // A real entry that the PATCH cases can aim at. allow_duplicate stops the add being held back,
    // and .first.value() throws if no id came back.
    const int64_t entry = ledger::add_transaction({.txn_date = "2025-08-01",
                                                   .description = "Satchels",
                                                   .amount_cents = 1250,
                                                   .category_id = expense,
                                                   .allow_duplicate = true})
                              .first.value();
    const int64_t account = db::insert("accounts", {{"name", "Trading"}, {"kind", "bank"}});
    db::commit();
    const std::string entry_path = "/api/transactions/" + std::to_string(entry);
    const std::string account_path = "/api/accounts/" + std::to_string(account);

    struct Case {
        const char* name;
        const char* method;
        std::string path;
        std::string body;  // raw JSON text, so that every number reaches the program as written
        const char* field;
    };
    // Builds the POST body as text. extra is spliced in before the closing brace, so txn("10",
    // ",\"gst_dollars\":1e308") ends in "amount_dollars":10,"gst_dollars":1e308}.
    auto txn = [](const std::string& amount, const std::string& extra = "") {
        return R"({"txn_date":"2025-08-01","description":"x","amount_dollars":)" + amount + extra + "}";
    };
    // Covers figures a double cannot hold exactly (9007199254740993 is 2^53 + 1), an integer one
    // past int64 (2^63), and one cent past the limit either way. It also covers every route that
    // takes an amount: new and edited entry, their tax, account opening balance on create and
    // edit, and the set-up balance.
    const Case cases[] = {
        {"1e17", "POST", "/api/transactions", txn("1e17"), "Amount"},
        {"1e20", "POST", "/api/transactions", txn("1e20"), "Amount"},
        {"largest double", "POST", "/api/transactions", txn("1e308"), "Amount"},
        {"most negative double", "POST", "/api/transactions", txn("-1e308"), "Amount"},
        {"2^63", "POST", "/api/transactions", txn("9223372036854775808"), "Amount"},
        {"1.2e29", "POST", "/api/transactions", txn("1.2e29"), "Amount"},
        {"beyond 2^53", "POST", "/api/transactions", txn("9007199254740993"), "Amount"},
        {"a cent over", "POST", "/api/transactions", txn("100000000000.01"), "Amount"},
        {"a cent under", "POST", "/api/transactions", txn("-100000000000.01"), "Amount"},
        {"tax", "POST", "/api/transactions", txn("10", R"(,"gst_dollars":1e308)"), "Sales tax"},
        {"edited amount", "PATCH", entry_path, R"({"amount_dollars":1e20})", "Amount"},
        {"edited tax", "PATCH", entry_path, R"({"gst_dollars":-9223372036854775808})", "Sales tax"},
        {"new account's opening balance", "POST", "/api/accounts",
         R"({"name":"Savings","opening_balance_dollars":1e20})", "Opening balance"},
        {"edited opening balance", "PATCH", account_path, R"({"opening_balance_dollars":-1e17})", "Opening balance"},
        {"set-up opening balance", "POST", "/api/setup/opening-balance",
         R"({"account_id":)" + std::to_string(account) + R"(,"balance_dollars":1e20,"as_at":"2025-07-01"})",
         "Balance"},
    };
    // Taken after the set-up rows, so any row a refused request wrote or changed shows up as a
    // difference.
    const json entries_before = all("transactions"), accounts_before = all("accounts");
    for (const auto& c : cases) {
        auto r = send(c.method, c.path, c.body, "application/json");
        EXPECT_EQ(r.status, 400) << c.name << ": " << r.text;
        // The field is prefixed to the shared tail, so "Amount" gives "Amount is too large: the
        // books take ...".
        EXPECT_EQ(r.body["detail"], c.field + TOO_LARGE) << c.name;
    }
    EXPECT_EQ(all("transactions"), entries_before);
    EXPECT_EQ(all("accounts"), accounts_before);

    // Once tax_name is set, the tax field is named by that setting in place of "Sales tax".
    db::set_setting("tax_name", "GST");
    auto named = post("/api/transactions", json::parse(txn("10", R"(,"gst_dollars":1e20)")));
    EXPECT_EQ(named.body["detail"], "GST" + TOO_LARGE) << "the tax is named as the person calls it";

    struct Taken {
        const char* name;
        json amount;
        int64_t cents;
    };
    // amount_dollars is positive but the category is an expense, so the cents come back negative.
    // 100,000,000,000 is -MAX_CENTS. The double nearest 99,999,999,999.99 must still land on
    // exactly one cent less in size, -MAX_CENTS + 1.
    const Taken taken[] = {
        {"the largest figure", 100'000'000'000, -money::MAX_CENTS},
        {"the largest figure as a decimal", 99'999'999'999.99, -money::MAX_CENTS + 1},
        {"an ordinary amount", 12.5, -1250},
    };
    for (const auto& t : taken) {
        auto r = post("/api/transactions",
                      {{"txn_date", "2025-08-01"}, {"description", "x"}, {"amount_dollars", t.amount},
                       {"category_id", expense}});
        ASSERT_EQ(r.status, 200) << t.name << ": " << r.text;
        EXPECT_EQ(r.body["transaction"]["amount_cents"], t.cents) << t.name;
    }
    // An opening balance is kept with the sign it was sent with, so minus the limit is taken as
    // -MAX_CENTS.
    auto edited = patch(account_path, {{"opening_balance_dollars", -100'000'000'000}});
    ASSERT_EQ(edited.status, 200) << edited.text;
    EXPECT_EQ(edited.body["opening_balance_cents"], -money::MAX_CENTS);
}

TEST_F(AmountsTest, TotalsStayAnswerableOverFiguresFromBeforeTheRange) {
    // The sort values fix the listing order. Tracked's opening date and its 5000-cent opening
    // balance decide its movement and balance checked at the end.
    const int64_t big = db::insert("accounts", {{"name", "Big"}, {"kind", "bank"}, {"sort", 10}});
    const int64_t tracked = db::insert("accounts", {{"name", "Tracked"},
                                                    {"kind", "bank"},
                                                    {"sort", 20},
                                                    {"opening_date", "2025-07-01"},
                                                    {"opening_balance_cents", 5000}});
    db::commit();
    const int64_t supplier = db::insert("contacts", {{"name", "Acme"}});
    db::commit();
    // Eleven entries of 9007199254740993 dollars: their sum is beyond 64 bits.
    for (int i = 0; i < 11; ++i) stored(900'719'925'474'099'300, big);
    // Big's two negatives sum to -1,234,567,891,239, small enough to be reported exactly, and
    // bring its count to 13.
    stored(-1'234'567'891'234, big);
    stored(-5, big);
    // Spent with one supplier: beyond 64 bits, and the most negative figure there is.
    for (int i = 0; i < 2; ++i) {
        // These have no account, and stored() has no contact field, so the contact is set by a
        // separate update. Two INT64_MIN values sum below int64.
        const int64_t id = stored(std::numeric_limits<int64_t>::min());
        db::execute("UPDATE transactions SET contact_id = ? WHERE id = ?", {supplier, id});
        db::commit();
    }
    // Before the tracked account's opening date, twice over 64 bits; after it, a little.
    for (int i = 0; i < 2; ++i) stored(std::numeric_limits<int64_t>::max(), tracked, "2025-06-30");
    stored(700, tracked, "2025-07-02");
    const int64_t most = std::numeric_limits<int64_t>::max();
    const int64_t least = std::numeric_limits<int64_t>::min();

    struct Case {
        const char* name;
        std::string query;
        int64_t total, in, out;
    };
    // Rows come to 11 + 2 + 2 + 2 + 1 = 18 in all, 13 on Big. Where the true sums overflow, in and
    // out are expected pinned at int64's largest and smallest. The "long" search matches every
    // stored description, and Tracked from its opening date has only the 700.
    const Case cases[] = {
        {"every entry", "", 18, most, least},
        {"one account (counted with its page)", "?account_id=" + std::to_string(big), 13, most, -1'234'567'891'239},
        {"a search", "?search=long", 18, most, least},
        {"nothing beyond 64 bits", "?account_id=" + std::to_string(tracked) + "&start=2025-07-01", 1, 700, 0},
    };
    for (const auto& c : cases) {
        auto r = get("/api/transactions" + c.query);
        ASSERT_EQ(r.status, 200) << c.name << ": " << r.text;
        EXPECT_EQ(r.body["total"], c.total) << c.name;
        EXPECT_EQ(r.body["total_in_cents"], c.in) << c.name;
        EXPECT_EQ(r.body["total_out_cents"], c.out) << c.name;
    }

    // The contact's two INT64_MIN entries are expected to show as spending of int64's largest
    // figure: positive, and held at the limit.
    auto suppliers = get("/api/contacts");
    ASSERT_EQ(suppliers.status, 200) << suppliers.text;
    ASSERT_EQ(suppliers.body.size(), 1u);
    EXPECT_EQ(suppliers.body[0]["spent_cents"], most);
    EXPECT_EQ(suppliers.body[0]["entries"], 2);

    auto accounts = get("/api/accounts");
    ASSERT_EQ(accounts.status, 200) << accounts.text;
    // Only Big and Tracked, matched by id, are checked; any other account in the listing is passed
    // over.
    for (const auto& a : accounts.body) {
        if (a["id"] == big) {
            EXPECT_EQ(a["balance_cents"], most) << "held at the limit, never wrapped round";
            EXPECT_EQ(a["txn_count"], 13);
        }
        if (a["id"] == tracked) {
            EXPECT_EQ(a["movement_cents"], 700) << "what lies before the opening date is set aside exactly";
            // 5000 opening balance plus the 700 after the opening date; the two entries before it
            // add nothing.
            EXPECT_EQ(a["balance_cents"], 5700);
            EXPECT_EQ(a["historical_count"], 2);
        }
    }
}

}  // namespace
