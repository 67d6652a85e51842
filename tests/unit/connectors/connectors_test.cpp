// What every connector shares, on real temporary books: the sentence a failure becomes,
// flagging the entries of an order the marketplace now shows as cancelled, the foreign-
// currency line after a sync, how an order is stored, the category look-ups, how many
// listed orders a sync processes, and cutting text by characters.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "connectors/connectors.h"
#include "db/db.h"
#include "net/http_client.h"
#include "services/ledger/ledger.h"
#include "support/busy.h"
#include "support/errors.h"
#include "support/temp_books.h"
#include "support/text.h"

namespace {

// books is a member, so each test builds its own before the body runs and drops it afterwards.
class ConnectorsTest : public ::testing::Test {
protected:
    testing_support::TempBooks books;

    // A paid order dated 2025-08-03 with 45.00 of goods in a 52.00 total. Tests change only the
    // fields they need.
    static connectors::Order order(const std::string& id, const std::string& status = "PAID") {
        connectors::Order o;
        o.channel = "bricklink";
        o.external_order_id = id;
        o.order_date = {2025, 8, 3};
        o.items_cents = 4500;
        o.grand_total_cents = 5200;
        o.status = status;
        o.raw = {{"order_id", id}};
        return o;
    }
    // An entry of a stored order, as a connector writes it.
    static int64_t entry_of(int64_t order_id, const std::string& part, const char* status, const char* notes) {
        ledger::NewEntry e;
        e.txn_date = "2025-08-03";
        e.description = "BrickLink order " + part;
        e.amount_cents = 100;
        e.source = "bricklink";
        e.external_id = "77:" + part;
        e.order_id = order_id;
        e.status = status;
        if (notes) e.notes = notes;
        e.allow_duplicate = true;
        return ledger::add_transaction(e).first.value();
    }
    // Reads back the three columns that flag changes.
    static json entry(int64_t id) {
        return db::one("SELECT status, notes, updated_at FROM transactions WHERE id = ?", {id});
    }
};

// Database errors mentioning 'locked' in any case become support::BUSY. Time-outs, failed
// connections and HTTP statuses get fixed wording that names the service: 401 and 403 point at the
// keys, 429 asks for a pause, and 500 and 503 quote their code. Other text is kept, but a web
// address loses its query up to the next blank. A connector's own ServiceFailed passes through
// unchanged.
TEST_F(ConnectorsTest, FailuresBecomeSentencesNamingTheService) {
    struct Case {
        const char* name;
        std::shared_ptr<std::exception> error;
        std::string sentence;
    };
    using net::Failure;
    using net::NetError;
    const Case cases[] = {
        {"database locked", std::make_shared<db::Error>(5, "database is locked"), support::BUSY},
        {"locked in another case", std::make_shared<db::Error>(6, "Database Table Is LOCKED"), support::BUSY},
        {"time-out", std::make_shared<NetError>(Failure::Timeout, "Operation timed out"),
         "BrickLink did not answer in time. Check your internet connection and try again in a minute."},
        {"cannot connect", std::make_shared<NetError>(Failure::CannotConnect, "Connection refused"),
         "Could not reach BrickLink. Check your internet connection and try again."},
        {"401", std::make_shared<NetError>(Failure::HttpStatus, "HTTP 401", 401),
         "BrickLink did not accept your keys. Check them under Data & Imports, API Keys."},
        {"403", std::make_shared<NetError>(Failure::HttpStatus, "HTTP 403", 403),
         "BrickLink did not accept your keys. Check them under Data & Imports, API Keys."},
        {"429", std::make_shared<NetError>(Failure::HttpStatus, "HTTP 429", 429),
         "BrickLink asked Ledgerwick to slow down. Try again in a few minutes."},
        {"500", std::make_shared<NetError>(Failure::HttpStatus, "HTTP 500", 500),
         "BrickLink had a problem on its side (error 500). Try again later."},
        {"503", std::make_shared<NetError>(Failure::HttpStatus, "HTTP 503", 503),
         "BrickLink had a problem on its side (error 503). Try again later."},
        {"418", std::make_shared<NetError>(Failure::HttpStatus, "HTTP 418", 418),
         "BrickLink refused the request (error 418). Check your keys and try again."},
        {"other text keeps the address, not its query",
         std::make_shared<std::runtime_error>("Unexpected reply from https://x.test/a?key=SECRET b"),
         "Unexpected reply from https://x.test/a b"},
        {"a connector's own sentence", std::make_shared<ServiceFailed>("Your BrickLink keys are not set."),
         "Your BrickLink keys are not set."},
        {"locked outside the database is just text", std::make_shared<std::runtime_error>("The door is locked."),
         "The door is locked."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(connectors::describe(*c.error, "BrickLink"), c.sentence) << c.name;
        // Together with the line above, this shows that no sentence produced carries the secret
        // from the key= query.
        EXPECT_EQ(c.sentence.find("SECRET"), std::string::npos) << c.name;
    }
    // Without a service name, describe speaks of 'the service'.
    EXPECT_EQ(connectors::describe(NetError(Failure::CannotConnect, "x")),
              "Could not reach the service. Check your internet connection and try again.");
}

// An order that was never stored gives false, and flag does not create a row for it.
TEST_F(ConnectorsTest, NeverImportedOrderFlagsNothing) {
    EXPECT_FALSE(connectors::flag("bricklink", "404", "CANCELLED", "BrickLink"));
    EXPECT_EQ(db::scalar("SELECT COUNT(*) FROM sales_orders").get<int64_t>(), 0);
}

TEST_F(ConnectorsTest, ImportedOrderIsFlaggedOnce) {
    const int64_t order_id = connectors::store_order(order("77"));
    const int64_t plain = entry_of(order_id, "goods", "confirmed", nullptr);
    const int64_t noted = entry_of(order_id, "shipping", "confirmed", "Tracked parcel.");
    const int64_t waiting = entry_of(order_id, "fee", "needs_review", "Check the fee.");
    db::commit();

    // Confirmed entries move to needs_review and get updated_at set. The warning is added to their
    // notes, after a space when notes exist. An entry already in review keeps its notes. The
    // order's status is stored in upper case.
    EXPECT_TRUE(connectors::flag("bricklink", "77", "Cancelled", "BrickLink"));
    const std::string warning =
        "BrickLink now shows this order as cancelled. If the buyer was refunded, delete this entry or record the refund.";
    EXPECT_EQ(entry(plain)["status"], "needs_review");
    EXPECT_EQ(entry(plain)["notes"], warning);
    EXPECT_FALSE(entry(plain)["updated_at"].is_null());
    EXPECT_EQ(entry(noted)["notes"], "Tracked parcel. " + warning);
    EXPECT_EQ(entry(waiting)["notes"], "Check the fee.");
    EXPECT_EQ(db::scalar("SELECT status FROM sales_orders WHERE id = ?", {order_id}), "CANCELLED");

    // The same status again returns false and adds nothing, so the warning is never doubled.
    EXPECT_FALSE(connectors::flag("bricklink", "77", "CANCELLED", "BrickLink"));
    EXPECT_EQ(entry(noted)["notes"], "Tracked parcel. " + warning);
}

// A status that flags no entry still replaces the stored one. So false means no entry changed, not
// that nothing was written.
TEST_F(ConnectorsTest, OrderWithEveryEntryInReviewFlagsNothingButKeepsTheStatus) {
    const int64_t order_id = connectors::store_order(order("78"));
    const int64_t waiting = entry_of(order_id, "goods", "needs_review", nullptr);
    EXPECT_FALSE(connectors::flag("bricklink", "78", "NPB", "BrickLink"));
    EXPECT_TRUE(entry(waiting)["notes"].is_null());
    EXPECT_EQ(db::scalar("SELECT status FROM sales_orders WHERE id = ?", {order_id}), "NPB");
}

// The wording changes between one entry and several. Cents are shown as dollars with a thousands
// separator, so 123456 becomes $1,234.56.
TEST_F(ConnectorsTest, ForeignSummaryIsSingularForOne) {
    EXPECT_EQ(connectors::foreign_summary(1, 1234),
              "1 entry was charged in a foreign currency and is currently recorded at its original amount "
              "($12.34 in total). It is waiting in your review list. Check each one against your bank or payment "
              "statement and replace the amount with what actually left your account in your own currency.");
    EXPECT_EQ(connectors::foreign_summary(3, 123456),
              "3 entries were charged in a foreign currency and are currently recorded at their original amounts "
              "($1,234.56 in total). They are waiting in your review list. Check each one against your bank or "
              "payment statement and replace the amount with what actually left your account in your own currency.");
}

// With an empty reference, the name runs straight into 'was charged' with no doubled blank. rfind
// at position 0 tests only that opening.
TEST_F(ConnectorsTest, ForeignNoteLeavesOutAnEmptyReference) {
    EXPECT_EQ(connectors::foreign_note("Stripe", "ch_1", "USD", "AUD"),
              "Stripe ch_1 was charged in USD, not AUD. Ledgerwick has recorded the original USD amount for now. "
              "Check your Stripe or bank statement and replace it with the amount that actually left your "
              "account in AUD.");
    EXPECT_EQ(connectors::foreign_note("PayPal", "", "EUR", "AUD").rfind("PayPal was charged in EUR, not AUD.", 0), 0u);
}

// raw_json is cut to 200,000 characters. A 30 June date files under 2025-26, so the year runs to
// the end of June. Currency defaults to AUD, and item_count, never set, stays null. order_id_of
// needs both the channel and the external id to match.
TEST_F(ConnectorsTest, StoredOrderIsFiledAndItsRawDataCut) {
    connectors::Order o = order("90");
    o.order_date = {2026, 6, 30};
    o.raw = {{"note", std::string(250000, 'x')}};
    const int64_t id = connectors::store_order(o);
    const json row = db::one("SELECT * FROM sales_orders WHERE id = ?", {id});
    EXPECT_EQ(row["raw_json"].get<std::string>().size(), 200000u);
    EXPECT_EQ(row["raw_json"].get<std::string>().rfind("{\"note\":\"xxx", 0), 0u);
    EXPECT_EQ(row["fy"], "2025-26");
    EXPECT_EQ(row["currency"], "AUD");
    EXPECT_TRUE(row["item_count"].is_null());
    EXPECT_FALSE(row["synced_at"].is_null());
    EXPECT_EQ(connectors::order_id_of("bricklink", "90"), id);
    EXPECT_EQ(connectors::order_id_of("brickowl", "90"), std::nullopt);

    // A cut never splits a character: 200,000 characters of two bytes each.
    o.external_order_id = "91";
    // The raw value is a JSON string, so its text is a quote, 100,000 a's and 150,000 é's: 250,001
    // characters. Keeping 200,000 leaves the quote, the a's and 99,999 é's. That is 1 + 100,000 +
    // 199,998 = 299,999 bytes, ending on a whole é.
    o.raw = json(std::string(100000, 'a') + [] {
        std::string s;
        for (int i = 0; i < 150000; ++i) s += "\xC3\xA9";  // é
        return s;
    }());
    const json cut = db::scalar("SELECT raw_json FROM sales_orders WHERE id = ?", {connectors::store_order(o)});
    const std::string text = cut.get<std::string>();
    EXPECT_EQ(text.size(), 1 + 100000 + 2 * (200000 - 100001));
    EXPECT_EQ(text.substr(text.size() - 2), "\xC3\xA9");
}

// An unknown code gives nullopt from category_id, while required_category refuses it with a
// sentence naming the code.
TEST_F(ConnectorsTest, CategoriesAreFoundByCodeAndAMissingOneIsASentence) {
    const json postage = ledger::category_by_code("INC-SHIP");
    ASSERT_FALSE(postage.is_null());
    EXPECT_EQ(connectors::category_id("INC-SHIP"), postage["id"].get<int64_t>());
    EXPECT_EQ(connectors::required_category("INC-SHIP"), postage["id"].get<int64_t>());

    EXPECT_EQ(connectors::category_id("INC-NOWHERE"), std::nullopt);
    try {
        connectors::required_category("INC-NOWHERE");
        ADD_FAILURE() << "a missing category was not refused";
    } catch (const ServiceFailed& e) {
        EXPECT_STREQ(e.what(), "The category INC-NOWHERE is missing from your chart of accounts.");
    }
}

// No limit, a negative limit or one above the count processes every listed order. Zero processes
// none. Otherwise the limit is the count.
TEST(ConnectorsSyncOptions, LimitCutsTheListedOrdersProcessed) {
    struct Case {
        std::optional<int64_t> limit;
        size_t listed, processed;
    };
    const Case cases[] = {
        {std::nullopt, 7, 7}, {3, 7, 3}, {7, 7, 7}, {10, 7, 7}, {0, 7, 0}, {-1, 7, 7}, {2, 0, 0},
    };
    for (const auto& c : cases) {
        connectors::SyncOptions options;
        options.limit = c.limit;
        EXPECT_EQ(options.to_process(c.listed), c.processed)
            << (c.limit ? std::to_string(*c.limit) : "none") << " of " << c.listed;
    }
}

// Money text or a number is read as currency units and returned in cents, and null or any other
// kind gives 0. The result is held within 10^13 cents either way. A hundred billion is
// 100000000000 x 100 cents, which lands exactly on the limit and is kept.
TEST(ConnectorsFigures, ServiceAmountsAreHeldWithinALimit) {
    struct Case {
        const char* name;
        json value;
        int64_t want;
    };
    const Case cases[] = {
        {"money text", "12.34", 1234},
        {"a number", 5, 500},
        {"nothing", nullptr, 0},
        {"the wrong kind", json::array({1}), 0},
        {"a hundred billion is kept", "100000000000", 10'000'000'000'000},
        {"beyond is held at the limit", "90000000000000000", 10'000'000'000'000},
        {"and below", "-90000000000000000", -10'000'000'000'000},
        {"a huge whole number", int64_t{90'000'000'000'000'000}, 10'000'000'000'000},
    };
    for (const auto& c : cases) EXPECT_EQ(connectors::figure_cents(c.value), c.want) << c.name;
}

// Characters are counted, not bytes. A limit of 4 on 'café' keeps all five bytes, and a four-byte
// character under a limit of 1 is kept whole rather than cut.
TEST(ConnectorsText, FirstCharsCountsCharactersNotBytes) {
    struct Case {
        std::string text;
        size_t limit;
        std::string want;
    };
    const Case cases[] = {
        {"BrickLink", 5, "Brick"},
        {"short", 10, "short"},
        {"short", 5, "short"},
        {"anything", 0, ""},
        {"", 3, ""},
        {"caf\xC3\xA9 au lait", 4, "caf\xC3\xA9"},               // a two-byte character kept whole
        {"\xE2\x82\xAC" "5 fee", 2, "\xE2\x82\xAC" "5"},           // three bytes
        {"\xF0\x9F\xA7\xB1\xF0\x9F\xA7\xB1x", 1, "\xF0\x9F\xA7\xB1"},  // four bytes
    };
    for (const auto& c : cases) EXPECT_EQ(text::first_chars(c.text, c.limit), c.want) << c.text << " / " << c.limit;
}

}  // namespace
