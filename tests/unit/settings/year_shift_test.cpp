// Moving the year start: dated rows re-filed, quarters and year settings kept in step,
// reference rows left alone and listed, and a refused move storing nothing at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/db.h"
#include "fy.h"
#include "services/settings/settings.h"
#include "services/settings/year_shift.h"
#include "support/errors.h"
#include "support/temp_books.h"

namespace {

using testing_support::TempBooks;

int64_t entry(const char* date, const char* fy, int quarter) {
    return db::insert("transactions", {{"txn_date", date},
                                       {"description", std::string("Entry ") + date},
                                       {"amount_cents", -1000},
                                       {"fy", fy},
                                       {"quarter", quarter},
                                       {"source", "manual"},
                                       {"status", "confirmed"}});
}

int64_t stock_count(const char* fy, const char* as_at) {
    return db::insert("stock_counts", {{"fy", fy}, {"as_at", as_at}, {"value_cents", 100}});
}

json fy_of_row(const char* table, int64_t id) {
    return db::scalar(std::string("SELECT fy FROM ") + table + " WHERE id = ?", {id});
}

// A small July-start book: four dated entries (the last filed in the wrong year with the
// wrong quarter), one undated entry, an order with and without a date, a stock count,
// a trip, reference rows of three kinds and both year settings.
struct Book {
    int64_t e_mar, e_aug, e_dec, e_misfiled, e_undated, order, undated_order, count, trip;

