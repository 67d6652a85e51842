// The PayPal connector over real HTTP against a stand-in PayPal, on real temporary books:
// a period walked in 31-day windows and pages, fees recorded with their sign, gross only
// when asked, re-syncs that add nothing, a foreign fee sent for review, refused or missing
// credentials that write nothing, a window that fails part way, and the connection test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "config/config.h"
#include "connectors/paypal.h"
#include "db/db.h"
#include "fakes/fake_paypal.h"
#include "fy.h"
#include "net/crypto.h"
#include "support/errors.h"
#include "support/temp_books.h"

namespace {

// Sentence attached to every gross receipt, which also keeps it in the review list.
constexpr const char* GROSS_NOTE = "Imported gross from PayPal. Check this is not already counted by a marketplace sync.";

class PayPalSync : public ::testing::Test {
protected:
    // Saves TZ so TearDown can put it back, then sets a POSIX zone whose "-11" means eleven hours
    // ahead of UTC; tzset makes the C library use it, and config::reload lets the connector pick
    // up the new URL and credentials.
    void SetUp() override {
        // Eleven hours ahead of UTC, so windows and dates show the local offset at work.
        if (const char* tz = std::getenv("TZ")) saved_tz_ = tz;
        setenv("TZ", "XYZ-11", 1);
        tzset();
        paypal = std::make_unique<fakes::FakePayPal>();
        setenv("LWK_PAYPAL_URL", paypal->url().c_str(), 1);
        setenv("PAYPAL_CLIENT_ID", paypal->client_id().c_str(), 1);
        setenv("PAYPAL_SECRET", paypal->secret().c_str(), 1);
        config::reload();
    }
    void TearDown() override {
        // Restores the saved TZ, or removes it if none was set, and calls tzset again so later
        // tests see the usual zone.
        if (saved_tz_) setenv("TZ", saved_tz_->c_str(), 1); else unsetenv("TZ");
        tzset();
    }

    static fy::Date days_ago(int n) { return fy::Date::from_days(fy::today().days() - n); }

    // A transaction as the search lists it, initiated at 01:00 UTC (12:00 local) on `day`.
    static json item(const std::string& id, const fy::Date& day, const char* fee, const char* gross,
                     const char* currency = "AUD", const char* subject = "") {
        // Fee and gross are signed decimal text, as the search returns them; 01:00 UTC reads as
        // 12:00 on the same date at eleven hours ahead.
        json info = {{"transaction_id", id},
                     {"transaction_event_code", "T0006"},
                     {"transaction_initiation_date", day.iso() + "T01:00:00+0000"},
                     {"transaction_amount", {{"currency_code", currency}, {"value", gross}}},
                     {"fee_amount", {{"currency_code", currency}, {"value", fee}}}};
        // An empty subject leaves the field out, so the connector has to fall back on the payer or
        // a default description.
        if (*subject) info["transaction_subject"] = subject;
        return {{"transaction_info", info}};
    }

    // Defaults to a start seventy days back; every result is checked to contain neither the client
    // secret nor the access token.
    json run(bool import_gross = false, fy::Date since = days_ago(70)) {
        connectors::SyncOptions options;
        options.since = since;
        options.since_given = true;
        options.import_gross = import_gross;
        const json result = paypal::sync(options);
        EXPECT_EQ(result.dump().find(paypal->secret()), std::string::npos);
        EXPECT_EQ(result.dump().find(paypal->token()), std::string::npos);
        return result;
    }

    // Reads one PayPal entry by external id, adding its category code and ledger account name; the
    // result is null when no such entry exists.
    static json entry(const std::string& external_id) {
        return db::one(
            "SELECT t.*, c.code AS category_code, a.name AS account_name FROM transactions t "
            "LEFT JOIN categories c ON c.id = t.category_id LEFT JOIN accounts a ON a.id = t.account_id "
            "WHERE t.source = 'paypal' AND t.external_id = ?",
            {external_id});
    }
    static int64_t paypal_entries() {
        return db::scalar("SELECT COUNT(*) FROM transactions WHERE source = 'paypal'").get<int64_t>();
    }
    // Counts OAuth token requests among everything the fake recorded, to show how often the
    // connector asks for a token.
    size_t token_requests() const {
        size_t n = 0;
        for (const auto& r : paypal->requests()) n += r.path == "/v1/oauth2/token";
        return n;
    }

