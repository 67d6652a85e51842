// The statistics over real HTTP, checked to the cent against the small hand-computed book:
// the monthly series, breakdowns by category and by group (business shares rounded per
// entry, the refund row), channels with their orders, cost ratios, top suppliers, the spend
// calendar, the general ledger, the reconciliation and the dashboard; plus empty books.
#include <gtest/gtest.h>

#include <string>

#include "api/reports/small_book.h"
#include "db/db.h"
#include "fy.h"
#include "services/ledger/ledger.h"
#include "services/reports/reports.h"

namespace {

using testing_support::SmallBookApi;
namespace book = testing_support::small_book;

// Fixture for the statistics routes. ok fails the test softly on a non-200 status, by turns a list
// reply into an object keyed by one field, and order writes marketplace orders straight into the
// table.
class ReportsTest : public SmallBookApi {
protected:
    json ok(const std::string& path) {
        const auto r = get(path);
        EXPECT_EQ(r.status, 200) << path << ": " << r.text;
        return r.body;
    }
    // The rows of a list reply keyed by one of their fields.
    static json by(const json& rows, const char* key) {
        json out = json::object();
        // The key field must hold a string. When two rows share a key, the later row replaces the
        // earlier one.
        for (const auto& r : rows) out[r[key].get<std::string>()] = r;
        return out;
    }
    // The id becomes the external order id as text. The row is committed at once, so the next
    // request can see it.
    static void order(int64_t id, const char* channel, const char* fy, int64_t shipping, int64_t total,
                      int64_t items) {
        db::insert("sales_orders", {{"channel", channel},
                                    {"external_order_id", std::to_string(id)},
                                    {"shipping_cents", shipping},
                                    {"grand_total_cents", total},
                                    {"item_count", items},
                                    {"fy", fy}});
        db::commit();
    }
};

TEST_F(ReportsTest, MonthlySeriesOfTheSmallBook) {
    fill_small_book();
    const json r = ok("/api/stats/monthly?fy=2024-25");
    EXPECT_EQ(r["fy"], "2024-25");
    struct Case {
        const char* month;
        const char* label;
        int64_t income, cogs, expenses, drawings, profit, count, cumulative;
    };
    // The late order dated 2025-07-02 is filed under the year but falls in no month of it.
    const Case months[] = {
        {"2024-07", "Jul", 0, 0, 0, 0, 0, 0, 0},
        {"2024-08", "Aug", 120000, 0, 0, 0, 120000, 1, 120000},
        {"2024-09", "Sep", 0, 40000, 0, 0, -40000, 1, 80000},
        {"2024-10", "Oct", 0, 0, 5500, 0, -5500, 1, 74500},
        {"2024-11", "Nov", 0, 0, 4001, 0, -4001, 1, 70499},
        {"2024-12", "Dec", 25000, 0, 0, 0, 25000, 1, 95499},
        {"2025-01", "Jan", 0, 0, 0, 0, 0, 1, 95499},
        {"2025-02", "Feb", 30000, 0, 0, 0, 30000, 1, 125499},
        {"2025-03", "Mar", -2000, 10000, 0, 0, -12000, 2, 113499},
        {"2025-04", "Apr", 1000, 0, 6000, 0, -5000, 3, 108499},
        {"2025-05", "May", 0, 0, 0, 5500, 0, 2, 108499},
        {"2025-06", "Jun", 4000, 0, 0, 0, 4000, 3, 112499},
    };
    // Profit each month is income less cost of sales less expenses, and drawings do not reduce it:
    // May's 5500 of drawings leaves profit at 0. Cumulative profit is the running sum, so
    // September's -40000 takes August's 120000 down to 80000. April's expenses of 6000 are the
    // eBay fees ex tax (3000) plus half of the fuel's 6000 ex tax.
    ASSERT_EQ(r["months"].size(), 12u);
    for (size_t i = 0; i < 12; ++i) {
        const Case& c = months[i];
        const json& m = r["months"][i];
        // Each month is compared whole, so an extra or missing field also fails the check.
        EXPECT_EQ(m, json({{"month", c.month},
                           {"label", c.label},
                           {"income_cents", c.income},
                           {"cogs_cents", c.cogs},
                           {"expenses_cents", c.expenses},
                           {"drawings_cents", c.drawings},
                           {"profit_cents", c.profit},
                           {"txn_count", c.count},
                           {"cumulative_profit_cents", c.cumulative}}))
            << c.month;
    }
    // Because the late order falls in no month, this figure is also what the profit and loss gives
    // without stock: 112499.
    EXPECT_EQ(r["months"][11]["cumulative_profit_cents"],
              book::INCOME_EX_TAX - book::PURCHASES_EX_TAX - book::EXPENSES_DEDUCTIBLE)
        << "the year's profit before stock";
}

// Rows come largest gross first. The share is a row's gross over the gross of all rows in the
// kind, to four places: 170000 / 235300 gives 0.7225. gross, ex tax and tax are sizes without
// sign, while the net columns carry the sign, so the refund shows 2000 ex tax but -2000 net.
TEST_F(ReportsTest, CategoryBreakdownsMeasureEachKind) {
    fill_small_book();
    struct Row {
        const char* code;
        int64_t count, gross, ex, tax, net_ex, net_tax;
        double share;
    };
    struct Case {
        const char* name;
        const char* kind;
        std::vector<Row> rows;  // in the reply's order
    };
    // For shared expenses the gross and ex tax figures are the business share, but the tax is not:
    // the fuel shows 3300 gross and 3000 ex tax with the full 600 tax. The internet's 4001 is half
    // of 8001, rounded up.
    const Case cases[] = {
        {"income: the late order counts by its label; the refund runs against the rest",
         "income",
         {{"INC-BL", 2, 170000, 170000, 0, 170000, 0, 0.7225},
          {"INC-EB", 2, 58000, 55000, 3000, 55000, 3000, 0.2465},
          {"INC-OTHER", 1, 4000, 4000, 0, 4000, 0, 0.017},
          {"INC-REFUND", 1, 2200, 2000, 200, -2000, -200, 0.0093},
          {"INC-SHIP", 1, 1100, 1000, 100, 1000, 100, 0.0047}}},
        {"spend: expenses at their business share, stock and equipment in full",
         "spend",
         {{"AST-EQUIP", 1, 55000, 50000, 5000, 50000, 5000, 0.4504},
          {"COGS-BULK", 1, 40000, 40000, 0, 40000, 0, 0.3276},
          {"COGS-INV", 1, 11000, 10000, 1000, 10000, 1000, 0.0901},
          {"EXP-POST-AP", 1, 5500, 5500, 0, 5500, 0, 0.045},
          {"EXP-UTIL-NET", 1, 4001, 4001, 0, 4001, 0, 0.0328},
          {"EXP-FEE-EBAY", 1, 3300, 3000, 300, 3000, 300, 0.027},
          {"EXP-MVEH", 1, 3300, 3000, 600, 3000, 600, 0.027}}},
        {"drawings on their own, tax included in the gross",
         "drawings",
         {{"DRW-PERSONAL", 1, 5500, 5000, 500, 5000, 500, 1.0}}},
    };
    for (const auto& c : cases) {
        const json rows = ok(std::string("/api/stats/categories?fy=2024-25&kind=") + c.kind);
        ASSERT_EQ(rows.size(), c.rows.size()) << c.name << rows.dump();
        for (size_t i = 0; i < c.rows.size(); ++i) {
            const Row& e = c.rows[i];
            const json& got = rows[i];
            EXPECT_EQ(got["code"], e.code) << c.name << " #" << i;
            EXPECT_EQ(got["txn_count"], e.count) << c.name << " " << e.code;
            EXPECT_EQ(got["gross_cents"], e.gross) << c.name << " " << e.code;
            EXPECT_EQ(got["ex_gst_cents"], e.ex) << c.name << " " << e.code;
            EXPECT_EQ(got["gst_cents"], e.tax) << c.name << " " << e.code;
            EXPECT_EQ(got["net_ex_gst_cents"], e.net_ex) << c.name << " " << e.code;
            EXPECT_EQ(got["net_gst_cents"], e.net_tax) << c.name << " " << e.code;
            // 'spend' adds equipment and stock purchases to the expenses, so its shares are taken
            // over 122101: for the printer, 55000 / 122101 gives 0.4504.
            EXPECT_DOUBLE_EQ(got["share"].get<double>(), e.share) << c.name << " " << e.code;
            EXPECT_TRUE(got["colour"].get<std::string>().starts_with("#")) << c.name << " " << e.code;
        }
    }
    // The key order is checked as well, so reordering or adding fields in a row fails the test.
    const json first = ok("/api/stats/categories?fy=2024-25&kind=income")[0];
    std::vector<std::string> keys;
    for (const auto& [k, v] : first.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "code", "name", "kind", "colour", "txn_count", "gross_cents",
                                              "ex_gst_cents", "gst_cents", "net_ex_gst_cents", "net_gst_cents",
                                              "share"}));
}

