// Sales tax totals over real HTTP: the settings block and its note, charged and paid tax
// signed by period and adding up to the year's summary, which entries count (the year's
// label and its dates, live entries, the four kinds), the untaxed sales and their limit,
// the year a call works on, and years that start in other months.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "api/reports/small_book.h"
#include "db/db.h"
#include "fy.h"
#include "services/ledger/ledger.h"
#include "support/api_server.h"

namespace {

using testing_support::ApiTest;
using testing_support::SmallBookApi;
namespace book = testing_support::small_book;

// Appended after "<name> you charged, less <name in lower case>" for a registered book, so every
// registered case below builds its whole expected note from it; a change to the server's wording
// must be made here too.
const std::string RETURN_NOTE =
    " you paid. This is a total, not a return - what you actually owe or reclaim depends on rules this program does "
    "not know. Give these figures to whoever prepares your return.";

// A row of the period lists, its difference worked out.
json period(const std::string& name, int64_t charged, int64_t paid, int64_t sales, int64_t purchases,
            int64_t entries) {
    // The difference is worked out here rather than typed, so expected rows can't disagree with
    // themselves: ("Q3", -1000, 0, ...) gets -1000, and the small book's ("Total", 2900, 6900,
    // ...) gets -4000.
    return {{"period", name},       {"charged_cents", charged},     {"paid_cents", paid},
            {"sales_cents", sales}, {"purchases_cents", purchases}, {"entries", entries},
            {"difference_cents", charged - paid}};
}

class SalesTaxTest : public ApiTest {
protected:
    // Tests name categories by code, as the screens do, so they don't depend on the ids a fresh
    // database hands out.
    static int64_t cat(const char* code) { return ledger::category_by_code(code)["id"].get<int64_t>(); }

    // A null `from` stores no start date, and the tests show tax is then worked out on entries of
    // any date, as on 2025-08-10 in the signing test.
    static void register_for(double rate, const json& from = nullptr) {
        db::set_setting("tax_registered", true);
        db::set_setting("tax_rate_pct", rate);
        db::set_setting("tax_registered_from", from);
    }

    // An entry written as the screens write it: signed by its category, its tax worked out
    // from the settings unless one is given. `code` null: uncategorised.
    static int64_t add(const char* date, const char* code, int64_t cents, std::optional<int64_t> tax = std::nullopt,
                       const char* status = "confirmed") {
        ledger::NewEntry e;
        e.txn_date = date;
        e.description = std::string("Entry of ") + date;
        e.amount_cents = cents;
        // With no code, category_id stays unset, which is how the uncategorised entries of these
        // tests are made.
        if (code) e.category_id = cat(code);
        // An empty optional leaves the tax for add_transaction to work out from the settings; a
        // given value, even 0, is passed on, which is how a sale's tax is typed as nothing.
        e.gst_cents = tax;
        e.status = status;
        // Tests write many alike entries, 205 on one date in the limit test, so duplicates must be
        // let through.
        e.allow_duplicate = true;
        // The pair's first member holds the new id; value() throws when it is empty, stopping the
        // test instead of carrying on without the entry.
        const int64_t id = ledger::add_transaction(e).first.value();
        // Committed at once so the entry is written before the next request reads the books.
        db::commit();
        return id;
    }

    // An entry filed under a year its date lies outside, as books can hold after the
    // year's start month moved.
    static int64_t filed_under(const char* label, const char* date, const char* code, int64_t cents, int64_t tax) {
        // Written straight to the table so the fy label can disagree with the date; the quarter is
        // fixed at 1 whatever the date, and amount and tax are stored as given.
        const int64_t id = db::insert("transactions", {{"txn_date", date},
                                                       {"description", "Filed under another year"},
                                                       {"amount_cents", cents},
                                                       {"gst_cents", tax},
                                                       {"category_id", cat(code)},
                                                       {"fy", label},
                                                       {"quarter", 1},
                                                       {"source", "manual"},
                                                       {"status", "confirmed"}});
        db::commit();
        return id;
    }

    // EXPECT rather than ASSERT: a wrong status is reported with the path and reply, and the body
    // is still returned so the test's later checks run.
    json ok(const std::string& path) {
        auto r = get(path);
        EXPECT_EQ(r.status, 200) << path << ": " << r.text;
        return r.body;
    }

