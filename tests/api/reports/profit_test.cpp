// The profit and loss over HTTP: the small book to the cent, with and without stock counts,
// business shares rounded exactly per entry, years that start in January or March, and the
// year used when a call names none.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "api/reports/small_book.h"
#include "db/db.h"
#include "fy.h"
#include "services/reports/profit.h"

namespace {

using testing_support::SmallBookApi;
namespace book = testing_support::small_book;

// Fixture on top of the small book. profit returns the report's body even when the status check
// has failed, so later checks still run and show which figures differ. ledger_category looks codes
// up through the API, so tests need no category ids of their own.
class ProfitApi : public SmallBookApi {
protected:
    // The check on the status is non-fatal, so a failed call still hands back whatever body came
    // with it.
    json profit(const std::string& year) {
        const auto r = get("/api/profit-and-loss?fy=" + year);
        EXPECT_EQ(r.status, 200) << r.text;
        return r.body;
    }
    // An entry typed through the API; the category's kind gives its sign.
    void entry(const std::string& date, const char* code, double dollars, json extra = json::object()) {
        // Each description ends with the date, so entries with the same code on different days
        // never share a description. The amount goes in as dollars and the server stores cents.
        json body = {{"txn_date", date}, {"description", std::string(code) + " " + date}, {"amount_dollars", dollars},
                     {"category_id", ledger_category(code)}};
        // json::update lets the extra fields override these defaults, which is how a business
        // share is added to an entry.
        body.update(extra);
        const auto r = post("/api/transactions", body);
        EXPECT_EQ(r.status, 200) << r.text;
    }
    // Searches inactive categories as well, so the codes the tests use are found even if they are
    // switched off. With no match it records a failure and returns 0, and the caller carries on
    // with that id.
    int64_t ledger_category(const char* code) {
        for (const auto& c : get("/api/categories?active_only=false").body)
            if (c["code"] == code) return c["id"].get<int64_t>();
        ADD_FAILURE() << "no category " << code;
        return 0;
    }
};

// The expected object lists every field of the report in the order the reply is meant to give
// them. The period shows the default year running from July to June.
TEST_F(ProfitApi, TheSmallBookToTheCent) {
    fill_small_book();
    const json expected = {{"fy", book::YEAR},
                           {"period_start", "2024-07-01"},
                           {"period_end", "2025-06-30"},
                           {"income_ex_gst_cents", book::INCOME_EX_TAX},
                           {"inventory_purchases_ex_gst_cents", book::PURCHASES_EX_TAX},
                           {"opening_stock_cents", book::OPENING_STOCK},
                           {"closing_stock_cents", book::CLOSING_STOCK},
                           {"stock_movement_cents", book::STOCK_MOVEMENT},
                           {"stock_known", true},
                           {"cogs_cents", book::COST_OF_SALES},
                           {"gross_profit_cents", book::GROSS_PROFIT},
                           {"expenses_gross_ex_gst_cents", book::EXPENSES_GROSS},
                           {"expenses_deductible_cents", book::EXPENSES_DEDUCTIBLE},
                           {"private_portion_cents", book::PRIVATE_PORTION},
                           {"net_profit_cents", book::NET_PROFIT},
                           {"capital_purchases_ex_cents", book::CAPITAL},
                           {"drawings_cents", book::DRAWINGS}};
    const json got = profit(book::YEAR);
    EXPECT_EQ(got, expected) << "keys in order, every figure to the cent";
    // The serialized text is compared as well, so the check fails where two values compare equal
    // but print differently.
    EXPECT_EQ(got.dump(), expected.dump());
}

// Reads each entry of the small book straight from the table. Spending is stored negative and
// income positive, with the tax sharing the amount's sign: the refund is -2200 with -200 tax. A
// void entry keeps its amount and tax.
TEST_F(ProfitApi, TheSmallBookIsStoredAsItsTableSays) {
    const auto b = fill_small_book();
    struct Case {
        const char* key;
        int64_t amount, tax;
        const char* year;
        const char* status;
    };
    // late_order carries the 2024-25 label although its date falls after that year ends, and
    // prior_sale is stored under 2023-24.
    const Case cases[] = {
        {"prior_sale", 10000, 0, "2023-24", "confirmed"},  {"bl_1001", 120000, 0, "2024-25", "confirmed"},
        {"auction", -40000, 0, "2024-25", "confirmed"},    {"postage", -5500, 0, "2024-25", "confirmed"},
        {"internet", -8001, 0, "2024-25", "confirmed"},    {"eb_1144", 25000, 0, "2024-25", "confirmed"},
        {"eb_2010", 33000, 3000, "2024-25", "confirmed"},  {"refund", -2200, -200, "2024-25", "confirmed"},
        {"sealed_sets", -11000, -1000, "2024-25", "confirmed"}, {"postage_in", 1100, 100, "2024-25", "confirmed"},
        {"ebay_fees", -3300, -300, "2024-25", "confirmed"}, {"fuel", -6600, -600, "2024-25", "confirmed"},
        {"printer", -55000, -5000, "2024-25", "confirmed"}, {"personal", -5500, -500, "2024-25", "confirmed"},
        {"shelving", 4000, 0, "2024-25", "confirmed"},     {"void_order", 99900, 9082, "2024-25", "void"},
        {"unknown", -7700, -700, "2024-25", "confirmed"},  {"late_order", 50000, 0, "2024-25", "confirmed"},
        {"owner_in", 100000, 0, "2024-25", "confirmed"},   {"to_savings", -20000, 0, "2024-25", "confirmed"},
        {"tax_paid", -15000, 0, "2024-25", "confirmed"},
    };
    // Holding the count equal to the book's own list means an entry added to the book without a
    // row here fails the test.
    ASSERT_EQ(b.entry.size(), std::size(cases));
    for (const auto& c : cases) {
        const json row = db::one("SELECT amount_cents, gst_cents, fy, status FROM transactions WHERE id = ?",
                                 {b.entry.at(c.key)});
        EXPECT_EQ(row, json({{"amount_cents", c.amount}, {"gst_cents", c.tax}, {"fy", c.year}, {"status", c.status}}))
            << c.key;
    }
    // The business share is stored beside the whole amount of 8001 and is only applied when
    // reporting.
    EXPECT_EQ(db::scalar("SELECT business_use_pct FROM transactions WHERE id = ?", {b.entry.at("internet")}), 50.0);
}

// Cost of sales is the purchases plus the opening count less the closing one. With both counts:
// movement 30000 - 25000 = 5000, cost 50000 + 5000 = 55000, net 112499 - 5000 = 107499. In 2023-24
// there are no purchases and only a closing count, so the cost is -30000 and the net is 10000 +
// 30000 = 40000. The 2024-25 closing count serves as the 2025-26 opening one.
TEST_F(ProfitApi, StockCountsOnEitherSideOfTheYear) {
    fill_small_book();
    struct Case {
        const char* name;
        const char* year;
        bool with_stock;
        json opening, closing;
        int64_t movement, cogs, net;
        bool known;
    };
    // stock_known is false only when neither count is used. One count alone is enough to make it
    // true.
    const Case cases[] = {
        {"both counts", "2024-25", true, 30000, 25000, 5000, 55000, 107499, true},
        {"stock left out: purchases are the cost", "2024-25", false, nullptr, nullptr, 0, 50000, 112499, false},
        {"only a closing count: taken off the purchases", "2023-24", true, nullptr, 30000, -30000, -30000, 40000,
         true},
        {"only an opening count: all of it used up", "2025-26", true, 25000, nullptr, 25000, 25000, -25000, true},
        {"no counts at all", "2022-23", true, nullptr, nullptr, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        // Leaving the stock out goes straight to the service with false, not through HTTP.
        const json p = c.with_stock ? profit(c.year) : reports::profit_and_loss(c.year, false);
        EXPECT_EQ(p["opening_stock_cents"], c.opening) << c.name;
        EXPECT_EQ(p["closing_stock_cents"], c.closing) << c.name;
        EXPECT_EQ(p["stock_movement_cents"], c.movement) << c.name;
        EXPECT_EQ(p["cogs_cents"], c.cogs) << c.name;
        EXPECT_EQ(p["net_profit_cents"], c.net) << c.name;
        EXPECT_EQ(p["stock_known"], c.known) << c.name;
    }
    // The value of a year's stock is that year's own count. A year without a count gives nullopt,
    // not zero.
    EXPECT_EQ(reports::stock_value_cents("2024-25"), 25000);
    EXPECT_EQ(reports::stock_value_cents("2022-23"), std::nullopt);
}

// Each entry's share is rounded on its own, half a cent away from zero, from the exact decimal.
// For example, 1500 cents at 33.3% is 499.5 cents, which gives 500. One cent at 50% gives 1 per
// entry, so two entries come to 2, while rounding their sum would give 1.
TEST_F(ProfitApi, BusinessSharesAreRoundedExactlyOnEachEntry) {
    struct Case {
        const char* name;
        std::vector<double> dollars;
        double pct;
        int64_t gross, deductible;
    };
    const Case cases[] = {
        {"two half cents each round up: 2, not 1", {0.01, 0.01}, 50, 2, 2},
        {"15.00 at 33.3% is exactly 4.995: 5.00 (a float says 4.99)", {15.00}, 33.3, 1500, 500},
        {"15.00 at 8.7% is exactly 1.305: 1.31 (a float says 1.30)", {15.00}, 8.7, 1500, 131},
        {"80.01 at 50% is 40.005: 40.01", {80.01}, 50, 8001, 4001},
        {"wholly private", {12.34}, 0, 1234, 0},
        {"wholly business", {12.34}, 100, 1234, 1234},
    };
    // The first case gets the year beginning July 2011. Giving each case its own year keeps its
    // totals apart from the other cases.
    int start = 2010;
    for (const auto& c : cases) {
        // Each case in a year of its own.
        const std::string year = fy::fy_label(++start, 7);
        // Each dollar figure is posted as a separate entry with the same share, so the rounding
        // happens once per entry.
        for (double d : c.dollars) entry(std::to_string(start) + "-08-01", "EXP-OTHER", d, {{"business_use_pct", c.pct}});
        const json p = profit(year);
        EXPECT_EQ(p["expenses_gross_ex_gst_cents"], c.gross) << c.name;
        EXPECT_EQ(p["expenses_deductible_cents"], c.deductible) << c.name;
        EXPECT_EQ(p["private_portion_cents"], c.gross - c.deductible) << c.name;
        // Net profit is minus the deductible amount because this expense is the only entry in its
        // year.
        EXPECT_EQ(p["net_profit_cents"], -c.deductible) << c.name;
    }
}

TEST_F(ProfitApi, FiguresStoredBeyondTheRangeAreHeldNotWrapped) {
    // Books written before the range existed can hold such figures; their sum fits no int64.
    const int64_t sales = ledger_category("INC-BL");
    // Written straight into the table with every column filled by hand, including the year label
    // and status that the report reads.
    for (int i = 0; i < 2; ++i)
        db::insert("transactions", {{"txn_date", "2020-08-01"}, {"description", "Stored long ago"},
                                    {"amount_cents", INT64_MAX - 10}, {"gst_cents", 0}, {"category_id", sales},
                                    {"fy", "2020-21"}, {"quarter", 1}, {"source", "manual"}, {"status", "confirmed"}});
    db::commit();
    const json p = profit("2020-21");
    // The two amounts add up to about twice INT64_MAX. The report must stop at INT64_MAX instead
    // of wrapping round to a negative.
    EXPECT_EQ(p["income_ex_gst_cents"], INT64_MAX);
    EXPECT_EQ(p["net_profit_cents"], INT64_MAX);
}

// For each start month the books are emptied, the setting is changed, and entries are posted on
// the year's first and last days and on the day before it. Stock counts are set for the prior year
// and for the year itself.
TEST_F(ProfitApi, YearsThatStartInJanuaryOrMarch) {
    struct Case {
        const char* name;
        int month;
        const char* year;
        const char* prior;
        const char* first_day;
        const char* last_day;
        const char* day_before;
    };
    // A January year is labelled with a single calendar year. The March year ends on 2025-02-28,
    // and the day before it is the leap day 2024-02-29.
    const Case cases[] = {
        {"January: the calendar year", 1, "2025", "2024", "2025-01-01", "2025-12-31", "2024-12-31"},
        {"March: ends on the last day of February", 3, "2024-25", "2023-24", "2024-03-01", "2025-02-28",
         "2024-02-29"},
    };
    for (const auto& c : cases) {
        // Emptying is needed because the March year spans both the January case's 2025-01-01 and
        // 2024-12-31 entries. Without it, those entries would show up in its income and prior-year
        // figures.
        db::execute("DELETE FROM transactions");
        db::execute("DELETE FROM stock_counts");
        db::commit();
        ASSERT_EQ(put("/api/settings", {{"fy_start_month", c.month}}).status, 200) << c.name;
        entry(c.first_day, "INC-BL", 100.00);
        entry(c.last_day, "INC-BL", 50.00);
        entry(c.day_before, "INC-BL", 7.00);
        // The prior year's count becomes this year's opening stock (2000) and the year's own count
        // becomes its closing stock (500).
        ASSERT_EQ(put("/api/stock", {{"fy", c.prior}, {"value_dollars", 20}}).status, 200) << c.name;
        ASSERT_EQ(put("/api/stock", {{"fy", c.year}, {"value_dollars", 5}}).status, 200) << c.name;

        const json p = profit(c.year);
        EXPECT_EQ(p["period_start"], c.first_day) << c.name;
        EXPECT_EQ(p["period_end"], c.last_day) << c.name;
        EXPECT_EQ(p["income_ex_gst_cents"], 15000) << c.name << ": both ends of the year count";
        EXPECT_EQ(p["opening_stock_cents"], 2000) << c.name << ": the prior year's count";
        EXPECT_EQ(p["closing_stock_cents"], 500) << c.name;
        EXPECT_EQ(profit(c.prior)["income_ex_gst_cents"], 700) << c.name << ": the day before is the prior year";
        // The first stock row listed is this year's count, and it is dated on the last day of the
        // year under the current start month.
        EXPECT_EQ(get("/api/stock").body[0]["as_at"], c.last_day) << c.name << ": a count is dated the year's end";
    }
}

// With no fy in the call, the year is the stored active year when that year is later than the
// current one, and otherwise the current year. The profit route and the stock worksheet both
// follow this.
TEST_F(ProfitApi, ACallWithoutAYearUsesTheCurrentOneOrALaterStart) {
    const std::string now = fy::current_fy();
    const std::string later = fy::next_fy(now);
    const std::string earlier = fy::prior_fy(now);
    struct Case {
        const char* name;
        json active_fy;
        std::string expected;
    };
    const Case cases[] = {
        {"nothing set: the current year", nullptr, now},
        {"books that start next year: that year", later, later},
        {"a start already passed: the current year again", earlier, now},
    };
    for (const char* path : {"/api/profit-and-loss", "/api/stock/worksheet"}) {
        for (const auto& c : cases) {
            // The setting stays in place between cases, so each case writes its own value, null
            // for the first one.
            db::set_setting("active_fy", c.active_fy);
            const auto r = get(path);
            ASSERT_EQ(r.status, 200) << path << ": " << c.name;
            EXPECT_EQ(r.body["fy"], c.expected) << path << ": " << c.name;
        }
        // A label that does not parse is refused with 400 and a fixed message, and the route does
        // not fall back to a default year.
        const auto bad = get(std::string(path) + "?fy=soon");
        EXPECT_EQ(bad.status, 400) << path;
        EXPECT_EQ(bad.body["detail"], "That is not a financial year.") << path;
    }
}

}  // namespace