// The entries are added through the ledger service instead of HTTP, dated on the first day of the
// current year so they all fall in its first month.
TEST_F(ReportsTest, BusinessSharesAreRoundedPerEntryAndExactly) {
    const std::string year = fy::current_fy();
    const std::string day = fy::fy_bounds(year).first.iso();
    const int64_t storage = ledger::category_by_code("EXP-STORAGE")["id"].get<int64_t>();
    struct Entry {
        int64_t cents;
        double pct;
    };
    // Each share rounded on its own, half a cent away from zero: 1 and 1 (not 1 for the
    // two together), 5501 of 11001 at 50%, 333 of 999 at 33.3% (332.667), nothing at 0%.
    const Entry entries[] = {{1, 50}, {1, 50}, {11001, 50}, {999, 33.3}, {1001, 0}};
    for (const auto& e : entries) {
        ledger::NewEntry n;
        n.txn_date = day;
        n.description = "Storage";
        n.amount_cents = e.cents;
        n.category_id = storage;
        n.business_use_pct = e.pct;
        // The first two entries are identical in every field, and this flag is set so that both
        // are added.
        n.allow_duplicate = true;
        ledger::add_transaction(n);
    }
    db::commit();
    // Gross equals ex tax here because none of the entries carry tax. The count includes the entry
    // at 0%, although it adds nothing.
    const json row = ok("/api/stats/categories?kind=expense&fy=" + year)[0];
    EXPECT_EQ(row["ex_gst_cents"], 1 + 1 + 5501 + 333 + 0);
    EXPECT_EQ(row["net_ex_gst_cents"], 1 + 1 + 5501 + 333 + 0);
    EXPECT_EQ(row["gross_cents"], 1 + 1 + 5501 + 333 + 0);
    EXPECT_EQ(row["txn_count"], 5);
    const json month = ok("/api/stats/monthly?fy=" + year)["months"][0];
    // 1 + 1 + 5501 + 333 + 0 = 5836.
    EXPECT_EQ(month["expenses_cents"], 5836) << "the monthly series shares the same way";
}