    // Keeps the ids in the order the server sent them, so one comparison checks both which rows
    // came and their order.
    static json ids_of(const json& rows) {
        json ids = json::array();
        for (const auto& r : rows) ids.push_back(r["id"]);
        return ids;
    }
};

// Even with a sale and a purchase in the year, an unregistered book reports all zeros, empty
// period lists with a zero total row, and no untaxed sales.
TEST_F(SalesTaxTest, NotRegisteredRecordsNothing) {
    add("2025-08-01", "INC-BL", 110000);
    add("2025-09-01", "COGS-INV", 44000);

    const json s = ok("/api/sales-tax?fy=2025-26");
    EXPECT_EQ(s, json({{"fy", "2025-26"},
                       {"registered", false},
                       {"name", "Sales tax"},
                       {"rate_pct", 0},
                       {"registered_from", nullptr},
                       {"charged_on_sales_cents", 0},
                       {"paid_on_purchases_cents", 0},
                       {"difference_cents", 0},
                       {"entries_with_tax", 0},
                       {"note", "Not registered for sales tax, so nothing is being recorded. Turn it on under Set "
                                "Up if you charge it."}}));
    const json p = ok("/api/sales-tax/periods?fy=2025-26");
    EXPECT_EQ(p["quarters"], json::array());
    EXPECT_EQ(p["months"], json::array());
    EXPECT_EQ(p["totals"]["quarters"], period("Total", 0, 0, 0, 0, 0));
    EXPECT_EQ(ok("/api/sales-tax/untaxed-sales?fy=2025-26"), json::array())
        << "untaxed sales are only a question while registered";
}

// Each case sets all four settings before its requests, so no case leans on the one before. A null
// or blank name falls back to "Sales tax"; the shown name keeps its case while the note's second
// mention is lower-cased, as "less vat". Rate and start date are reported even while not
// registered.
TEST_F(SalesTaxTest, TheNoteAndNameFollowTheSettings) {
    struct Case {
        const char* name;
        bool registered;
        json tax_name;
        const char* shown;
        std::string note;
    };
    const Case cases[] = {
        {"VAT", true, "VAT", "VAT", "VAT you charged, less vat" + RETURN_NOTE},
        {"no name set", true, nullptr, "Sales tax", "Sales tax you charged, less sales tax" + RETURN_NOTE},
        {"blank name", true, "  ", "Sales tax", "Sales tax you charged, less sales tax" + RETURN_NOTE},
        {"GST, not registered", false, "GST", "GST",
         "Not registered for gst, so nothing is being recorded. Turn it on under Set Up if you charge it."},
    };
    for (const auto& c : cases) {
        db::set_setting("tax_registered", c.registered);
        db::set_setting("tax_name", c.tax_name);
        db::set_setting("tax_rate_pct", 7.5);
        db::set_setting("tax_registered_from", "2025-10-01");
        const json s = ok("/api/sales-tax?fy=2025-26");
        EXPECT_EQ(s["note"], c.note) << c.name;
        EXPECT_EQ(s["name"], c.shown) << c.name;
        EXPECT_EQ(s["registered"], c.registered) << c.name;
        EXPECT_EQ(s["rate_pct"], 7.5) << c.name;
        EXPECT_EQ(s["registered_from"], "2025-10-01") << c.name;
        const json p = ok("/api/sales-tax/periods?fy=2025-26");
        // The periods reply repeats the summary's header fields, so the two must agree key by key.
        for (const char* key : {"fy", "registered", "name", "rate_pct", "registered_from"})
            EXPECT_EQ(p[key], s[key]) << c.name << ": " << key;
    }
}

// At 10 per cent the tax inside a tax-inclusive amount is one eleventh: 110000 holds 10000, 44000
// holds 4000. Purchases and refunds are stored negative. Summary: charged 10000 - 1000 = 9000,
// paid 4000, difference 5000; entries_with_tax is 5 because the drawing and the uncategorised
// entry count as taxed, while the period rows count only the 3 categorised ones.
TEST_F(SalesTaxTest, RefundsAndPurchasesAreSignedByPeriodAndAddUp) {
    register_for(10);
    add("2025-08-10", "INC-BL", 110000);                       // tax 100.00, first quarter
    add("2025-10-05", "COGS-INV", 44000);                      // tax -40.00, second quarter
    add("2026-01-15", "INC-REFUND", 11000);                    // tax -10.00, third quarter
    add("2025-11-01", "DRW-PERSONAL", 2200, 200);              // private: counted as taxed, never as paid
    add("2025-11-02", nullptr, 3300, 300);                     // uncategorised, likewise
    add("2025-09-01", "INC-BL", 55000, std::nullopt, "void");  // void: left out
    add("2026-07-01", "INC-BL", 22000);                        // the next year

    const json s = ok("/api/sales-tax?fy=2025-26");
    EXPECT_EQ(s["charged_on_sales_cents"], 9000);
    EXPECT_EQ(s["paid_on_purchases_cents"], 4000);
    EXPECT_EQ(s["difference_cents"], 5000);
    EXPECT_EQ(s["entries_with_tax"], 5);

    const json p = ok("/api/sales-tax/periods?fy=2025-26");
    // A refund lowers tax charged and sales in its own period instead of adding to tax paid.
    EXPECT_EQ(p["quarters"], json::array({period("Q1", 10000, 0, 110000, 0, 1), period("Q2", 0, 4000, 0, 44000, 1),
                                          period("Q3", -1000, 0, -11000, 0, 1)}))
        << "the refund's quarter shows negative tax charged; the empty fourth quarter is missing";
    EXPECT_EQ(p["months"], json::array({period("2025-08", 10000, 0, 110000, 0, 1),
                                        period("2025-10", 0, 4000, 0, 44000, 1),
                                        period("2026-01", -1000, 0, -11000, 0, 1)}));
    // Both totals add the same three rows here; they part only when a period holding untaxed sales
    // is listed in one list but not the other.
    for (const char* list : {"quarters", "months"})
        EXPECT_EQ(p["totals"][list], period("Total", 9000, 4000, 99000, 44000, 3)) << list;
}

// Tax totals and period rows need both the year's label and a date inside the year, so none of the
// three filed_under rows count there. The untaxed list goes by label, so the INC-EB sale dated
// 2026-08-02 with no tax is listed, while the 2026-27 row stays out under its other label.
TEST_F(SalesTaxTest, AnEntryFiledUnderTheYearButDatedOutsideItCountsOnlyAsAnUntaxedSale) {
    register_for(10);
    add("2025-08-01", "INC-BL", 11000);                                          // tax 10.00
    filed_under("2025-26", "2026-08-01", "INC-BL", 22000, 2000);                  // dated after the year
    const int64_t untaxed = filed_under("2025-26", "2026-08-02", "INC-EB", 33000, 0);
    filed_under("2026-27", "2026-06-30", "INC-BL", 44000, 4000);                  // within the dates, other label

    const json s = ok("/api/sales-tax?fy=2025-26");
    EXPECT_EQ(s["charged_on_sales_cents"], 1000);
    EXPECT_EQ(s["entries_with_tax"], 1);
    const json p = ok("/api/sales-tax/periods?fy=2025-26");
    EXPECT_EQ(p["quarters"], json::array({period("Q1", 1000, 0, 11000, 0, 1)}));
    EXPECT_EQ(p["months"], json::array({period("2025-08", 1000, 0, 11000, 0, 1)}));
    EXPECT_EQ(ids_of(ok("/api/sales-tax/untaxed-sales?fy=2025-26")), json::array({untaxed}));
}

TEST_F(SalesTaxTest, UntaxedSalesAreStandardRatedSalesWithoutTaxLargestFirst) {
    // Registration starts 2025-10-01, so the August and September sales get no tax when it is
    // worked out.
    register_for(10, "2025-10-01");
    db::insert("categories", {{"code", "INC-GRANT"}, {"name", "Grants"}, {"kind", "income"}, {"gst_treatment", "no_gst"}});
    db::commit();
    const int64_t before = add("2025-08-01", "INC-BL", 50000);   // before registration: no tax
    const int64_t refund = add("2025-09-01", "INC-REFUND", 70000);
    const int64_t typed = add("2025-12-01", "INC-BL", 30000, 0);  // tax typed as nothing
    add("2025-11-01", "INC-EB", 11000);                           // taxed
    add("2025-08-02", "INC-BL", 90000, std::nullopt, "void");
    add("2025-08-03", "INC-GRANT", 80000);                        // not a standard-rated category
    add("2025-08-04", "INC-BL", 0);
    add("2025-08-05", "CON-OWNER", 100000);                       // not a sale
    add("2024-08-01", "INC-BL", 60000);                           // another year

    const json rows = ok("/api/sales-tax/untaxed-sales?fy=2025-26");
    // Largest by size, not by sign: the refund stored as -70000 comes before the 50000 sale, then
    // the 30000 with tax typed as 0. Left out: the taxed sale, the void entry, the no_gst grant
    // category, the zero amount, the owner's contribution and the 2024 entry.
    EXPECT_EQ(ids_of(rows), json::array({refund, before, typed})) << rows.dump();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], json({{"id", refund},
                             {"txn_date", "2025-09-01"},
                             {"description", "Entry of 2025-09-01"},
                             {"amount_cents", -70000},
                             {"category", "Refunds to Customers"}}));
    EXPECT_EQ(ok("/api/sales-tax?fy=2025-26")["charged_on_sales_cents"], 1000)
        << "sales before the first day of registration carry no tax";

    // A period is listed for its taxed entries, with every sale and purchase in it: the
    // untaxed sale of December sits in the listed second quarter, while December itself,
    // and the whole first quarter, hold nothing taxed and are left out.
    const json p = ok("/api/sales-tax/periods?fy=2025-26");
    // The second quarter holds the taxed November sale and the untaxed December one: sales 11000 +
    // 30000 = 41000, one entry with tax. The month list has only November, so its total sales are
    // 11000 against the quarters' 41000.
    EXPECT_EQ(p["quarters"], json::array({period("Q2", 1000, 0, 41000, 0, 1)}));
    EXPECT_EQ(p["months"], json::array({period("2025-11", 1000, 0, 11000, 0, 1)}));
    EXPECT_EQ(p["totals"], json({{"quarters", period("Total", 1000, 0, 41000, 0, 1)},
                                 {"months", period("Total", 1000, 0, 11000, 0, 1)}}));
}

