// Every year's figures read in one pass agree with each year read on its own: the years list
// counts every live entry (uncategorised ones and those of a deleted category too), and a
// profit and loss from the one pass is the year's own, entries dated outside it left out.
#include <gtest/gtest.h>

#include <string>

#include "db/db.h"
#include "services/reports/internal.h"
#include "services/reports/profit.h"
#include "services/reports/reports.h"
#include "support/temp_books.h"

namespace {

using testing_support::TempBooks;

int64_t category(const char* kind, const char* code) {
    return db::insert("categories", {{"code", code}, {"name", code}, {"kind", kind}});
}

void entry(const char* fy, const char* date, json category_id, int64_t cents, json pct = nullptr,
           const char* status = "confirmed") {
    db::execute("INSERT INTO transactions (txn_date, description, amount_cents, gst_cents, business_use_pct, fy, "
                "quarter, source, status, category_id) VALUES (?1, 'x', ?2, ?3, ?4, ?5, 1, 'manual', ?6, ?7)",
                {date, cents, cents / 11, pct, fy, status, category_id});
}

TEST(EveryYear, OnePassAgreesWithEachYearOnItsOwn) {
    TempBooks books;
    const int64_t sales = category("income", "T-SALES");
    const int64_t stock = category("cogs", "T-STOCK");
    const int64_t costs = category("expense", "T-COSTS");
    const int64_t owner = category("drawings", "T-OWNER");
    const int64_t gone = category("expense", "T-GONE");
    entry("2023-24", "2023-08-01", sales, 110000);
    entry("2023-24", "2023-09-01", stock, -33000);
    entry("2024-25", "2024-07-01", sales, 55000);
    entry("2024-25", "2024-10-05", costs, -10001, 33.3);  // rounded on its own
    entry("2024-25", "2024-10-06", costs, -10001, 66.7);
    entry("2024-25", "2024-11-01", owner, -5500);
    entry("2024-25", "2025-07-02", sales, 99000);            // filed under the year, dated after it
    entry("2024-25", "2025-01-01", nullptr, -700);           // uncategorised
    entry("2024-25", "2025-01-02", gone, -800);              // its category is deleted below
    entry("2024-25", "2025-01-03", sales, 123400, nullptr, "void");
    db::execute("DELETE FROM categories WHERE id = ?1", {gone});
    db::commit();

    auto every = reports::detail::every_year_figures();
    const json years = reports::detail::available_years(every);
    EXPECT_EQ(years, reports::available_years());
    struct Case {
        const char* fy;
        int64_t count, income, spend;
    };
    const Case cases[] = {{"2024-25", 7, 55000 + 99000, 20002}, {"2023-24", 2, 110000, 33000}};
    for (const auto& c : cases) {
        const json* row = nullptr;
        for (const auto& y : years)
            if (y["fy"] == c.fy) row = &y;
        ASSERT_NE(row, nullptr) << c.fy;
        EXPECT_EQ((*row)["txn_count"], c.count) << c.fy;
        EXPECT_EQ((*row)["income_cents"], c.income) << c.fy;
        EXPECT_EQ((*row)["spend_cents"], c.spend) << c.fy;
        EXPECT_EQ(reports::detail::profit_and_loss(every.at(c.fy), true), reports::profit_and_loss(c.fy)) << c.fy;
    }
    const json pl = reports::profit_and_loss("2024-25");
    EXPECT_EQ(pl["income_ex_gst_cents"], 55000 - 5000) << "the entry dated after the year is left out";
    EXPECT_EQ(pl["expenses_gross_ex_gst_cents"], 2 * (10001 - 909));
    EXPECT_EQ(pl["expenses_deductible_cents"], 3028 + 6064) << "33.3% of 90.92 and 66.7% of 90.92, each rounded";
    EXPECT_EQ(pl["drawings_cents"], 5500);
}

}  // namespace