    Book() {
        e_mar = entry("2025-03-10", "2024-25", 3);
        e_aug = entry("2025-08-01", "2025-26", 1);
        e_dec = entry("2024-12-31T10:00:00", "2024-25", 2);
        e_misfiled = entry("2025-06-30", "2025-26", 1);
        e_undated = entry("", "2024-25", 1);
        order = db::insert("sales_orders", {{"channel", "bricklink"}, {"external_order_id", "1"},
                                            {"order_date", "2025-02-01"}, {"fy", "2024-25"}});
        undated_order = db::insert("sales_orders", {{"channel", "bricklink"}, {"external_order_id", "2"}});
        count = stock_count("2023-24", "2024-06-30");
        trip = db::insert("trips", {{"trip_date", "2025-07-15"}, {"purpose", "Post office"}, {"km", 12.5},
                                    {"fy", "2025-26"}});
        db::execute("DELETE FROM cents_per_km_rates");
        db::insert("cents_per_km_rates", {{"fy", "2024-25"}, {"cents", 88}, {"updated_at", "2025-01-01"}});
        db::insert("stock_lines", {{"fy", "2024-25"}, {"description", "Bulk bricks"}});
        db::insert("stock_lines", {{"fy", "2024-25"}, {"description", "Minifigures"}});
        db::insert("checklist_ticks", {{"item_id", 1}, {"fy", "2024-25"}, {"month", 3}});
        db::commit();
        db::set_setting("active_fy", "2025-26");
        db::set_setting("books_start_fy", "2024-25");
    }
};

struct ShiftCase {
    const char* name;
    int month;
    std::vector<std::pair<const char*, int>> entries;  // e_mar, e_aug, e_dec, e_misfiled
    const char* order;
    const char* count;
    const char* trip;
    const char* active_fy;
    const char* books_start_fy;
    int moved;
    json by_table;
};

TEST(YearShift, RefilesEveryDatedRowForTheNewStartMonth) {
    const ShiftCase cases[] = {
        {"same month: only the misfiled entry and its quarter are put right", 7,
         {{"2024-25", 3}, {"2025-26", 1}, {"2024-25", 2}, {"2024-25", 4}}, "2024-25", "2023-24", "2025-26",
         "2025-26", "2024-25", 1, {{"transactions", 1}}},
        {"July to January: calendar-year labels everywhere", 1,
         {{"2025", 1}, {"2025", 3}, {"2024", 4}, {"2025", 2}}, "2025", "2024", "2025", "2025", "2024", 7,
         {{"transactions", 4}, {"sales_orders", 1}, {"stock_counts", 1}, {"trips", 1}}},
        {"July to March", 3,
         {{"2025-26", 1}, {"2025-26", 2}, {"2024-25", 4}, {"2025-26", 2}}, "2024-25", "2024-25", "2025-26",
         "2025-26", "2024-25", 2, {{"transactions", 1}, {"stock_counts", 1}}},
    };
    for (const auto& c : cases) {
        TempBooks books;
        Book b;
        const json plan = year_shift::preview(c.month);
        EXPECT_EQ(plan["by_table"], c.by_table) << c.name;
        EXPECT_EQ(plan["entries_moving"], c.moved) << c.name;
        EXPECT_EQ(fy_of_row("transactions", b.e_mar), "2024-25") << c.name << ": the preview wrote nothing";

        const json reply = settings::save({{"fy_start_month", c.month}});
        EXPECT_EQ(fy::start_month(), c.month) << c.name;
        ASSERT_TRUE(reply.contains("_year_shift")) << c.name;
        EXPECT_EQ(reply["_year_shift"]["moved"], c.moved) << c.name;
        EXPECT_EQ(reply["_year_shift"]["changing"], c.month != 7) << c.name;

        const int64_t ids[] = {b.e_mar, b.e_aug, b.e_dec, b.e_misfiled};
        for (size_t i = 0; i < 4; ++i) {
            const json row = db::one("SELECT fy, quarter FROM transactions WHERE id = ?", {ids[i]});
            EXPECT_EQ(row["fy"], c.entries[i].first) << c.name << " entry " << i;
            EXPECT_EQ(row["quarter"], c.entries[i].second) << c.name << " entry " << i;
        }
        EXPECT_EQ(db::one("SELECT fy, quarter FROM transactions WHERE id = ?", {b.e_undated}),
                  json({{"fy", "2024-25"}, {"quarter", 1}}))
            << c.name << ": an undated entry is skipped";
        EXPECT_EQ(fy_of_row("sales_orders", b.order), c.order) << c.name;
        EXPECT_TRUE(fy_of_row("sales_orders", b.undated_order).is_null()) << c.name;
        EXPECT_EQ(fy_of_row("stock_counts", b.count), c.count) << c.name;
        EXPECT_EQ(fy_of_row("trips", b.trip), c.trip) << c.name;
        EXPECT_EQ(db::setting("active_fy"), c.active_fy) << c.name;
        EXPECT_EQ(db::setting("books_start_fy"), c.books_start_fy) << c.name;

        EXPECT_EQ(db::scalar("SELECT COUNT(*) FROM stock_lines WHERE fy = '2024-25'"), 2) << c.name;
        EXPECT_EQ(db::scalar("SELECT fy FROM cents_per_km_rates"), "2024-25") << c.name;
        EXPECT_EQ(db::scalar("SELECT fy FROM checklist_ticks"), "2024-25") << c.name;
        EXPECT_EQ(reply["_year_shift"]["left_alone"],
                  json::parse(R"([{"table":"cents_per_km_rates","what":"travel rates you have confirmed","rows":1},
                                  {"table":"stock_lines","what":"stocktake worksheet lines","rows":2},
                                  {"table":"checklist_ticks","what":"monthly checklist ticks","rows":1}])"))
            << c.name;

        const json audit = db::one("SELECT detail FROM audit_log WHERE action = 'fy_start_month_changed'");
        ASSERT_FALSE(audit.is_null()) << c.name;
        EXPECT_EQ(json::parse(audit["detail"].get<std::string>()),
                  json({{"from", 7}, {"to", c.month}, {"rows_restamped", c.moved}}))
            << c.name;
    }
}

TEST(YearShift, PlanNamesTheMonthsAndNothingChangesWhenNothingDisagrees) {
    TempBooks books;
    entry("2025-05-10", "2024-25", 4);
    db::commit();
    const json plan = year_shift::preview(4);
    EXPECT_EQ(plan["from_month"], 7);
    EXPECT_EQ(plan["from_name"], "July");
    EXPECT_EQ(plan["to_name"], "April");
    EXPECT_EQ(plan["changing"], true);
    EXPECT_EQ(plan["safe"], true);
    EXPECT_EQ(plan["by_table"], json({{"transactions", 1}}));

    const json same = settings::save({{"fy_start_month", 7}});
    EXPECT_FALSE(same.contains("_year_shift")) << "a save that moved nothing reports no shift";

    for (int month : {0, 13, -1}) {
        try {
            year_shift::preview(month);
            ADD_FAILURE() << month;
        } catch (const BadValue& e) {
            EXPECT_STREQ(e.what(), "A month has to be between 1 and 12.") << month;
        }
    }
}

TEST(YearShift, StockCountsTradingYearsDoNotTripOverEachOther) {
    // Moving to April: the first count takes the label the second one holds now.
    TempBooks books;
    const int64_t first = stock_count("2024-25", "2025-05-01");
    const int64_t second = stock_count("2025-26", "2026-05-01");
    db::commit();
    settings::save({{"fy_start_month", 4}});
    EXPECT_EQ(fy_of_row("stock_counts", first), "2025-26");
    EXPECT_EQ(fy_of_row("stock_counts", second), "2026-27");
}

TEST(YearShift, TwoStocktakesInOneYearRefuseTheWholeSave) {
    TempBooks books;
    Book b;
    stock_count("2024-25", "2024-12-31");
    db::execute("UPDATE stock_counts SET as_at = '2024-01-15' WHERE id = ?", {b.count});
    db::commit();
    const json before_settings = db::all_settings();
    const json before_entries = db::query("SELECT id, fy, quarter FROM transactions ORDER BY id");
    const json before_audit = db::scalar("SELECT COUNT(*) FROM audit_log");

    const json plan = year_shift::preview(1);
    EXPECT_EQ(plan["safe"], false);
    ASSERT_EQ(plan["clashes"].size(), 1u);
    EXPECT_EQ(plan["clashes"][0]["lands_in"], "2024");
    EXPECT_EQ(plan["clashes"][0]["rows"],
              json::parse(R"([{"fy":"2023-24","date":"2024-01-15"},{"fy":"2024-25","date":"2024-12-31"}])"));

    try {
        settings::save({{"business_name", "Brick Barn"}, {"fy_start_month", 1}});
        ADD_FAILURE() << "the save should have been refused";
    } catch (const BadValue& e) {
        EXPECT_STREQ(e.what(),
                     "Two stocktakes would both end up in 2024, and a year can only have one. Delete or re-date one "
                     "of them on the Stocktake screen, then change the start month.");
    }
    EXPECT_FALSE(db::in_transaction());
    EXPECT_EQ(db::all_settings(), before_settings);
    EXPECT_EQ(db::query("SELECT id, fy, quarter FROM transactions ORDER BY id"), before_entries);
    EXPECT_EQ(db::scalar("SELECT COUNT(*) FROM audit_log"), before_audit);
    EXPECT_EQ(fy::start_month(), 7);
}

TEST(YearShift, LabelsReadOnlyTheDatePart) {
    struct Case {
        const char* name;
        const char* date;
        int month;
        json label;
    };
    const Case cases[] = {
        {"before the start month", "2025-03-10", 7, "2024-25"},
        {"on the start month", "2025-07-01", 7, "2025-26"},
        {"calendar year", "2025-12-31", 1, "2025"},
        {"a time after the date", "2025-07-01T23:59:59+10:00", 7, "2025-26"},
        {"empty", "", 7, nullptr},
        {"year not a number", "20x5-03-10", 7, nullptr},
        {"month not a number", "2025-M3-10", 7, nullptr},
    };
    for (const auto& c : cases) {
        auto label = year_shift::label_for(c.date, c.month);
        EXPECT_EQ(label ? json(*label) : json(nullptr), c.label) << c.name;
    }
}

}  // namespace