// With its group cleared, the motor vehicle category falls into 'Other expenses'. Groups come
// largest gross first, take their colours in that order from a fixed sequence, and each lists its
// categories. 'expense' leaves out equipment and stock, unlike 'spend'.
TEST_F(ReportsTest, GroupBreakdownGathersCategories) {
    fill_small_book();
    db::execute("UPDATE categories SET report_group = NULL WHERE code = 'EXP-MVEH'");
    db::commit();
    const json groups = ok("/api/stats/categories?fy=2024-25&kind=expense&level=group");
    struct Case {
        const char* group;
        int64_t gross, ex, category_count;
        std::vector<const char*> codes;
    };
    const Case cases[] = {
        {"Freight and postage", 5500, 5500, 1, {"EXP-POST-AP"}},
        {"Occupancy and utilities", 4001, 4001, 1, {"EXP-UTIL-NET"}},
        {"Commissions and merchant fees", 3300, 3000, 1, {"EXP-FEE-EBAY"}},
        {"Other expenses", 3300, 3000, 1, {"EXP-MVEH"}},
    };
    ASSERT_EQ(groups.size(), std::size(cases)) << groups.dump();
    const char* rainbow[] = {"#2e7de0", "#16c6c9", "#74ce3c", "#ffc61a"};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const json& g = groups[i];
        EXPECT_EQ(g["report_group"], c.group) << c.group;
        EXPECT_EQ(g["name"], c.group) << c.group;
        EXPECT_EQ(g["kind"], "expense") << c.group;
        EXPECT_EQ(g["gross_cents"], c.gross) << c.group;
        EXPECT_EQ(g["ex_gst_cents"], c.ex) << c.group;
        EXPECT_EQ(g["category_count"], c.category_count) << c.group;
        EXPECT_EQ(g["colour"], rainbow[i]) << c.group;
        ASSERT_EQ(g["categories"].size(), c.codes.size()) << c.group;
        EXPECT_EQ(g["categories"][0]["code"], c.codes[0]) << c.group;
        EXPECT_EQ(g["categories"][0]["ex_gst_cents"], c.ex) << c.group;
    }
    // 16101 is the four groups' gross added up: 5500 + 4001 + 3300 + 3300.
    EXPECT_DOUBLE_EQ(groups[0]["share"].get<double>(), 0.3416) << "5500 of 16101";

    // Several categories of one group: each listed, largest ex tax first.
    const json stock = ok("/api/stats/categories?fy=2024-25&kind=cogs&level=group");
    ASSERT_EQ(stock.size(), 1u);
    EXPECT_EQ(stock[0]["report_group"], "Cost of sales");
    EXPECT_EQ(stock[0]["category_count"], 2);
    EXPECT_EQ(stock[0]["txn_count"], 2);
    EXPECT_EQ(stock[0]["categories"][0]["code"], "COGS-BULK");
    EXPECT_EQ(stock[0]["categories"][1]["code"], "COGS-INV");
}