// Registering from 2026-01-01 leaves all 205 sales, of 1000 to 1204 cents, untaxed. The list is 50
// rows with no limit, at most 200 whatever is asked, empty for 0, and each non-empty case starts
// with 1000 + 204 = 1204.
TEST_F(SalesTaxTest, TheUntaxedListIsCutToItsLimit) {
    register_for(10, "2026-01-01");
    for (int i = 0; i < 205; ++i) add("2025-08-01", "INC-BL", 1000 + i);
    struct Case {
        const char* name;
        const char* query;
        size_t rows;
    };
    const Case cases[] = {
        {"no limit", "", 50},
        {"a limit above 200", "&limit=500", 200},
        {"a small limit", "&limit=3", 3},
        {"none", "&limit=0", 0},
    };
    for (const auto& c : cases) {
        const json rows = ok(std::string("/api/sales-tax/untaxed-sales?fy=2025-26") + c.query);
        EXPECT_EQ(rows.size(), c.rows) << c.name;
        if (!rows.empty()) EXPECT_EQ(rows[0]["amount_cents"], 1204) << c.name << ": the largest comes first";
    }
    // A negative limit is refused with 422, unlike the 400 given for a year that can't be read.
    EXPECT_EQ(get("/api/sales-tax/untaxed-sales?limit=-1").status, 422);
}