    testing_support::TempBooks books;
    std::unique_ptr<fakes::FakePayPal> paypal;
    std::optional<std::string> saved_tz_;
};

TEST_F(PayPalSync, WalksThePeriodInWindowsAndRecordsFeesThenGrossOnlyWhenAsked) {
    // One transaction per page, so a window holding two transactions needs two searches.
    paypal->set_page_limit(1);
    paypal->add(item("PAY-1", days_ago(65), "-1.23", "25.00", "AUD", "Order 1001"));
    paypal->add(item("PAY-2", days_ago(60), "-0.30", "5.00", "AUD", "Order 1002"));
    // A refund: the fee comes back as a positive 0.45 and the gross is negative.
    json refund = item("REF-3", days_ago(30), "0.45", "-10.00");
    refund["transaction_info"]["transaction_event_code"] = "T1107";
    // 20:00 UTC plus eleven hours is 07:00 the next day, so the entry is dated days_ago(30) and
    // falls in the second window.
    refund["transaction_info"]["transaction_initiation_date"] = days_ago(31).iso() + "T20:00:00+0000";  // local: a day later
    refund["payer_info"] = {{"payer_name", {{"alternate_full_name", "Ann Brick"}}}};
    paypal->add(refund);
    // A zero fee makes no fee entry; this row only matters once gross is imported.
    paypal->add(item("PAY-4", days_ago(5), "0.00", "12.00"));
    // One hundred days back is before the seventy-day start, so it is never seen.
    paypal->add(item("OLD-5", days_ago(100), "-9.99", "99.00"));

    const json first = run();
    EXPECT_EQ(first["source"], "paypal");
    // Three windows cover seventy days plus today; four transactions fall inside, the old one does
    // not.
    EXPECT_EQ(first["windows"], 3);
    EXPECT_EQ(first["seen"], 4);
    EXPECT_EQ(first["fees"], 3);
    // 1.23 and 0.30 paid, 0.45 refunded: 123 + 30 - 45 = 108 cents across three fee entries.
    EXPECT_EQ(first["fee_cents"], 123 + 30 - 45);
    EXPECT_EQ(first["gross"], 0);
    EXPECT_EQ(first["duplicates"], 0);
    EXPECT_EQ(first["foreign_currency"], 0);
    EXPECT_EQ(first["notes"], json::array());
    // One token serves every window and page of the sync.
    EXPECT_EQ(token_requests(), 1u);
    // The token request uses Basic authentication over client id and secret joined by a colon,
    // then base64-encoded.
    const std::string basic = "Basic " + net::base64(paypal->client_id() + ":" + paypal->secret());
    EXPECT_EQ(paypal->requests().front().authorization, basic);
    EXPECT_EQ(paypal->requests().front().body, "grant_type=client_credentials");

    // Consecutive whole-day windows from the start to today, each read page by page.
    const auto searches = paypal->searches();
    ASSERT_EQ(searches.size(), 4u);  // the first window holds two transactions, one a page
    // Windows hold 31 days counted inclusively: days 70 to 40, then 39 to 9, then 8 to today,
    // which is shorter; the first window is searched twice for its two pages.
    const std::string windows[][3] = {{days_ago(70).iso(), days_ago(40).iso(), "1"},
                                      {days_ago(70).iso(), days_ago(40).iso(), "2"},
                                      {days_ago(39).iso(), days_ago(9).iso(), "1"},
                                      {days_ago(8).iso(), fy::today().iso(), "1"}};
    for (size_t i = 0; i < searches.size(); ++i) {
        auto q = searches[i].query;
        // Each window runs from local midnight of its first day to 23:59:59 on its last, both with
        // the +11:00 offset.
        EXPECT_EQ(q["start_date"], windows[i][0] + "T00:00:00+11:00") << i;
        EXPECT_EQ(q["end_date"], windows[i][1] + "T23:59:59+11:00") << i;
        EXPECT_EQ(q["page"], windows[i][2]) << i;
        EXPECT_EQ(q["fields"], "transaction_info,payer_info") << i;
        EXPECT_EQ(q["page_size"], "500") << i;
        EXPECT_EQ(searches[i].authorization, "Bearer " + paypal->token()) << i;
    }

    // The fee is stored with PayPal's sign, described by the subject, and its notes carry the
    // event code and currency.
    const json paid = entry("PAY-1:fee");
    EXPECT_EQ(paid["amount_cents"], -123);
    EXPECT_EQ(paid["description"], "PayPal fee - Order 1001");
    EXPECT_EQ(paid["category_code"], "EXP-PAYFEES");
    EXPECT_EQ(paid["account_name"], "PayPal");
    EXPECT_EQ(paid["reference"], "PAY-1");
    EXPECT_EQ(paid["status"], "confirmed");
    EXPECT_EQ(paid["notes"], "PayPal T0006 AUD");
    EXPECT_EQ(paid["txn_date"], days_ago(65).iso());
    // The refunded fee is stored as +45, described by the payer's alternate full name, and dated
    // in local time.
    const json refunded = entry("REF-3:fee");
    EXPECT_EQ(refunded["amount_cents"], 45);
    EXPECT_EQ(refunded["description"], "PayPal fee - Ann Brick");
    EXPECT_EQ(refunded["notes"], "PayPal T1107 AUD");
    EXPECT_EQ(refunded["txn_date"], days_ago(30).iso());
    EXPECT_TRUE(entry("PAY-4:fee").is_null());
    // The sync creates a PayPal ledger account of kind paypal for these entries.
    EXPECT_EQ(db::scalar("SELECT kind FROM accounts WHERE name = 'PayPal'"), "paypal");

    // Again with gross: the fees are duplicates, receipts come in for review, the refund does not.
    const json second = run(true);
    EXPECT_EQ(second["fees"], 0);
    EXPECT_EQ(second["fee_cents"], 0);
    EXPECT_EQ(second["duplicates"], 3);
    EXPECT_EQ(second["gross"], 3);
    // With no subject or payer, the receipt uses a default description and waits for review under
    // the gross note.
    const json receipt = entry("PAY-4:gross");
    EXPECT_EQ(receipt["amount_cents"], 1200);
    EXPECT_EQ(receipt["description"], "PayPal receipt - PayPal transaction");
    EXPECT_EQ(receipt["category_code"], "INC-OTHER");
    EXPECT_EQ(receipt["status"], "needs_review");
    EXPECT_EQ(receipt["notes"], GROSS_NOTE);
    EXPECT_TRUE(entry("REF-3:gross").is_null());

    const int64_t before = paypal_entries();
    const json third = run(true);
    // The third run finds three fees and three receipts already there: six duplicates and no new
    // entries.
    EXPECT_EQ(third["duplicates"], 6);
    EXPECT_EQ(third["fees"], 0);
    EXPECT_EQ(third["gross"], 0);
    EXPECT_EQ(paypal_entries(), before);
}

TEST_F(PayPalSync, ForeignFeeWaitsForReviewWithItsNote) {
    // A fee charged in US dollars.
    paypal->add(item("USD-7", days_ago(3), "-2.00", "40.00", "USD", "Order 2001"));
    const json result = run();
    EXPECT_EQ(result["foreign_currency"], 1);
    // The foreign fee counts both toward foreign_cents and toward fee_cents.
    EXPECT_EQ(result["foreign_cents"], 200);
    EXPECT_EQ(result["fee_cents"], 200);
    const json fee = entry("USD-7:fee");
    EXPECT_EQ(fee["amount_cents"], -200);
    EXPECT_EQ(fee["status"], "needs_review");
    // The entry keeps the event-code note, then explains that the original currency's amount is
    // held until replaced.
    EXPECT_EQ(fee["notes"],
              "PayPal T0006 USD. PayPal USD-7 was charged in USD, not AUD. Ledgerwick has recorded the original USD "
              "amount for now. Check your PayPal or bank statement and replace it with the amount that actually left "
              "your account in AUD.");
    // The run-level note totals the foreign entries in dollars: 200 cents reads as $2.00.
    EXPECT_EQ(result["notes"],
              json::array({"1 entry was charged in a foreign currency and is currently recorded at its original "
                           "amount ($2.00 in total). It is waiting in your review list. Check each one against your "
                           "bank or payment statement and replace the amount with what actually left your account "
                           "in your own currency."}));
}

TEST_F(PayPalSync, MissingOrRefusedCredentialsWriteNothing) {
    struct Case {
        const char* name;
        const char* secret;  // nullptr: not set
        std::string sentence;
        size_t requests;
    };
    // A wrong secret costs one request, the token request, for each call; a missing secret stops
    // before any request.
    const Case cases[] = {
        {"wrong secret", "not-the-secret-0000", "PayPal rejected the client credentials.", 1},
        {"no secret", nullptr,
         "PayPal is not set up yet. Add your PayPal details under Data & Imports, API Keys.", 0},
    };
    paypal->add(item("PAY-1", days_ago(5), "-1.23", "25.00"));
    const json accounts = db::query("SELECT * FROM accounts ORDER BY id");
    for (const auto& c : cases) {
        // Each case changes the environment, and config::reload makes the connector read the
        // change.
        if (c.secret) setenv("PAYPAL_SECRET", c.secret, 1); else unsetenv("PAYPAL_SECRET");
        config::reload();
        const size_t requests_before = paypal->requests().size();
        try {
            run();
            ADD_FAILURE() << c.name << ": the sync went through";
        } catch (const ServiceFailed& e) {
            EXPECT_EQ(std::string(e.what()), c.sentence) << c.name;
        }
        const json test = paypal::test_connection();
        EXPECT_EQ(test["ok"], false) << c.name;
        EXPECT_EQ(test["detail"], c.sentence) << c.name;
        // The sync and the connection test each make the case's request count, so the total is
        // twice that.
        EXPECT_EQ(paypal->requests().size() - requests_before, 2 * c.requests) << c.name;
        // Neither failure may get as far as a transaction search.
        EXPECT_TRUE(paypal->searches().empty()) << c.name;
        // After rolling back, no PayPal entries exist and the accounts table is unchanged, so no
        // PayPal account was created either.
        db::rollback();
        EXPECT_EQ(paypal_entries(), 0) << c.name;
        EXPECT_EQ(db::query("SELECT * FROM accounts ORDER BY id"), accounts) << c.name;
    }
}

TEST_F(PayPalSync, AFailedWindowKeepsTheWindowsBeforeIt) {
    paypal->add(item("PAY-1", days_ago(65), "-1.23", "25.00"));
    paypal->add(item("PAY-2", days_ago(20), "-0.50", "10.00"));
    // Every window starting at days_ago(39) or later fails, so only the first window succeeds.
    paypal->fail_windows_from(days_ago(39).iso());
    try {
        run();
        ADD_FAILURE() << "the sync went through";
    } catch (const ServiceFailed& e) {
        // The failure names the dates of the window that failed and says nothing after it was
        // imported.
        EXPECT_EQ(std::string(e.what()), "PayPal did not answer for " + days_ago(39).iso() + " to " +
                                             days_ago(9).iso() +
                                             ". Nothing after that was imported, so try the sync again in a few "
                                             "minutes.");
    }
    db::rollback();  // what a failed request's rollback does
    // PAY-1 survives the rollback, so the first window's entries were already committed before the
    // second window was asked for; PAY-2, in the failed window, is absent.
    EXPECT_FALSE(entry("PAY-1:fee").is_null());
    EXPECT_TRUE(entry("PAY-2:fee").is_null());
}

TEST_F(PayPalSync, ConnectionTestSamplesOneTransactionOfTheLastWeek) {
    // Two recent transactions, but the sample asks for one, so the success sentence reports 1 row.
    paypal->add(item("PAY-1", days_ago(2), "-1.23", "25.00"));
    paypal->add(item("PAY-2", days_ago(3), "-1.23", "25.00"));
    struct Case {
        int status;
        bool ok;
        std::string detail;
    };
    const Case cases[] = {
        {0, true, "Authenticated and Transaction Search works (1 row sampled)."},
        {403, false, "Authenticated, but the app does not have the 'Transaction Search' feature enabled."},
        {500, false, "PayPal had a problem on its side (error 500). Try again later."},
    };
    for (const auto& c : cases) {
        // 0 lets searches answer normally; 403 and 500 make every search fail with that status.
        paypal->answer_searches_with(c.status);
        const json test = paypal::test_connection();
        EXPECT_EQ(test["ok"], c.ok) << c.status;
        EXPECT_EQ(test["detail"], c.detail) << c.status;
        // The last search made is the one the connection test just sent.
        auto q = paypal->searches().back().query;
        EXPECT_EQ(q["fields"], "transaction_info") << c.status;
        EXPECT_EQ(q["page_size"], "1") << c.status;
        // The sample covers the last seven days up to today.
        EXPECT_EQ(q["start_date"].substr(0, 10), days_ago(7).iso()) << c.status;
        EXPECT_EQ(q["end_date"].substr(0, 10), fy::today().iso()) << c.status;
        // substr(19) skips the nineteen characters of date and time, leaving the zone offset,
        // which must be the local +11:00.
        EXPECT_EQ(q["end_date"].substr(19), "+11:00") << c.status;
    }
}

TEST_F(PayPalSync, OddFieldsAreReadOrLeftOutNeverThrown) {
    const std::string day = days_ago(4).iso() + "T01:00:00+0000";
    // Every field has the wrong shape: a numeric id, an array event code, an object subject, a fee
    // as bare text rather than an object, and an array gross; no fee or gross is read from it.
    paypal->add({{"transaction_info",
                  {{"transaction_id", 778},
                   {"transaction_initiation_date", day},
                   {"transaction_event_code", json::array({"T0006"})},
                   {"transaction_subject", {{"x", 1}}},
                   {"fee_amount", "-1.00"},
                   {"transaction_amount", {{"value", json::array()}, {"currency_code", nullptr}}}}},
                 {"payer_info", "Ann"}});
    // Amounts given as numbers rather than text are still read: -0.5 becomes -50 cents and 12.5
    // becomes 1250.
    paypal->add({{"transaction_info",
                  {{"transaction_id", "PAY-B"},
                   {"transaction_initiation_date", day},
                   {"transaction_event_code", "T0006"},
                   {"fee_amount", {{"value", -0.5}}},
                   {"transaction_amount", {{"value", 12.5}, {"currency_code", "AUD"}}}}},
                 {"payer_info", {{"payer_name", "Ann"}}}});
    // A fee of nine hundred million million cents, and a gross larger than a 64-bit integer.
    paypal->add({{"transaction_info",
                  {{"transaction_id", "PAY-HUGE"},
                   {"transaction_initiation_date", day},
                   {"fee_amount", {{"value", "-90000000000000.00"}}},
                   {"transaction_amount", {{"value", "99999999999999999999"}, {"currency_code", "AUD"}}}}}});

    // Run with gross so that both the fee and the gross handling are tried on these rows.
    const json result = run(true);
    EXPECT_EQ(result["seen"], 3);
    // An absurd fee is held at the limit every connector uses; a gross beyond what a
    // number can hold reads as nothing.
    EXPECT_EQ(result["fees"], 2);
    // PAY-HUGE's fee held at 10,000,000,000,000 cents, plus PAY-B's 50.
    EXPECT_EQ(result["fee_cents"], 10'000'000'000'050);
    // Only PAY-B's gross is read: the huge gross and the array value give nothing.
    EXPECT_EQ(result["gross"], 1);
    EXPECT_EQ(entry("PAY-HUGE:fee")["amount_cents"], -10'000'000'000'000);
    const json fee = entry("PAY-B:fee");
    EXPECT_EQ(fee["amount_cents"], -50);
    // payer_name as a bare string gives no name, so the default description is used.
    EXPECT_EQ(fee["description"], "PayPal fee - PayPal transaction");
    EXPECT_EQ(fee["notes"], "PayPal T0006 AUD");
    EXPECT_EQ(entry("PAY-B:gross")["amount_cents"], 1250);
    // PAY-B's fee and gross, plus PAY-HUGE's fee: three entries.
    EXPECT_EQ(paypal_entries(), 3);
}

}  // namespace