// A channel appears only where the year has income in its category. Orders add shipping, items and
// an order count. The average order comes from grand totals: (10001 + 20000) / 2 gives 15000. A
// channel with no orders gets null for the average, not zero. line_count counts ledger entries,
// not orders.
TEST_F(ReportsTest, ChannelsWithTheirOrders) {
    fill_small_book();
    order(1, "bricklink", "2024-25", 800, 10001, 7);
    order(2, "bricklink", "2024-25", 700, 20000, 5);
    // Orders are matched to the year by their own fy label, so this one is ignored.
    order(3, "bricklink", "2023-24", 9999, 99999, 99);  // another year
    order(4, "brickowl", "2024-25", 100, 5000, 1);      // no Brick Owl sales in the year: no row
    const json rows = ok("/api/stats/channels?fy=2024-25");
    const json expected = json::parse(R"([
      {"code":"INC-BL","channel":"BrickLink","colour":"#2e7de0","goods_cents":170000,"shipping_collected_cents":1500,
       "order_count":2,"item_count":12,"avg_order_cents":15000,"line_count":2},
      {"code":"INC-EB","channel":"eBay","colour":"#74ce3c","goods_cents":55000,"shipping_collected_cents":0,
       "order_count":0,"item_count":0,"avg_order_cents":null,"line_count":2},
      {"code":"INC-OTHER","channel":"Other","colour":"#9a9aa7","goods_cents":4000,"shipping_collected_cents":0,
       "order_count":0,"item_count":0,"avg_order_cents":null,"line_count":1}])");
    EXPECT_EQ(rows, expected) << rows.dump(1);
}

