// The Stripe connector over real HTTP against a stand-in Stripe, on real temporary books:
// paging, what each kind of balance transaction becomes, re-syncs, foreign currencies, several
// accounts with their own ledger accounts and start dates, and refusals that never show a key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "config/config.h"
#include "connectors/connectors.h"
#include "connectors/stripe.h"
#include "db/db.h"
#include "fakes/fake_stripe.h"
#include "fy.h"
#include "support/temp_books.h"

namespace {

// Two keys the fake Stripe tells apart; the tests check that neither ever shows up in a result or
// a failure sentence.
constexpr const char* KEY_1 = "rk_test_first_51HxQ";
constexpr const char* KEY_2 = "rk_test_second_77QaZ";
// Sentences the sync fails with, and the connection test reports, when no key is set or a key is
// refused.
constexpr const char* NOT_SET_UP = "Stripe is not set up yet. Add your Stripe key under Data & Imports, API Keys.";
constexpr const char* REJECTED =
    "Stripe rejected the key. A restricted key needs read access to Balance transactions.";

// Noon UTC of a date: the same calendar date in every zone within eleven hours of UTC.
int64_t noon(const fy::Date& d) { return d.days() * 86400 + 43200; }
// Start of a date in UTC seconds, the form the sync sends as created[gte].
int64_t midnight(const fy::Date& d) { return d.days() * 86400; }
fy::Date days_ago(int n) { return fy::Date::from_days(fy::today().days() - n); }

// A balance transaction with amount and fee in cents and created in epoch seconds.
json row(const std::string& id, const std::string& type, int64_t amount, int64_t fee, int64_t created,
         const char* currency = "aud", const std::string& description = "") {
    json r = {{"id", id}, {"object", "balance_transaction"}, {"type", type}, {"amount", amount},
              {"fee", fee}, {"created", created}, {"description", description}};
    // A null currency leaves the field out, to test rows that name no currency.
    if (currency) r["currency"] = currency;
    return r;
}

class StripeSync : public ::testing::Test {
protected:
    // Every test starts with the first key only; use_keys can replace it.
    void SetUp() override {
        setenv("LWK_STRIPE_URL", stripe.url().c_str(), 1);
        use_keys({KEY_1});
    }