TEST_F(SalesTaxTest, ACallWithoutAYearWorksOnTheDefaultYear) {
    const std::string current = fy::current_fy();
    // Two years on, so the later active year is never the current one.
    const std::string later = fy::next_fy(fy::next_fy(current));
    struct Case {
        const char* name;
        json active_fy;
        std::string query;
        std::string year;
    };
    // An active year is used only when it isn't earlier than the current one; an earlier one falls
    // back to the current year, and a year in the query wins over the setting.
    const Case cases[] = {
        {"nothing set", nullptr, "", current},
        {"a fresh start in a later year", later, "", later},
        {"a fresh start in an earlier year", fy::prior_fy(current), "", current},
        {"a year asked for", later, "?fy=2025-26", "2025-26"},
    };
    for (const auto& c : cases) {
        db::set_setting("active_fy", c.active_fy);
        EXPECT_EQ(ok("/api/sales-tax" + c.query)["fy"], c.year) << c.name;
        EXPECT_EQ(ok("/api/sales-tax/periods" + c.query)["fy"], c.year) << c.name;
    }
    // Each of the three paths refuses an unreadable year with 400 and the same detail, the untaxed
    // list included.
    for (const char* path : {"/api/sales-tax?fy=soon", "/api/sales-tax/periods?fy=soon",
                             "/api/sales-tax/untaxed-sales?fy=soon"}) {
        auto r = get(path);
        EXPECT_EQ(r.status, 400) << path;
        EXPECT_EQ(r.body["detail"], "That is not a financial year.") << path;
    }
}