// Revenue is 178000 (the late order is outside the year's dates) and cost of sales is 55000, so
// the gross margin is 123000 / 178000, or 0.691. Postage and fee ratios take the outgoing amount
// over revenue: 5500 / 178000 gives 0.0309. The total cost ratio 0.3961 matches cost of sales plus
// the 15501 of deductible expenses over revenue, and the net margin is one less that.
TEST_F(ReportsTest, CostRatiosAgainstTheYearsSales) {
    fill_small_book();
    const json r = ok("/api/stats/ratios?fy=2024-25");
    const json expected = {{"fy", "2024-25"},
                           {"revenue_ex_gst_cents", book::INCOME_EX_TAX},
                           {"cogs_cents", book::COST_OF_SALES},
                           {"gross_margin", 0.691},
                           {"postage_out_cents", 5500},
                           {"postage_in_cents", 1000},
                           {"postage_net_cents", 4500},
                           {"postage_ratio", 0.0309},
                           {"packaging_cents", 0},
                           {"packaging_ratio", 0.0},
                           {"marketplace_fee_cents", 3000},
                           {"marketplace_fee_ratio", 0.0169},
                           {"payment_fee_cents", 0},
                           {"payment_fee_ratio", 0.0},
                           {"subscriptions_cents", 0},
                           {"subscription_ratio", 0.0},
                           {"total_cost_ratio", 0.3961},
                           {"net_margin", 0.6039}};
    EXPECT_EQ(r, expected) << r.dump(1);
}

// Spending is grouped by supplier, or by description where no supplier is set, without regard to
// case, and ranked by gross amount with tax and any private share included (the internet counts
// 8001).
TEST_F(ReportsTest, TopSuppliersCombineNamesAndDescriptions) {
    const auto b = fill_small_book();
    // No supplier, described as the supplier is named: the same row.
    const auto r = post("/api/transactions", {{"txn_date", "2025-06-01"},
                                              {"description", "post office"},
                                              {"amount_dollars", 10},
                                              {"category_id", b.category.at("EXP-POST-AP")}});
    // The status is checked fatally here, so a refused entry stops the test before the totals are
    // compared.
    ASSERT_EQ(r.status, 200) << r.text;
    // 'Post Office' merges the book's 5500 entry with the 1000 just posted, giving 2 entries and
    // 6500.
    const json rows = ok("/api/stats/vendors?fy=2024-25&limit=5");
    const json expected = json::parse(R"([
      {"vendor":"Brick Auctions","n":1,"cents":40000},
      {"vendor":"Brick Depot","n":1,"cents":11000},
      {"vendor":"Internet and phone","n":1,"cents":8001},
      {"vendor":"Fuel for the post office run","n":1,"cents":6600},
      {"vendor":"Post Office","n":2,"cents":6500}])");
    EXPECT_EQ(rows, expected) << rows.dump(1);
    // Six rows are all this book has, so the default limit does not cut the list here.
    EXPECT_EQ(ok("/api/stats/vendors?fy=2024-25").size(), 6u) << "twelve at most by default";
}

// Each day lists gross spend, signed income and the number of entries. Only categorised, live
// entries count, and the year is taken from their label.
TEST_F(ReportsTest, SpendCalendarDayByDay) {
    fill_small_book();
    const json days = by(ok("/api/stats/calendar?fy=2024-25"), "day");
    struct Case {
        const char* day;
        int64_t spend, income, n;
    };
    const Case cases[] = {
        {"2024-08-05", 0, 120000, 1},
        {"2024-11-20", 8001, 0, 1},         // the whole amount, tax and private share included
        {"2025-03-01", 0, -2200, 1},        // the refund
        {"2025-05-05", 0, 0, 1},            // equipment is neither
        {"2025-07-02", 0, 50000, 1},        // filed under the year by its label
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(days.contains(c.day)) << c.day;
        EXPECT_EQ(days[c.day], json({{"day", c.day}, {"spend", c.spend}, {"income", c.income}, {"n", c.n}})) << c.day;
    }
    EXPECT_FALSE(days.contains("2025-02-14")) << "uncategorised";
    EXPECT_FALSE(days.contains("2025-01-20")) << "void";
    // last starts empty, and an empty string sorts before any date.
    std::string last;
    for (const auto& [day, row] : days.items()) {
        EXPECT_LT(last, day) << "in date order";
        last = day;
    }
}

