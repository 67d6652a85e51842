// Books made before the reports' year-and-category index was widened get the wider one at
// start, in place of the old, and keep every entry; the reports then read a year's purchases
// and their receipts from that index alone.
#include <gtest/gtest.h>

#include <string>

#include "db/db.h"
#include "support/temp_books.h"

namespace {

using testing_support::TempBooks;

std::string stored_sql(const std::string& name) {
    return db::scalar("SELECT sql FROM sqlite_master WHERE name = ?", {name}, "").get<std::string>();
}

TEST(ReportIndexes, OlderBooksGetTheWiderIndexAtStart) {
    TempBooks books(false);
    db::execute_script(db::SCHEMA_SQL);
    db::execute("DROP INDEX ix_txn_year_category");
    db::execute("CREATE INDEX ix_txn_fy_category ON transactions(fy, category_id, status, txn_date, amount_cents, "
                "gst_cents, business_use_pct)");
    db::execute("INSERT INTO transactions (txn_date, description, amount_cents, fy, quarter, source, status, "
                "category_id, receipt_id) VALUES ('2025-08-01', 'Bricks', -50000, '2025-26', 1, 'manual', "
                "'confirmed', 7, NULL)");
    db::commit();

    db::migrate();

    EXPECT_EQ(stored_sql("ix_txn_fy_category"), "") << "the narrower index is gone";
    EXPECT_NE(stored_sql("ix_txn_year_category").find("receipt_id"), std::string::npos);
    EXPECT_EQ(db::scalar("SELECT COUNT(*) FROM transactions"), 1);
    std::string plan;
    for (const auto& step : db::query("EXPLAIN QUERY PLAN SELECT COUNT(*) FROM transactions "
                                      "WHERE fy = '2025-26' AND category_id IN (7, 8) AND receipt_id IS NULL"))
        plan += step["detail"].get<std::string>() + "\n";
    EXPECT_NE(plan.find("COVERING INDEX ix_txn_year_category"), std::string::npos) << plan;
}

}  // namespace
