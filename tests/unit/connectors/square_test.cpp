// The Square connector: an order's split into goods, postage, tax and fee, its date where the
// person is, and whole syncs on real temporary books against the stand-in Square API.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "config/config.h"
#include "connectors/square.h"
#include "db/db.h"
#include "fakes/fake_square.h"
#include "money.h"
#include "services/ledger/categories.h"
#include "support/errors.h"
#include "support/temp_books.h"

namespace {

// Builds a Square money object in AUD; the amount is in cents.
json money_of(int64_t cents) { return {{"amount", cents}, {"currency", "AUD"}}; }

// Split fields are listed as total, goods, postage, tax, fee. Goods is the total minus postage
// (total_service_charge_money) and tax: 5500 - 1000 - 500 = 4000. In the second case 1000 - 800 -
// 400 = -200 is held at 0. The fee is 120 from the first tender's processing_fee_money plus 30
// from its processing_fee entry, plus 40 from the third tender, which is 190. The second tender's
// money object has no amount, so it adds nothing.
TEST(SquareSplit, GoodsPostageTaxAndFee) {
    struct Case {
        const char* name;
        json order;
        square::Split want;
    };
    const Case cases[] = {
        {"postage and tax come out of the total",
         {{"total_money", money_of(5500)}, {"total_service_charge_money", money_of(1000)},
          {"total_tax_money", money_of(500)}},
         {5500, 4000, 1000, 500, 0}},
        {"tax and postage above the total leave no goods",
         {{"total_money", money_of(1000)}, {"total_service_charge_money", money_of(800)},
          {"total_tax_money", money_of(400)}},
         {1000, 0, 800, 400, 0}},
        {"fees of every tender and every fee item add up",
         {{"total_money", money_of(2000)},
          {"tenders",
           {{{"processing_fee_money", money_of(120)},
             {"processing_fee", {{{"effective_processed_money", money_of(30)}}, {{"type", "INITIAL"}}}}},
            {{"processing_fee_money", {{"currency", "AUD"}}}},
            {{"processing_fee_money", money_of(40)}}}}},
         {2000, 2000, 0, 0, 190}},
        {"absent money objects are nothing", {{"id", "X"}}, {0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const auto s = square::split(c.order);
        EXPECT_EQ(s.total, c.want.total) << c.name;
        EXPECT_EQ(s.goods, c.want.goods) << c.name;
        EXPECT_EQ(s.postage, c.want.postage) << c.name;
        EXPECT_EQ(s.tax, c.want.tax) << c.name;
        EXPECT_EQ(s.fee, c.want.fee) << c.name;
    }
}

// An order is dead when its state is DRAFT or any spelling or case of cancelled, or when its id is
// missing or empty. An order with an id and an OPEN or COMPLETED state, or with no state at all,
// is alive.
TEST(SquareOrder, DeadStates) {
    struct Case {
        json order;
        bool dead;
    };
    const Case cases[] = {
        {{{"id", "A"}, {"state", "DRAFT"}}, true},     {{{"id", "A"}, {"state", "canceled"}}, true},
        {{{"id", "A"}, {"state", "Cancelled"}}, true}, {{{"state", "COMPLETED"}}, true},
        {{{"id", ""}, {"state", "OPEN"}}, true},       {{{"id", "A"}, {"state", "OPEN"}}, false},
        {{{"id", "A"}, {"state", "COMPLETED"}}, false}, {{{"id", "A"}}, false},
    };
    // The order is dumped so that a failure shows which one was misjudged.
    for (const auto& c : cases) EXPECT_EQ(square::is_dead(c.order), c.dead) << c.order.dump();
}

// closed_at is preferred and read as a local date under TZ. XYZ-8 is eight hours ahead, so 22:30
// UTC on 30 June becomes 06:30 on 1 July. Fractional seconds are accepted. created_at is used when
// closed_at is missing or unreadable. When neither can be read there is no date.
TEST(SquareOrder, DateIsWhereThePersonIs) {
    struct Case {
        const char* name;
        const char* zone;
        json order;
        std::optional<fy::Date> want;
    };
    const Case cases[] = {
        {"closed late on 30 June UTC, eight hours ahead", "XYZ-8",
         {{"closed_at", "2025-06-30T22:30:00.000Z"}, {"created_at", "2025-06-30T20:00:00Z"}}, fy::Date{2025, 7, 1}},
        {"the same moment in UTC", "UTC0", {{"closed_at", "2025-06-30T22:30:00Z"}}, fy::Date{2025, 6, 30}},
        {"created_at when not closed", "UTC0", {{"created_at", "2025-05-04T09:00:00Z"}}, fy::Date{2025, 5, 4}},
        {"created_at when closed_at cannot be read", "UTC0",
         {{"closed_at", "whenever"}, {"created_at", "2025-05-04T09:00:00Z"}}, fy::Date{2025, 5, 4}},
        {"neither", "UTC0", {{"closed_at", nullptr}, {"created_at", "soon"}}, std::nullopt},
    };
    // An empty optional records that TZ was unset, so it can be removed again afterwards rather
    // than set to an empty string.
    std::optional<std::string> saved;
    if (const char* tz = std::getenv("TZ")) saved = tz;
    for (const auto& c : cases) {
        setenv("TZ", c.zone, 1);
        tzset();
        EXPECT_EQ(square::order_date(c.order), c.want) << c.name;
    }
    if (saved)
        setenv("TZ", saved->c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// Real temporary books and the stand-in Square with two locations.
class SquareSync : public ::testing::Test {
protected:
    testing_support::TempBooks books;
    // The fake Square service that the connector is pointed at through LWK_SQUARE_URL.
    fakes::FakeSquare api;

    void SetUp() override {
        // With two locations, a search has to name both of them; this is checked later as
        // location_ids L1 and L2.
        api.set_locations(json::array({{{"id", "L1"}, {"name", "Market stall"}}, {{"id", "L2"}, {"name", "Web shop"}}}));
        use_token(api.token());
    }
    // Clear both variables so that later tests do not reach this fixture's fake or reuse its
    // token.
    void TearDown() override {
        unsetenv("LWK_SQUARE_URL");
        unsetenv("SQUARE_ACCESS_TOKEN");
    }
    // An empty token removes SQUARE_ACCESS_TOKEN entirely, which is the "no token entered" case.
    // The configuration is reread so the connector sees the change.
    void use_token(const std::string& token) {
        setenv("LWK_SQUARE_URL", api.url().c_str(), 1);
        if (token.empty())
            unsetenv("SQUARE_ACCESS_TOKEN");
        else
            setenv("SQUARE_ACCESS_TOKEN", token.c_str(), 1);
        config::reload();
    }
    // since_given marks the start as chosen by the caller, alongside the date itself.
    static connectors::SyncOptions from(fy::Date since) {
        connectors::SyncOptions options;
        options.since = since;
        options.since_given = true;
        return options;
    }
    static json order(const char* id, const char* location, const char* created, const char* state, int64_t total) {
        return {{"id", id}, {"location_id", location}, {"created_at", created}, {"state", state},
                {"total_money", money_of(total)}};
    }
    // Joins give each Square transaction its category code, account name and owning order's
    // external id, in insertion order.
    static json entries() {
        return db::query(
            "SELECT t.description, t.amount_cents, c.code, a.name AS account, t.reference, t.external_id, "
            "t.txn_date, o.external_order_id AS order_of FROM transactions t "
            "LEFT JOIN categories c ON c.id = t.category_id LEFT JOIN accounts a ON a.id = t.account_id "
            "LEFT JOIN sales_orders o ON o.id = t.order_id WHERE t.source = 'square' ORDER BY t.id");
    }
};

TEST_F(SquareSync, SplitsOrdersAcrossSearchPagesAndAddsNothingTheSecondTime) {
    // ORD-A splits into goods 5500 - 1000 - 500 = 4000, postage 1000 and tax 500. Its fee is 160 +
    // 30 = 190, and its closed_at carries milliseconds.
    json sold = order("ORD-A", "L1", "2025-03-01T10:00:00Z", "COMPLETED", 5500);
    sold["closed_at"] = "2025-03-01T10:05:00.123Z";
    sold["customer_id"] = "CUST-1";
    sold["total_service_charge_money"] = money_of(1000);
    sold["total_tax_money"] = money_of(500);
    sold["tenders"] = {{{"processing_fee_money", money_of(160)},
                        {"processing_fee", {{{"effective_processed_money", money_of(30)}}}}}};
    json postage_only = order("ORD-E", "L1", "2025-03-05T12:00:00Z", "COMPLETED", 1000);
    // With no currency on total_money, the stored order falls back to the home currency. Its goods
    // are 1000 - 800 - 400, held at 0, so ORD-E gets only a postage row.
    postage_only["total_money"] = {{"amount", 1000}};
    postage_only["total_service_charge_money"] = money_of(800);
    postage_only["total_tax_money"] = money_of(400);
    api.put_order(postage_only);
    api.put_order(sold);
    api.put_order(order("ORD-B", "L2", "2025-03-02T10:00:00Z", "DRAFT", 1000));
    api.put_order(order("ORD-C", "L1", "2025-03-03T10:00:00Z", "OPEN", 0));
    // Month 99 cannot be read as a date, so ORD-D counts as failed and is reported in mismatches.
    api.put_order(order("ORD-D", "L2", "2025-99-99T00:00:00Z", "COMPLETED", 700));
    // With five orders and two per page, the search takes three pages.
    api.set_page_size(2);

    // Before any Square order is stored, the default start is 365 days before today.
    EXPECT_EQ(square::default_since(), fy::Date::from_days(fy::today().days() - 365));
    const json first = square::sync(from({2025, 1, 1}));
    // ORD-B (DRAFT) is dead and ORD-C (OPEN, total 0) is unpaid. income_cents is ORD-A's goods
    // alone; the postage rows are not part of it.
    EXPECT_EQ(first, json({{"channel", "square"},
                           {"listed", 5},
                           {"new", 2},
                           {"skipped_dead", 1},
                           {"skipped_unpaid", 1},
                           {"already_had", 0},
                           {"failed", 1},
                           {"income_cents", 4000},
                           {"fee_cents", 190},
                           {"mismatches", {"order ORD-D: no readable date"}}}));

    // Each part of an order gets an external_id of the form id:part, and the fee is stored as a
    // negative amount. Goods use INC-OTHER because no INC-SQUARE category exists here.
    const auto row = [](const char* description, int64_t cents, const char* code, const char* id, const char* part,
                        const char* date) {
        return json{{"description", description}, {"amount_cents", cents},
                    {"code", code},               {"account", "Square"},
                    {"reference", id},            {"external_id", std::string(id) + ":" + part},
                    {"txn_date", date},           {"order_of", id}};
    };
    const json want = {
        row("Square order ORD-A", 4000, "INC-OTHER", "ORD-A", "goods", "2025-03-01"),
        row("Postage charged - Square order ORD-A", 1000, "INC-SHIP", "ORD-A", "shipping", "2025-03-01"),
        row("Square fee - order ORD-A", -190, "EXP-PAYFEES", "ORD-A", "fee", "2025-03-01"),
        row("Postage charged - Square order ORD-E", 800, "INC-SHIP", "ORD-E", "shipping", "2025-03-05"),
    };
    EXPECT_EQ(entries(), want);
    EXPECT_EQ(db::query("SELECT external_order_id, order_date, buyer, currency, items_cents, shipping_cents, "
                        "tax_cents, grand_total_cents, status FROM sales_orders WHERE channel = 'square' ORDER BY id"),
              json({{{"external_order_id", "ORD-A"}, {"order_date", "2025-03-01"}, {"buyer", "CUST-1"},
                     {"currency", "AUD"}, {"items_cents", 4000}, {"shipping_cents", 1000}, {"tax_cents", 500},
                     {"grand_total_cents", 5500}, {"status", "COMPLETED"}},
                    {{"external_order_id", "ORD-E"}, {"order_date", "2025-03-05"}, {"buyer", nullptr},
                     {"currency", money::home_currency()}, {"items_cents", 0}, {"shipping_cents", 800},
                     {"tax_cents", 400}, {"grand_total_cents", 1000}, {"status", "COMPLETED"}}}));

    const auto requests = api.requests();
    // Four requests: one locations lookup and three search pages.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].method + " " + requests[0].path, "GET /v2/locations");
    const json search = {
        {"location_ids", {"L1", "L2"}},
        {"limit", 200},
        {"query",
         {{"filter", {{"date_time_filter", {{"created_at", {{"start_at", "2025-01-01T00:00:00Z"}}}}}}},
          {"sort", {{"sort_field", "CREATED_AT"}, {"sort_order", "ASC"}}}}}};
    // The first page is sent with no cursor; the fake's cursors "2" and "4" fetch the later pages.
    const json cursors[] = {nullptr, "2", "4"};
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].authorization, "Bearer " + api.token()) << i;
        EXPECT_EQ(requests[i].version, "2025-01-23") << i;
        EXPECT_EQ(requests[i].content_type, "application/json") << i;
        // The locations GET has no search body to check.
        if (i == 0) continue;
        EXPECT_EQ(requests[i].method + " " + requests[i].path, "POST /v2/orders/search") << i;
        json expected = search;
        if (!cursors[i - 1].is_null()) expected["cursor"] = cursors[i - 1];
        // Every page resends the same filter and sort, and only the cursor changes. limit 200 is
        // what is asked for; the fake's page size of 2 is what actually pages.
        EXPECT_EQ(requests[i].body, expected) << i;
    }

    // A repeat sync over the same period finds both stored orders, adds no rows and leaves the
    // entries unchanged.
    const json second = square::sync(from({2025, 1, 1}));
    EXPECT_EQ(second["new"], 0);
    EXPECT_EQ(second["already_had"], 2);
    EXPECT_EQ(second["failed"], 1);  // the undated order is tried again
    EXPECT_EQ(second["income_cents"], 0);
    EXPECT_EQ(second["fee_cents"], 0);
    EXPECT_EQ(entries(), want);
    // Once orders are stored, the default start is no longer a year back: here 2025-02-26, a week
    // before ORD-E's 2025-03-05.
    EXPECT_EQ(square::default_since(), (fy::Date{2025, 2, 26}));
}

TEST_F(SquareSync, GoodsGoToTheSquareSalesCategoryOnceThereIsOne) {
    categories::NewCategory own;
    own.code = "INC-SQUARE";
    own.name = "Square Sales";
    own.kind = "income";
    // Once an INC-SQUARE income category exists, goods are booked there instead of INC-OTHER.
    categories::create(own);
    api.put_order(order("ORD-1", "L2", "2025-04-01T01:00:00Z", "COMPLETED", 2500));

    square::sync(from({2025, 4, 1}));
    const json got = entries();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["code"], "INC-SQUARE");
    // With no tax or postage, the whole 2500 total is goods.
    EXPECT_EQ(got[0]["amount_cents"], 2500);
}

TEST_F(SquareSync, RefusedOrMissingTokenWritesNothing) {
    struct Case {
        const char* name;
        std::string token;
        std::string sentence;
        size_t requests;
    };
    const Case cases[] = {
        {"wrong token", "EAAAl-not-the-token", "Square rejected the access token.", 1},
        {"no token", "", "No Square access token has been entered yet.", 0},
    };
    api.put_order(order("ORD-1", "L1", "2025-04-01T01:00:00Z", "COMPLETED", 2500));
    for (const auto& c : cases) {
        // use_token rereads the configuration, so each case runs with only its own token set.
        use_token(c.token);
        const size_t before = api.requests().size();
        try {
            square::sync(from({2025, 1, 1}));
            ADD_FAILURE() << c.name << ": the sync went through";
        } catch (const ServiceFailed& e) {
            // describe turns the ServiceFailed error into the sentence a person is shown.
            EXPECT_EQ(connectors::describe(e, "Square"), c.sentence) << c.name;
        }
        EXPECT_EQ(square::test_connection(), json({{"ok", false}, {"detail", c.sentence}})) << c.name;
        // sync and test_connection each send the same number of requests: one rejected call with a
        // wrong token, none with no token.
        EXPECT_EQ(api.requests().size() - before, 2 * c.requests) << c.name;
        EXPECT_EQ(db::scalar("SELECT COUNT(*) FROM transactions WHERE source = 'square'"), 0) << c.name;
        EXPECT_EQ(db::scalar("SELECT COUNT(*) FROM sales_orders"), 0) << c.name;
        // Not even the Square account is created when authentication fails.
        EXPECT_TRUE(db::one("SELECT id FROM accounts WHERE name = 'Square'").is_null()) << c.name;
    }
}

TEST_F(SquareSync, ConnectionTestNamesTheFirstThreeLocations) {
    api.set_locations(json::array({{{"id", "L1"}, {"name", "Market stall"}},
                                   {{"id", "L2"}},
                                   {{"id", "L3"}, {"name", "Web shop"}},
                                   {{"id", "L4"}, {"name", "Pop-up"}}}));
    // All four locations are counted, but only the first three are named, and one without a name
    // shows as "?".
    EXPECT_EQ(square::test_connection(),
              json({{"ok", true}, {"detail", "Authenticated. 4 location(s) reachable: Market stall, ?, Web shop."}}));
}

TEST_F(SquareSync, NoLocationsMeansNoSearch) {
    api.set_locations(json::array());
    api.put_order(order("ORD-1", "L1", "2025-04-01T01:00:00Z", "COMPLETED", 2500));
    // No locations means no order search is sent; only the locations lookup happens.
    EXPECT_EQ(square::sync(from({2025, 1, 1}))["listed"], 0);
    EXPECT_EQ(api.requests().size(), 1u);
}

TEST_F(SquareSync, OddFieldsAreReadOrLeftOutNeverThrown) {
    json text_total = order("ORD-T", "L1", "2025-01-02T10:00:00Z", "COMPLETED", 0);
    // A text amount "1500" is read as 1500. A text service charge and a tenders object that is not
    // a list are ignored.
    text_total["total_money"] = {{"amount", "1500"}, {"currency", "AUD"}};
    text_total["total_service_charge_money"] = "lots";
    text_total["tenders"] = {{"not", "a list"}};
    text_total["closed_at"] = 17;  // unreadable: the creation date counts
    json absurd = order("ORD-H", "L1", "2025-01-03T10:00:00Z", "COMPLETED", 0);
    // An amount too large for a signed 64-bit value is not read, so ORD-H counts as unpaid and is
    // not stored.
    absurd["total_money"] = {{"amount", 18446744073709551615ULL}};
    json numbered = order("ORD-N", "L2", "2025-01-04T10:00:00Z", "COMPLETED", 0);
    // A numeric id is stored as the text "12345". A state that is not text does not make the order
    // dead. A customer_id that is an object leaves the buyer null.
    numbered["id"] = 12345;
    numbered["state"] = json::array({"OPEN"});
    numbered["total_money"] = {{"amount", 2000.0}};
    numbered["customer_id"] = json::object();
    // The non-object tender is skipped, and the INT64_MAX fee is left out, so only 88 is counted
    // toward fees.
    numbered["tenders"] = json::array({1,
                                       {{"processing_fee_money", {{"amount", INT64_MAX}}}, {"processing_fee", "x"}},
                                       {{"processing_fee_money", {{"amount", 88}}}}});
    for (const json& o : {text_total, absurd, numbered}) api.put_order(o);

    const json result = square::sync(from({2025, 1, 1}));
    EXPECT_EQ(result["listed"], 3);
    EXPECT_EQ(result["new"], 2);
    EXPECT_EQ(result["skipped_unpaid"], 1);
    EXPECT_EQ(result["income_cents"], 1500 + 2000);
    EXPECT_EQ(result["fee_cents"], 88);
    EXPECT_EQ(db::query("SELECT external_order_id, order_date, buyer, grand_total_cents FROM sales_orders ORDER BY id"),
              json::parse(R"([{"external_order_id": "ORD-T", "order_date": "2025-01-02", "buyer": null,
                               "grand_total_cents": 1500},
                              {"external_order_id": "12345", "order_date": "2025-01-04", "buyer": null,
                               "grand_total_cents": 2000}])"));
}

}  // namespace