// The printer is given a receipt that exists, and the fuel is given a receipt id with no row
// behind it. A note on the void order mentions another year's register, and two entries are marked
// as imported from CSV.
TEST_F(ReportsTest, GeneralLedgerAndReconciliation) {
    const auto b = fill_small_book();
    const int64_t receipt = db::insert("receipts", {{"file_path", "r.pdf"}, {"txn_id", b.entry.at("printer")}});
    db::execute("UPDATE transactions SET receipt_id = ?1 WHERE id = ?2", {receipt, b.entry.at("printer")});
    db::execute("UPDATE transactions SET receipt_id = 999 WHERE id = ?1", {b.entry.at("fuel")});  // gone
    db::execute("UPDATE transactions SET notes = 'Recorded in the 2023-24 Register by mistake' WHERE id = ?1",
                {b.entry.at("void_order")});
    db::execute("UPDATE transactions SET source = 'csv' WHERE id IN (?1, ?2)",
                {b.entry.at("bl_1001"), b.entry.at("auction")});
    db::commit();

    const json rows = ok("/api/reports/general-ledger?fy=2024-25");
    // The book has 21 entries. Leaving out the void order and the one filed under 2023-24 leaves
    // 19.
    ASSERT_EQ(rows.size(), 19u) << "every live entry of the year, uncategorised included";
    EXPECT_TRUE(rows[0]["kind"].is_null()) << "uncategorised first";
    EXPECT_EQ(rows[0]["description"], "Unknown card payment");
    std::vector<std::string> codes;
    for (const auto& r : rows) codes.push_back(r["category_code"].is_null() ? "" : r["category_code"].get<std::string>());
    const std::vector<std::string> expected_codes = {
        "",          "AST-EQUIP",   "COGS-INV",     "COGS-BULK", "CON-OWNER",   "DRW-PERSONAL", "EXP-POST-AP",
        "EXP-FEE-EBAY", "EXP-MVEH", "EXP-UTIL-NET", "INC-BL",   "INC-BL",      "INC-EB",       "INC-EB",
        "INC-SHIP",  "INC-OTHER",   "INC-REFUND",   "TRF-INTERNAL", "TAX-PAYMENT"};
    // The order is by kind, then the chart's order, then date: the two INC-BL rows keep their
    // dates, and the uncategorised row leads.
    EXPECT_EQ(codes, expected_codes) << "by kind, then the chart's order, then date";
    const json ledger = by(rows, "description");
    EXPECT_EQ(ledger["Label printer"]["has_receipt"], 1);
    // has_receipt needs the receipt row itself to exist, not just an id on the entry.
    EXPECT_EQ(ledger["Fuel for the post office run"]["has_receipt"], 0) << "a receipt that is not there";
    EXPECT_EQ(ledger["Fuel for the post office run"]["business_use_pct"], 50.0);
    EXPECT_EQ(ledger["Label printer"]["account_name"], "Business bank account");
    std::vector<std::string> keys;
    for (const auto& [k, v] : rows[1].items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"category_code", "category_name", "kind", "report_group", "txn_date",
                                              "description", "reference", "amount_cents", "gst_cents",
                                              "business_use_pct", "notes", "source", "status", "account_name",
                                              "has_receipt"}));

    // Entries are grouped by source: the two CSV rows are bl_1001 (120000 of income) and the
    // auction (40000 of spend), and the 17 manual rows make up the remaining 19 ledger rows.
    const json rec = ok("/api/reports/reconciliation?fy=2024-25");
    EXPECT_EQ(rec["fy"], "2024-25");
    EXPECT_EQ(rec["by_source"], json::parse(R"([
      {"source":"manual","n":17,"income":110900,"spend":34401},
      {"source":"csv","n":2,"income":120000,"spend":40000}])"));
    // The match is found in the notes, although the matching entry is void and its text says
    // 'Register' with a capital.
    ASSERT_EQ(rec["moved_between_registers"].size(), 1u) << "void entries too, any case";
    EXPECT_EQ(rec["moved_between_registers"][0]["amount_cents"], 99900);
    // No import batches exist in this book, so the list is empty rather than missing.
    EXPECT_EQ(rec["batches"], json::array());
}