    // Sets STRIPE_API_KEY, STRIPE_API_KEY_2, ... to these keys (blank ones unset).
    static void use_keys(const std::vector<std::string>& keys) {
        // Only the first two key slots are handled; a slot beyond the given list, or given as
        // blank, is unset, so keys from an earlier case do not linger.
        for (int n = 1; n <= 2; ++n) {
            const std::string name = n == 1 ? "STRIPE_API_KEY" : "STRIPE_API_KEY_" + std::to_string(n);
            if (n <= static_cast<int>(keys.size()) && !keys[n - 1].empty())
                setenv(name.c_str(), keys[n - 1].c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        config::reload();
    }

    // With no date, since_given is false and since comes from stripe::default_since, so the
    // connector picks each account's own start.
    static json run(bool import_gross, std::optional<fy::Date> since = fy::Date{2024, 5, 1}) {
        connectors::SyncOptions options;
        options.since_given = since.has_value();
        options.since = since ? *since : stripe::default_since();
        options.import_gross = import_gross;
        return stripe::sync(options);
    }

    static json entry(const std::string& external_id) {
        return db::one(
            "SELECT t.*, c.code AS category_code, a.name AS account_name FROM transactions t "
            "LEFT JOIN categories c ON c.id = t.category_id LEFT JOIN accounts a ON a.id = t.account_id "
            "WHERE t.source = 'stripe' AND t.external_id = ?",
            {external_id});
    }
    static int64_t entry_count() {
        return db::scalar("SELECT COUNT(*) FROM transactions WHERE source = 'stripe'").get<int64_t>();
    }

    testing_support::TempBooks books;
    fakes::FakeStripe stripe;
};

TEST_F(StripeSync, PagesThroughEveryRowAndFilesFeesPayoutsAndGrossOnRequest) {
    const int64_t may10 = noon({2024, 5, 10});
    std::vector<json> rows;
    // Ninety-seven zero-fee charges fill the first page ahead of the three rows that matter.
    for (int i = 0; i < 97; ++i) rows.push_back(row("ch_f" + std::to_string(i), "charge", 100, 0, may10));
    rows.push_back(row("ch_1", "charge", 1000, 59, may10, "aud", "BrickLink order 123"));
    rows.push_back(row("re_1", "refund", -500, -10, may10, "aud", "Refund for order 123"));
    rows.push_back(row("txn_fee", "stripe_fee", -1500, 0, may10));  // the 100th row: the first page ends here
    // The payout and the transfer arrive on the second page.
    rows.push_back(row("po_1", "payout", -25000, 0, may10, "aud", "STRIPE PAYOUT"));
    rows.push_back(row("tr_1", "transfer", 300, 0, may10));
    stripe.add(KEY_1, rows);

    const json first = run(false);
    // 102 rows seen; fees 59 + (-10) + 1500 = 1549 across three entries; one payout; the transfer
    // makes nothing.
    EXPECT_EQ(first, json({{"source", "stripe"}, {"accounts", 1}, {"seen", 102}, {"fees", 3},
                           {"fee_cents", 59 - 10 + 1500}, {"gross", 0}, {"payouts", 1}, {"duplicates", 0},
                           {"foreign_currency", 0}, {"foreign_cents", 0}, {"notes", json::array()}}));

    const auto requests = stripe.requests();
    // Two pages of 100 hold all 102 rows.
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& r : requests) {
        EXPECT_EQ(r.path, "/v1/balance_transactions");
        EXPECT_EQ(r.authorization, std::string("Bearer ") + KEY_1);
        EXPECT_EQ(r.query.at("limit"), "100");
        // created[gte] is midnight UTC of the start date.
        EXPECT_EQ(r.query.at("created[gte]"), std::to_string(midnight({2024, 5, 1})));
    }
    EXPECT_EQ(requests[0].query.count("starting_after"), 0u);
    // The second page continues after the last id of the first.
    EXPECT_EQ(requests[1].query.at("starting_after"), "txn_fee");

    struct Want {
        const char* external_id;
        int64_t amount;
        const char* category;
        const char* status;
        const char* description;
        json notes;
    };
    // The refunded fee of -10 becomes +10; a stripe_fee row's amount is its fee and it has no
    // notes; the payout is filed as an internal transfer.
    const Want fees[] = {
        {"ch_1:fee", -59, "EXP-PAYFEES", "confirmed", "Stripe fee - BrickLink order 123", "Stripe charge, AUD."},
        {"re_1:fee", 10, "EXP-PAYFEES", "confirmed", "Stripe fee - Refund for order 123", "Stripe refund, AUD."},
        {"txn_fee:fee", -1500, "EXP-PAYFEES", "confirmed", "Stripe - Stripe Fee", nullptr},
        {"po_1:payout", -25000, "TRF-INTERNAL", "confirmed", "Stripe payout to your bank",
         "Your own money moving between your own accounts."},
    };
    // The reference is the external id up to its colon, so ch_1:fee has reference ch_1.
    auto check = [](const Want& w) {
        const json e = entry(w.external_id);
        ASSERT_FALSE(e.is_null()) << w.external_id;
        EXPECT_EQ(e["amount_cents"], w.amount) << w.external_id;
        EXPECT_EQ(e["category_code"], w.category) << w.external_id;
        EXPECT_EQ(e["status"], w.status) << w.external_id;
        EXPECT_EQ(e["description"], w.description) << w.external_id;
        EXPECT_EQ(e["notes"], w.notes) << w.external_id;
        EXPECT_EQ(e["account_name"], "Stripe") << w.external_id;
        EXPECT_EQ(e["txn_date"], "2024-05-10") << w.external_id;
        EXPECT_EQ(e["reference"], std::string(w.external_id).substr(0, std::string(w.external_id).find(':')));
    };
    for (const auto& w : fees) check(w);
    // Three fees and one payout.
    EXPECT_EQ(entry_count(), 4);

    // Again with the gross: the fees are already there; every sale and refund adds its gross.
    const json second = run(true);
    EXPECT_EQ(second["fees"], 0);
    EXPECT_EQ(second["duplicates"], 3);
    // The payout already stored is neither recorded again nor counted among the three duplicates.
    EXPECT_EQ(second["payouts"], 0);
    // Gross comes from the 97 fillers plus ch_1 and re_1; the stripe fee, payout and transfer have
    // none.
    EXPECT_EQ(second["gross"], 99);
    const char* gross_note =
        "Imported gross from Stripe. Check this is not already counted by the BrickLink or Brick Owl sync.";
    check({"ch_1:gross", 1000, "INC-OTHER", "needs_review", "Stripe charge - BrickLink order 123", gross_note});
    check({"re_1:gross", -500, "INC-OTHER", "needs_review", "Stripe refund - Refund for order 123", gross_note});

    const json third = run(true);
    EXPECT_EQ(third["gross"], 0);
    // Still three duplicates on the third run: gross rows already present are not counted in
    // duplicates, and no entries are added.
    EXPECT_EQ(third["duplicates"], 3);
    EXPECT_EQ(entry_count(), 4 + 99);
}

TEST_F(StripeSync, ForeignCurrencyFeesWaitForReviewWithTheirNote) {
    const int64_t may10 = noon({2024, 5, 10});
    // A US-dollar charge, a euro network cost given in capitals, and a row with no currency.
    stripe.add(KEY_1, {row("ch_usd", "charge", 2000, 88, may10, "usd"),
                       row("nc_eur", "network_cost", -20, 0, may10, "EUR", "Card network cost"),
                       row("ch_home", "charge", 1000, 30, may10, nullptr)});

    const json result = run(false);
    // 88 + 20 + 30 = 138 cents over three fee entries.
    EXPECT_EQ(result["fees"], 3);
    EXPECT_EQ(result["fee_cents"], 138);
    EXPECT_EQ(result["foreign_currency"], 2);
    // 88 + 20 = 108 foreign cents, shown as $1.08 in the note.
    EXPECT_EQ(result["foreign_cents"], 108);
    EXPECT_EQ(result["notes"],
              json::array({"2 entries were charged in a foreign currency and are currently recorded at their "
                           "original amounts ($1.08 in total). They are waiting in your review list. Check each one "
                           "against your bank or payment statement and replace the amount with what actually left "
                           "your account in your own currency."}));

    const json usd = entry("ch_usd:fee");
    EXPECT_EQ(usd["status"], "needs_review");
    EXPECT_EQ(usd["amount_cents"], -88);
    // With an empty description the fee is described by its type.
    EXPECT_EQ(usd["description"], "Stripe fee - Charge");
    EXPECT_EQ(usd["notes"],
              "Stripe charge, USD. Stripe ch_usd was charged in USD, not AUD. Ledgerwick has recorded the original "
              "USD amount for now. Check your Stripe or bank statement and replace it with the amount that actually "
              "left your account in AUD.");
    const json eur = entry("nc_eur:fee");
    EXPECT_EQ(eur["status"], "needs_review");
    EXPECT_EQ(eur["amount_cents"], -20);
    // The network cost's fee is its amount, -20, and its notes carry no type-and-currency prefix.
    EXPECT_EQ(eur["notes"],
              "Stripe nc_eur was charged in EUR, not AUD. Ledgerwick has recorded the original EUR amount for now. "
              "Check your Stripe or bank statement and replace it with the amount that actually left your account "
              "in AUD.");
    const json home = entry("ch_home:fee");  // no currency given: the home currency
    EXPECT_EQ(home["status"], "confirmed");
    EXPECT_EQ(home["notes"], "Stripe charge, AUD.");
}

TEST_F(StripeSync, EachAccountFilesIntoItsOwnLedgerAccountEvenWhenRenamed) {
    // Two accounts, each with one charge, ten days apart.
    use_keys({KEY_1, KEY_2});
    stripe.add(KEY_1, {row("ch_a1", "charge", 1000, 50, noon(days_ago(20)))});
    stripe.add(KEY_2, {row("ch_b1", "charge", 2000, 70, noon(days_ago(10)))});

    const json first = run(false, std::nullopt);  // each account from its own default: a year back
    EXPECT_EQ(first["accounts"], 2);
    EXPECT_EQ(first["fees"], 2);
    // With no start given, both accounts begin 365 days back.
    for (const auto& r : stripe.requests())
        EXPECT_EQ(r.query.at("created[gte]"), std::to_string(midnight(days_ago(365))));

    const json a1 = entry("ch_a1:fee"), b1 = entry("ch_b1:fee");
    EXPECT_EQ(a1["account_name"], "Stripe");
    // The second account gets its own ledger account, numbered 2.
    EXPECT_EQ(b1["account_name"], "Stripe 2");
    EXPECT_EQ(db::scalar("SELECT kind FROM accounts WHERE name = 'Stripe 2'"), "stripe");
    // Each key slot's ledger account id is stored as a setting, which is how later syncs find the
    // account.
    EXPECT_EQ(db::setting("stripe_account_id_1"), a1["account_id"]);
    EXPECT_EQ(db::setting("stripe_account_id_2"), b1["account_id"]);
    // The newest entry across both accounts is ten days back; less three days gives thirteen.
    EXPECT_EQ(stripe::default_since(), days_ago(13));

    // The ledger account is renamed; the sync must still find it by the stored id.
    db::execute("UPDATE accounts SET name = 'Stripe: Brick Owl' WHERE name = 'Stripe 2'");
    db::commit();
    stripe.add(KEY_2, {row("ch_b2", "charge", 3000, 90, noon(days_ago(2)))});
    const size_t before = stripe.requests().size();

    const json second = run(false, std::nullopt);  // each account from its own newest entry less 3 days
    EXPECT_EQ(second["fees"], 1);
    EXPECT_EQ(second["duplicates"], 2);  // both accounts look back over their last row
    const auto requests = stripe.requests();
    ASSERT_EQ(requests.size(), before + 2);
    EXPECT_EQ(requests[before].authorization, std::string("Bearer ") + KEY_1);
    // The first account's newest row is twenty days back, so it starts at 20 + 3 = 23.
    EXPECT_EQ(requests[before].query.at("created[gte]"), std::to_string(midnight(days_ago(23))));
    EXPECT_EQ(requests[before + 1].authorization, std::string("Bearer ") + KEY_2);
    // The second account's newest row is ten days back, so it starts at 13.
    EXPECT_EQ(requests[before + 1].query.at("created[gte]"), std::to_string(midnight(days_ago(13))));

    EXPECT_EQ(entry("ch_b2:fee")["account_name"], "Stripe: Brick Owl");
    // No new account with the old name appears, so the stored id, not the name, chose the account.
    EXPECT_TRUE(db::one("SELECT id FROM accounts WHERE name = 'Stripe 2'").is_null());
}

TEST_F(StripeSync, RefusedKeysNameTheAccountAndNeverShowTheKey) {
    struct Case {
        const char* name;
        std::vector<std::string> keys;  // set as STRIPE_API_KEY, STRIPE_API_KEY_2
        std::vector<std::string> known;  // keys the stand-in accepts
        const char* failure;             // the sentence the sync fails with; null when it succeeds
        json notes;
        int64_t written;
    };
    // When only one account fails, the sync goes through and names that account in a note.
    const std::string second_note = std::string("Stripe account 2 did not sync: ") + REJECTED;
    const Case cases[] = {
        {"no keys", {}, {}, NOT_SET_UP, nullptr, 0},
        {"the only key refused", {KEY_1}, {}, REJECTED, nullptr, 0},
        {"every key refused", {KEY_1, KEY_2}, {}, REJECTED, nullptr, 0},
        {"the second key refused", {KEY_1, KEY_2}, {KEY_1}, nullptr, json::array({second_note}), 1},
    };
    for (const auto& c : cases) {
        // Every case starts with no key accepted; only the case's known keys are then given rows.
        for (const char* key : {KEY_1, KEY_2}) stripe.revoke(key);
        for (const auto& key : c.known)
            stripe.add(key, {row("ch_" + std::to_string(key.size()), "charge", 1000, 40, noon({2024, 6, 1}))});
        use_keys(c.keys);
        const int64_t before = entry_count();
        std::string said;
        try {
            const json result = run(false);
            // Reaching here passes only in the case expected to succeed.
            EXPECT_TRUE(c.failure == nullptr) << c.name;
            EXPECT_EQ(result["notes"], c.notes) << c.name;
            said = result.dump();
        } catch (const std::exception& e) {
            said = connectors::describe(e, "Stripe");
            // A failure where none was expected compares against "no failure", so the message
            // shows what was said.
            EXPECT_EQ(said, c.failure ? c.failure : "no failure") << c.name;
        }
        // Neither key appears in the result or in the sentence.
        EXPECT_EQ(said.find(KEY_1), std::string::npos) << c.name;
        EXPECT_EQ(said.find(KEY_2), std::string::npos) << c.name;
        // Only the case where the first key works writes its one fee.
        EXPECT_EQ(entry_count() - before, c.written) << c.name;
    }
}

TEST_F(StripeSync, ConnectionTestSamplesOneRowPerAccount) {
    struct Case {
        const char* name;
        std::vector<std::string> keys, known;
        bool ok;
        std::string detail;
    };
    const Case cases[] = {
        {"no keys", {}, {}, false, NOT_SET_UP},
        {"one account", {KEY_1}, {KEY_1}, true, "Authenticated. 1 balance transaction sampled."},
        {"one account refused", {KEY_1}, {}, false, REJECTED},
        {"two accounts", {KEY_1, KEY_2}, {KEY_1, KEY_2}, true,
         "All 2 Stripe accounts connected. Stripe: connected Stripe account 2: connected"},
        {"the second refused", {KEY_1, KEY_2}, {KEY_1}, false,
         std::string("Not every Stripe account connected. Stripe: connected Stripe account 2: ") + REJECTED},
    };
    for (const auto& c : cases) {
        for (const char* key : {KEY_1, KEY_2}) stripe.revoke(key);
        for (const auto& key : c.known)
            stripe.add(key, {row("a_" + key, "charge", 1, 0, 1), row("b_" + key, "charge", 1, 0, 2)});
        use_keys(c.keys);
        const size_t before = stripe.requests().size();
        const json answer = stripe::test_connection();
        EXPECT_EQ(answer, json({{"ok", c.ok}, {"detail", c.detail}})) << c.name;
        const auto requests = stripe.requests();
        // One request per configured key, and none when no key is set.
        ASSERT_EQ(requests.size(), before + c.keys.size()) << c.name;
        for (size_t i = before; i < requests.size(); ++i)
            EXPECT_EQ(requests[i].query, (std::map<std::string, std::string>{{"limit", "1"}})) << c.name;
    }
}

TEST_F(StripeSync, AFailureOnALaterPageKeepsTheEarlierPages) {
    std::vector<json> rows;
    // 101 rows: one full page of 100, then one row on a second page.
    for (int i = 0; i < 101; ++i) rows.push_back(row("ch_" + std::to_string(i), "charge", 500, 7, noon({2024, 5, 10})));
    stripe.add(KEY_1, rows);
    // The request after the first fails with status 500.
    stripe.fail_after(1, 500);
    try {
        run(false);
        ADD_FAILURE() << "the sync should have failed";
    } catch (const std::exception& e) {
        EXPECT_EQ(connectors::describe(e, "Stripe"), "Stripe had a problem on its side (error 500). Try again later.");
    }
    db::rollback();
    // The first page's 100 fees survive the rollback, so each page was committed before the next
    // was asked for.
    EXPECT_EQ(entry_count(), 100);

    stripe.fail_after(0, 0);
    const json again = run(false);
    // The rerun adds the 101st fee and finds the first hundred already there.
    EXPECT_EQ(again["fees"], 1);
    EXPECT_EQ(again["duplicates"], 100);
}

TEST_F(StripeSync, StopsAfterTwoHundredPages) {
    const int64_t may10 = noon({2024, 5, 10});
    std::vector<json> rows;
    rows.reserve(20'100);
    for (int i = 0; i < 20'100; ++i)
        rows.push_back({{"id", "tr_" + std::to_string(i)}, {"type", "transfer"}, {"created", may10}});
    stripe.add(KEY_1, rows);

    const json result = run(false);
    EXPECT_EQ(result["seen"], 20'000);
    const auto requests = stripe.requests();
    // Paging stops at 200 requests of 100, leaving the last 100 of 20,100 rows unread.
    ASSERT_EQ(requests.size(), 200u);
    // The 200th request continues after tr_19899, the last row of the 199th page.
    EXPECT_EQ(requests.back().query.at("starting_after"), "tr_19899");
}

TEST_F(StripeSync, OddRepliesBecomeSentencesOrAreLeftOut) {
    const std::string may10 = std::to_string(noon({2024, 5, 10}));
    // Sentence for any reply that is not an object holding a data list.
    const char* unreadable = "Stripe sent a reply Ledgerwick could not read.";
    struct Case {
        const char* name;
        std::string body;
        const char* failure;  // null: the sync goes through
        int64_t seen, fees, fee_cents;
    };
    const Case cases[] = {
        {"not JSON", "<html>gateway</html>", unreadable, 0, 0, 0},
        {"a list instead of an object", "[]", unreadable, 0, 0, 0},
        {"data that is not a list", R"({"data": {"id": "ch_1"}})", unreadable, 0, 0, 0},
        {"rows of the wrong kinds", R"({"data": [1, "x", null, {"id": 5, "type": "charge", "fee": 10}], "has_more": "yes"})",
         nullptr, 4, 0, 0},
        {"fields of the wrong kinds",
         R"({"data": [{"id": "ch_odd", "type": ["charge"], "fee": {}, "amount": "lots", "created": "today",
                       "currency": 36, "description": false}], "has_more": false})",
         nullptr, 1, 0, 0},
        {"absurd amounts are left out, a fee given as digits is read",
         R"({"data": [{"id": "ch_huge", "type": "charge", "fee": 1e300, "amount": 18446744073709551615, "created": )" +
             may10 + R"(},
                      {"id": "ch_wide", "type": "charge", "fee": "-90000000000000000", "amount": 1, "created": )" +
             may10 + R"(},
                      {"id": "ch_text", "type": "charge", "fee": "59", "amount": 1000, "created": )" + may10 +
             R"(}], "has_more": false})",
         nullptr, 3, 1, 59},
    };
    // Registers the key with no rows; answer_with then replaces every reply with the case's body.
    stripe.add(KEY_1);
    for (const auto& c : cases) {
        stripe.answer_with(c.body);
        try {
            const json result = run(false);
            EXPECT_EQ(c.failure, nullptr) << c.name;
            EXPECT_EQ(result["seen"], c.seen) << c.name;
            EXPECT_EQ(result["fees"], c.fees) << c.name;
            EXPECT_EQ(result["fee_cents"], c.fee_cents) << c.name;
        } catch (const std::exception& e) {
            EXPECT_EQ(connectors::describe(e, "Stripe"), c.failure ? c.failure : "no failure") << c.name;
            // The connection test meets the same unreadable body and reports the same sentence.
            EXPECT_EQ(stripe::test_connection(), json({{"ok", false}, {"detail", unreadable}})) << c.name;
        }
        // Each case is rolled back, yet ch_text's fee remains at the end, so the sync committed
        // its own writes.
        db::rollback();
    }
    EXPECT_EQ(entry("ch_text:fee")["amount_cents"], -59);
    // The single entry in the books is ch_text's fee of -59.
    EXPECT_EQ(entry_count(), 1);
}

}  // namespace
