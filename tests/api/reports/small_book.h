// A small, hand-computed book for the report tests: one past business year (2024-25, July
// start) with sales through two channels, a refund, cost of sales, running costs (one
// partly private), equipment, drawings with tax, entries that must be left out, a sales-tax
// registration that starts mid-year, opening and closing stock counts and three suppliers.
// Derive a fixture from SmallBookApi and call fill_small_book(); every figure below is
// worked out by hand, to the cent, so that each report can be checked against the same book.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "db/db.h"
#include "support/api_server.h"

namespace testing_support {

// The settings: registered for sales tax at 10 per cent from 1 January 2025; the year starts
// in July, so 2024-25 runs from 2024-07-01 to 2025-06-30: Q1 Jul-Sep, Q2 Oct-Dec, Q3 Jan-Mar,
// Q4 Apr-Jun. All entries are in the seeded "Business bank account".
//
// Entry (key)    date        category       amount   tax    ex tax  notes
// prior_sale     2024-03-12  INC-BL          10000      0   10000   2023-24
// bl_1001        2024-08-05  INC-BL         120000      0  120000   before registration: untaxed
// auction        2024-09-10  COGS-BULK      -40000      0  -40000   supplier Brick Auctions
// postage        2024-10-15  EXP-POST-AP     -5500      0   -5500   supplier Post Office
// internet       2024-11-20  EXP-UTIL-NET    -8001      0   -8001   50% (the category's): share 4001
// eb_1144        2024-12-01  INC-EB          25000      0   25000   before registration: untaxed
// eb_2010        2025-02-03  INC-EB          33000   3000   30000
// refund         2025-03-01  INC-REFUND      -2200   -200   -2000   contra income
// sealed_sets    2025-03-15  COGS-INV       -11000  -1000  -10000   supplier Brick Depot
// postage_in     2025-04-01  INC-SHIP         1100    100    1000
// ebay_fees      2025-04-10  EXP-FEE-EBAY    -3300   -300   -3000
// fuel           2025-04-20  EXP-MVEH        -6600   -600   -6000   50% typed on the entry: share 3000
// printer        2025-05-05  AST-EQUIP      -55000  -5000  -50000   capital
// personal       2025-05-20  DRW-PERSONAL    -5500   -500   -5000   drawings, taxed (treatment standard)
// shelving       2025-06-10  INC-OTHER        4000      0    4000   treatment no_gst: untaxed sale
// Left out of every 2024-25 total:
// void_order     2025-01-20  INC-BL          99900   9082           void
// unknown        2025-02-14  (none)          -7700   -700           uncategorised
// late_order     2025-07-02  INC-BL          50000      0           no_gst; labelled 2024-25, dated after it
// owner_in       2025-06-30  CON-OWNER      100000      0           contribution
// to_savings     2025-01-10  TRF-INTERNAL    -20000      0           transfer
// tax_paid       2025-06-28  TAX-PAYMENT    -15000      0           transfer
// Stock counts: 2023-24 30000 (as at 2024-06-30); 2024-25 25000, counted 2025-07-03 (early July).
//
// Profit and loss 2024-25 (the constants below): sales 178000; purchases 50000; opening 30000,
// closing 25000, movement 5000; cost of goods sold 55000; gross profit 123000; expenses gross
// 22501, deductible 15501, private 7000; net profit 107499; capital 50000; drawings 5500.
//
// Sales tax 2024-25: charged 2900 (3000 - 200 + 100), paid 6900 (1000 + 300 + 600 + 5000;
// drawings and the uncategorised entry are not counted), difference -4000; entries with tax 9
// (eb_2010, refund, sealed_sets, postage_in, ebay_fees, fuel, printer, personal, unknown).
// By quarter (charged, paid, sales, purchases, entries with tax):
//   Q1 0, 0, 120000, 40000, 0   Q2 0, 0, 25000, 13501, 0
//   Q3 2800, 1000, 30800, 11000, 3   Q4 100, 5900, 5100, 64900, 4
// Untaxed sales (registered; by label, largest first): bl_1001 120000, late_order 50000,
// eb_1144 25000, shelving 4000.
namespace small_book {
inline constexpr const char* YEAR = "2024-25";
inline constexpr const char* PRIOR_YEAR = "2023-24";
inline constexpr int64_t INCOME_EX_TAX = 178000;
inline constexpr int64_t PURCHASES_EX_TAX = 50000;
inline constexpr int64_t OPENING_STOCK = 30000;
inline constexpr int64_t CLOSING_STOCK = 25000;
inline constexpr int64_t STOCK_MOVEMENT = 5000;
inline constexpr int64_t COST_OF_SALES = 55000;
inline constexpr int64_t GROSS_PROFIT = 123000;
inline constexpr int64_t EXPENSES_GROSS = 22501;
inline constexpr int64_t EXPENSES_DEDUCTIBLE = 15501;
inline constexpr int64_t PRIVATE_PORTION = 7000;
inline constexpr int64_t NET_PROFIT = 107499;
inline constexpr int64_t CAPITAL = 50000;
inline constexpr int64_t DRAWINGS = 5500;
inline constexpr int64_t TAX_CHARGED = 2900;
inline constexpr int64_t TAX_PAID = 6900;
inline constexpr int64_t ENTRIES_WITH_TAX = 9;
}  // namespace small_book

// Ids of what fill_small_book wrote.
struct SmallBook {
    int64_t account_id = 0;
    std::map<std::string, int64_t> entry;     // by the keys in the table above
    std::map<std::string, int64_t> category;  // every category, by code
};

class SmallBookApi : public ApiTest {
protected:
    SmallBook fill_small_book() {
        SmallBook b;
        EXPECT_EQ(put("/api/settings", {{"tax_registered", true},
                                        {"tax_rate_pct", 10},
                                        {"tax_registered_from", "2025-01-01"}})
                      .status,
                  200);
        for (const auto& c : get("/api/categories?active_only=false").body)
            b.category[c["code"].get<std::string>()] = c["id"].get<int64_t>();
        for (const auto& a : get("/api/accounts").body)
            if (a["name"] == "Business bank account") b.account_id = a["id"].get<int64_t>();
        EXPECT_NE(b.account_id, 0) << "the seeded bank account";

        struct Row {
            const char* key;
            const char* date;
            const char* code;  // nullptr: uncategorised
            const char* description;
            double dollars;
            json extra;
        };
        const Row rows[] = {
            {"prior_sale", "2024-03-12", "INC-BL", "BrickLink order 0998", 100.00, {}},
            {"bl_1001", "2024-08-05", "INC-BL", "BrickLink order 1001", 1200.00, {}},
            {"auction", "2024-09-10", "COGS-BULK", "Auction lot of loose brick", 400.00,
             {{"contact_name", "Brick Auctions"}}},
            {"postage", "2024-10-15", "EXP-POST-AP", "Postage for October", 55.00, {{"contact_name", "Post Office"}}},
            {"internet", "2024-11-20", "EXP-UTIL-NET", "Internet and phone", 80.01, {}},
            {"eb_1144", "2024-12-01", "INC-EB", "eBay sale 2-1144", 250.00, {}},
            {"eb_2010", "2025-02-03", "INC-EB", "eBay sale 2-2010", 330.00, {}},
            {"refund", "2025-03-01", "INC-REFUND", "Refund for a missing minifigure", 22.00, {}},
            {"sealed_sets", "2025-03-15", "COGS-INV", "Sealed sets for resale", 110.00,
             {{"contact_name", "Brick Depot"}}},
            {"postage_in", "2025-04-01", "INC-SHIP", "Postage charged on BrickLink order 1050", 11.00, {}},
            {"ebay_fees", "2025-04-10", "EXP-FEE-EBAY", "eBay fees for March", 33.00, {}},
            {"fuel", "2025-04-20", "EXP-MVEH", "Fuel for the post office run", 66.00, {{"business_use_pct", 50}}},
            {"printer", "2025-05-05", "AST-EQUIP", "Label printer", 550.00, {}},
            {"personal", "2025-05-20", "DRW-PERSONAL", "Personal shopping", 55.00, {{"gst_treatment", "standard"}}},
            {"shelving", "2025-06-10", "INC-OTHER", "Sold old shelving", 40.00, {{"gst_treatment", "no_gst"}}},
            {"void_order", "2025-01-20", "INC-BL", "BrickLink order 1020 (cancelled)", 999.00, {{"status", "void"}}},
            {"unknown", "2025-02-14", nullptr, "Unknown card payment", -77.00, {}},
            {"late_order", "2025-07-02", "INC-BL", "BrickLink order 1077", 500.00, {{"gst_treatment", "no_gst"}}},
            {"owner_in", "2025-06-30", "CON-OWNER", "Owner's money in", 1000.00, {}},
            {"to_savings", "2025-01-10", "TRF-INTERNAL", "Transfer to savings", -200.00, {}},
            {"tax_paid", "2025-06-28", "TAX-PAYMENT", "Sales tax paid", 150.00, {}},
        };
        for (const auto& r : rows) {
            json body = {{"txn_date", r.date},
                         {"description", r.description},
                         {"amount_dollars", r.dollars},
                         {"account_id", b.account_id},
                         {"category_id", r.code ? json(b.category[r.code]) : json(nullptr)}};
            if (r.extra.is_object()) body.update(r.extra);
            const auto reply = post("/api/transactions", body);
            EXPECT_EQ(reply.status, 200) << r.key << ": " << reply.text;
            b.entry[r.key] = reply.body["transaction"]["id"].get<int64_t>();
        }
        // Filed under 2024-25 although dated in the next year (as a hand-edited book can be).
        db::execute("UPDATE transactions SET fy = '2024-25' WHERE id = ?", {b.entry["late_order"]});
        db::commit();

        EXPECT_EQ(put("/api/stock", {{"fy", "2023-24"}, {"value_dollars", 300}, {"as_at", "2024-06-30"}}).status, 200);
        EXPECT_EQ(put("/api/stock", {{"fy", "2024-25"}, {"value_dollars", 250}, {"as_at", "2025-07-03"}}).status, 200);
        return b;
    }
};

}  // namespace testing_support