TEST_F(ReportsTest, TheLedgerAsWrittenIsTheLedgerAsRead) {
    const auto b = fill_small_book();
    // The description holds a quote, a backslash, a tab, non-ASCII letters and a control
    // character, and the notes hold a line break. All of these must survive being turned into JSON
    // text and read back.
    const auto r = post("/api/transactions", {{"txn_date", "2025-06-02"},
                                              {"description", "Quote \" back\\slash\ttab \u00e9 \u2713 \x01"},
                                              {"notes", "line one\nline two"},
                                              {"amount_dollars", 12.34},
                                              {"business_use_pct", 33.3},
                                              {"category_id", b.category.at("EXP-OTHER")}});
    ASSERT_EQ(r.status, 200) << r.text;
    const auto reply = get("/api/reports/general-ledger?fy=2024-25");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Type"), "application/json");
    // The HTTP reply is compared with the service's own result, so any character lost or altered
    // in the written text shows up as a difference.
    EXPECT_EQ(reply.body, reports::general_ledger("2024-25")) << "text written row by row reads back the same";
    // 19 rows from the book plus the entry just posted.
    EXPECT_EQ(reply.body.size(), 20u);
}

// With no entries at all, the current year is still listed with a count of 0, there are still
// twelve months, and the list routes return empty arrays.
TEST_F(ReportsTest, EmptyBooks) {
    const std::string year = fy::current_fy();
    const json years = ok("/api/stats/years")["years"];
    ASSERT_EQ(years.size(), 1u);
    EXPECT_EQ(years[0]["fy"], year);
    EXPECT_EQ(years[0]["txn_count"], 0);
    const json months = ok("/api/stats/monthly")["months"];
    ASSERT_EQ(months.size(), 12u);
    for (const auto& m : months) EXPECT_EQ(m["cumulative_profit_cents"], 0) << m["month"];
    for (const char* path : {"/api/stats/categories", "/api/stats/categories?kind=income&level=group",
                             "/api/stats/channels", "/api/stats/vendors", "/api/stats/calendar",
                             "/api/reports/general-ledger"})
        EXPECT_EQ(ok(path), json::array()) << path;
    // With no revenue, every ratio is null instead of a division by zero.
    const json ratios = ok("/api/stats/ratios");
    for (const char* key : {"gross_margin", "postage_ratio", "packaging_ratio", "marketplace_fee_ratio",
                            "payment_fee_ratio", "subscription_ratio", "total_cost_ratio", "net_margin"})
        EXPECT_TRUE(ratios[key].is_null()) << key;
    std::vector<std::string> kinds;
    const json attention = ok("/api/stats/attention");
    for (const auto& it : attention["items"]) kinds.push_back(it["kind"].get<std::string>());
    std::vector<std::string> expected = {"setup", "balances"};
    // The stock reminder depends on how far through the current year the run takes place, so it is
    // expected only when the live progress is past three quarters.
    if (ok("/api/year-progress")["progress"].get<double>() > 0.75) expected.insert(expected.begin(), "stock");
    EXPECT_EQ(kinds, expected) << "no backup item without entries";
}

// A kind whose entries total nothing gives a share of 0.0, not the result of 0 over 0.
TEST_F(ReportsTest, SharesOfNothingAreZero) {
    const std::string year = fy::current_fy();
    ledger::NewEntry e;
    e.txn_date = fy::fy_bounds(year).first.iso();
    e.description = "Nothing at all";
    e.amount_cents = 0;
    e.category_id = ledger::category_by_code("EXP-OTHER")["id"].get<int64_t>();
    e.allow_duplicate = true;
    ledger::add_transaction(e);
    db::commit();
    const json rows = ok("/api/stats/categories?kind=expense");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["share"], 0.0);
}