// For each start month the books are cleared, then a sale on the first day, a 2200 postage expense
// on the last and a sale the day after are written; only the first two count, landing in Q1 and Q4
// with the empty middle quarters left out. A January start labels the year "2025"; the March year
// ends on 29 February 2024.
TEST_F(SalesTaxTest, QuartersFollowTheYearsStartMonth) {
    struct Case {
        const char* name;
        int start_month;
        const char* year;
        const char* first_day;
        const char* last_day;
        const char* outside;  // the day after the year
    };
    const Case cases[] = {
        {"January", 1, "2025", "2025-01-01", "2025-12-31", "2026-01-01"},
        {"March, ending in a leap February", 3, "2023-24", "2023-03-01", "2024-02-29", "2024-03-01"},
    };
    for (const auto& c : cases) {
        // Cleared each round so one case's entries can't fall into the next case's year.
        db::execute("DELETE FROM transactions");
        db::commit();
        db::set_setting("fy_start_month", c.start_month);
        register_for(10);
        add(c.first_day, "INC-BL", 11000);
        add(c.last_day, "EXP-POSTAGE", 2200);
        add(c.outside, "INC-BL", 33000);
        const json p = ok(std::string("/api/sales-tax/periods?fy=") + c.year);
        EXPECT_EQ(p["quarters"], json::array({period("Q1", 1000, 0, 11000, 0, 1), period("Q4", 0, 200, 0, 2200, 1)}))
            << c.name;
        // Month rows are named by the date's first seven characters, as "2023-03" and "2024-02".
        EXPECT_EQ(p["months"], json::array({period(std::string(c.first_day).substr(0, 7).c_str(), 1000, 0, 11000, 0, 1),
                                            period(std::string(c.last_day).substr(0, 7).c_str(), 0, 200, 0, 2200, 1)}))
            << c.name;
    }
}

class SalesTaxOfTheSmallBook : public SmallBookApi {};

TEST_F(SalesTaxOfTheSmallBook, EveryFigureToTheCent) {
    auto b = fill_small_book();
    const std::string year = std::string("?fy=") + book::YEAR;

    auto s = get("/api/sales-tax" + year);
    ASSERT_EQ(s.status, 200) << s.text;
    EXPECT_EQ(s.body["registered"], true);
    EXPECT_EQ(s.body["rate_pct"], 10);
    EXPECT_EQ(s.body["registered_from"], "2025-01-01");
    EXPECT_EQ(s.body["charged_on_sales_cents"], book::TAX_CHARGED);
    EXPECT_EQ(s.body["paid_on_purchases_cents"], book::TAX_PAID);
    EXPECT_EQ(s.body["difference_cents"], book::TAX_CHARGED - book::TAX_PAID);
    EXPECT_EQ(s.body["entries_with_tax"], book::ENTRIES_WITH_TAX);

    // The first half-year, before registration, holds no tax and so no period rows.
    auto p = get("/api/sales-tax/periods" + year);
    ASSERT_EQ(p.status, 200) << p.text;
    // Q3 holds eb_2010, refund and sealed_sets: charged 3000 - 200 = 2800, sales 33000 - 2200 =
    // 30800, paid 1000. Q4 holds postage_in, ebay_fees, fuel and printer: paid 300 + 600 + 5000 =
    // 5900; the personal drawing is taxed but not counted, and the untaxed shelving sale of June
    // adds to sales, 1100 + 4000 = 5100.
    EXPECT_EQ(p.body["quarters"], json::array({period("Q3", 2800, 1000, 30800, 11000, 3),
                                               period("Q4", 100, 5900, 5100, 64900, 4)}));
    EXPECT_EQ(p.body["months"], json::array({period("2025-02", 3000, 0, 33000, 0, 1),
                                             period("2025-03", -200, 1000, -2200, 11000, 2),
                                             period("2025-04", 100, 900, 1100, 9900, 3),
                                             period("2025-05", 0, 5000, 0, 55000, 1)}));
    // Seven entries against the summary's 9, the drawing and the uncategorised entry left out.
    // June holds only the untaxed shelving sale, so it has no month row, and the month total of
    // sales is 30800 + 1100 = 31900, 4000 below the quarters' 35900.
    EXPECT_EQ(p.body["totals"]["quarters"], period("Total", 2900, 6900, 35900, 75900, 7));
    EXPECT_EQ(p.body["totals"]["months"], period("Total", 2900, 6900, 31900, 75900, 7));

    auto u = get("/api/sales-tax/untaxed-sales" + year);
    ASSERT_EQ(u.status, 200) << u.text;
    json ids = json::array(), amounts = json::array();
    for (const auto& r : u.body) {
        ids.push_back(r["id"]);
        amounts.push_back(r["amount_cents"]);
    }
    // By label, largest first: late_order is dated after the year but filed under it, shelving is
    // untaxed by its no_gst treatment, and the other two fall before registration.
    EXPECT_EQ(ids, json::array({b.entry["bl_1001"], b.entry["late_order"], b.entry["eb_1144"], b.entry["shelving"]}));
    EXPECT_EQ(amounts, json::array({120000, 50000, 25000, 4000}));
}

}  // namespace