// The first account gets a 10-dollar opening balance on 2024-07-01. Every section of the dashboard
// must equal its own route called for the same year, and the key order is checked.
TEST_F(ReportsTest, DashboardOfTheSmallBook) {
    fill_small_book();
    const auto accounts = get("/api/accounts").body;
    const int64_t bank = accounts[0]["id"].get<int64_t>();
    ASSERT_EQ(patch("/api/accounts/" + std::to_string(bank), {{"opening_date", "2024-07-01"},
                                                              {"opening_balance_dollars", 10}})
                  .status,
              200);
    const json d = ok("/api/dashboard?fy=2024-25");
    std::vector<std::string> keys;
    for (const auto& [k, v] : d.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"stock_excluded", "fy", "generated_at", "progress", "profit_and_loss",
                                              "monthly", "expense_breakdown", "income_breakdown", "channels", "ratios",
                                              "balance_cents", "accounts", "attention", "years"}));
    EXPECT_EQ(d["stock_excluded"], false);
    // Progress is 1.0 when the asked-for year has already ended at the time of the run.
    EXPECT_EQ(d["progress"], 1.0);
    EXPECT_EQ(d["profit_and_loss"]["net_profit_cents"], book::NET_PROFIT);
    EXPECT_EQ(d["monthly"], ok("/api/stats/monthly?fy=2024-25")["months"]);
    EXPECT_EQ(d["expense_breakdown"], ok("/api/stats/categories?fy=2024-25&kind=spend"));
    EXPECT_EQ(d["income_breakdown"], ok("/api/stats/categories?fy=2024-25&kind=income"));
    EXPECT_EQ(d["channels"], ok("/api/stats/channels?fy=2024-25"));
    EXPECT_EQ(d["ratios"], ok("/api/stats/ratios?fy=2024-25"));
    EXPECT_EQ(d["attention"], ok("/api/stats/attention?fy=2024-25"));
    EXPECT_EQ(d["accounts"], get("/api/accounts").body);
    // Only the bank account tracks a balance: its opening balance and every live entry after it.
    const int64_t live_sum = db::scalar("SELECT SUM(amount_cents) FROM transactions WHERE status <> 'void' "
                                        "AND account_id = ?1 AND txn_date >= '2024-07-01'",
                                        {bank})
                                 .get<int64_t>();
    // 1000 cents is the opening balance. Only live entries on that account dated on or after the
    // opening date are added to it.
    EXPECT_EQ(d["balance_cents"], 1000 + live_sum);
    // The dashboard lists archived years too, so its count matches the list that includes them.
    json with_archived = ok("/api/stats/years?include_archived=true")["years"];
    EXPECT_EQ(d["years"].size(), with_archived.size());

    // With stock left off the dashboard, its profit and loss, its ratios and the year list asked
    // for with for_dashboard leave the counts out. 112499 is 107499 plus the 5000 of stock
    // movement. The routes called without that setting still count stock.
    db::set_setting("dashboard_exclude_stock", true);
    const json left_off = ok("/api/dashboard?fy=2024-25");
    EXPECT_EQ(left_off["stock_excluded"], true);
    EXPECT_EQ(left_off["profit_and_loss"]["stock_known"], false);
    EXPECT_EQ(left_off["profit_and_loss"]["net_profit_cents"], 112499);
    EXPECT_EQ(left_off["ratios"]["cogs_cents"], book::PURCHASES_EX_TAX) << "the ratios follow the dashboard";
    EXPECT_EQ(ok("/api/stats/ratios?fy=2024-25")["cogs_cents"], book::COST_OF_SALES) << "elsewhere stock counts";
    const json years = by(ok("/api/stats/years?for_dashboard=true")["years"], "fy");
    EXPECT_EQ(years["2024-25"]["profit_cents"], 112499);
    EXPECT_EQ(by(ok("/api/stats/years")["years"], "fy")["2024-25"]["profit_cents"], book::NET_PROFIT);
}

// Every route that takes a year refuses a label that does not parse with the same 400 message.
TEST_F(ReportsTest, AYearThatIsNotOneIsRefused) {
    for (const char* path : {"/api/stats/monthly?fy=soon", "/api/dashboard?fy=soon", "/api/stats/calendar?fy=soon",
                             "/api/reports/general-ledger?fy=x", "/api/year-progress?fy=never"}) {
        const auto r = get(path);
        EXPECT_EQ(r.status, 400) << path;
        EXPECT_EQ(r.body["detail"], "That is not a financial year.") << path;
    }
}

}  // namespace
