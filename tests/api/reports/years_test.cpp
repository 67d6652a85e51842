// The years the books hold over real HTTP (floor, stray years, the fresh-start line and the
// zero years in between), the years side by side, the year a call without one works on,
// and year progress. Years are counted back from today's so that the tests hold any day.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/db.h"
#include "fy.h"
#include "services/ledger/ledger.h"
#include "support/api_server.h"

namespace {

using testing_support::ApiTest;

// Fixture helpers that seed income into chosen years and read replies, with every year counted
// back from today's (0 is today's year, -1 is next year), so the expected labels follow the
// calendar.
class YearsTest : public ApiTest {
protected:
    // The label of the year `back` years before today's.
    static std::string year(int back) { return fy::fy_label(fy::fy_start_year(fy::current_fy()) - back); }

    // `n` sales of `cents` each, dated early in the year `back` years before today's.
    static void sales(int back, int n, int64_t cents = 100) {
        // The entry date is the first day of that year plus nine, which keeps every sale inside
        // the year whatever its length.
        const std::string day = fy::Date::from_days(fy::fy_bounds(year(back)).first.days() + 9).iso();
        // The recursive CTE yields i = 1, 2, … up to ?1, so one statement inserts the n rows as
        // confirmed INC-BL income with no GST and full business use; ?2 to ?4 are the date, the
        // amount and the year label.
        db::execute(
            "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < ?1) "
            "INSERT INTO transactions (txn_date, description, amount_cents, gst_cents, business_use_pct, "
            "category_id, fy, quarter, source, status) "
            "SELECT ?2, 'Sale ' || i, ?3, 0, 100, (SELECT id FROM categories WHERE code = 'INC-BL'), ?4, 1, "
            "'manual', 'confirmed' FROM k",
            {n, day, cents, year(back)});
        // Committed before any request goes out, so the endpoints reading the books over HTTP see
        // the rows.
        db::commit();
    }

    json ok(const std::string& path) {
        const auto r = get(path);
        // A non-200 reply is reported with its path and text, but the body is still returned so
        // the rest of the test can go on.
        EXPECT_EQ(r.status, 200) << path << ": " << r.text;
        return r.body;
    }

    // The labels of a list of year rows.
    static std::vector<std::string> labels(const json& rows) {
        std::vector<std::string> out;
        // Each row must carry an "fy" string; the order of the rows is kept, so comparisons also
        // check the listing order.
        for (const auto& r : rows) out.push_back(r["fy"].get<std::string>());
        return out;
    }
};

TEST_F(YearsTest, TheYearsHeld) {
    struct Held {
        int back, entries;
    };
    struct Case {
        const char* name;
        std::vector<Held> held;
        // With -1 the setting is cleared to null, which means no fresh start.
        int line;                    // the fresh start's year, years back; -1: none
        std::vector<int> listed;     // years back, newest first
        std::vector<int> suspect;
        std::vector<int> archived;
    };
    // The listed years include zero years holding nothing. For example, the first case holds years
    // 6, 4 and 1 back, so years 5, 3, 2 and today's appear with a count of 0.
    const Case cases[] = {
        {"the floor is the first year of twenty: a thin year after it is not suspect",
         {{6, 30}, {4, 2}, {1, 40}}, -1, {0, 1, 2, 3, 4, 5, 6}, {}, {}},
        {"a thin year before the floor is suspect; the zero years start at the first year of five",
         {{12, 2}, {1, 20}}, -1, {0, 1, 12}, {12}, {}},
        {"after a fresh start the years before it are archived and the zero years start at it",
         {{3, 10}, {1, 10}}, 1, {0, 1, 3}, {}, {3}},
        {"no year of five: the earliest year holding anything starts the list",
         {{2, 3}}, -1, {0, 1, 2}, {2}, {}},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty table, and the line below replaces the setting, so no
        // case inherits the last one's books.
        db::execute("DELETE FROM transactions");
        db::commit();
        for (const auto& h : c.held) sales(h.back, h.entries);
        db::set_setting("books_start_fy", c.line < 0 ? json() : json(year(c.line)));
        const json rows = ok("/api/dashboard")["years"];
        std::vector<std::string> expected;
        for (int back : c.listed) expected.push_back(year(back));
        EXPECT_EQ(labels(rows), expected) << c.name;
        for (const auto& r : rows) {
            const std::string label = r["fy"].get<std::string>();
            int entries = 0;
            bool suspect = false, archived = false;
            // The expected row is built from the case: the entry count comes from the held years
            // (0 for a zero year), and income is that count times the default 100 cents.
            for (const auto& h : c.held)
                if (year(h.back) == label) entries = h.entries;
            for (int back : c.suspect) suspect = suspect || year(back) == label;
            for (int back : c.archived) archived = archived || year(back) == label;
            // The whole row is compared, so a missing or extra key fails as well as a wrong value.
            EXPECT_EQ(r, json({{"fy", label},
                               {"txn_count", entries},
                               {"income_cents", entries * 100},
                               {"spend_cents", 0},
                               {"is_current", label == year(0)},
                               {"suspect", suspect},
                               {"archived", archived}}))
                << c.name;
        }
    }
}

TEST_F(YearsTest, TheYearsSideBySide) {
    sales(3, 10, 100);   // archived by the fresh start below
    sales(2, 10, 1000);  // income 10000
    sales(1, 10, 1500);  // income 15000
    // Starting the books at year(2) archives year(3), which the default listing then leaves out.
    db::set_setting("books_start_fy", year(2));
    const json years = ok("/api/stats/years")["years"];
    EXPECT_EQ(labels(years), (std::vector<std::string>{year(2), year(1), year(0)})) << "oldest first, none archived";
    EXPECT_TRUE(years[0]["income_growth"].is_null());
    // Growth is measured against the year listed before: 15000 over 10000 less one gives 0.5.
    EXPECT_EQ(years[1]["income_growth"], 0.5);
    // Today's year holds nothing, so (0 − 15000) / 15000 gives −1.0.
    EXPECT_EQ(years[2]["income_growth"], -1.0);
    EXPECT_EQ(years[1]["income_cents"], 15000);
    EXPECT_EQ(years[1]["profit_cents"], 15000);
    EXPECT_EQ(years[1]["txn_count"], 10);
    EXPECT_EQ(years[2]["is_current"], true);
    std::vector<std::string> keys;
    // items() follows the reply's key order, so this pins the order of the fields as well as their
    // set.
    for (const auto& [k, v] : years[0].items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"fy", "income_cents", "cogs_cents", "expenses_cents", "profit_cents",
                                              "drawings_cents", "txn_count", "is_current", "suspect", "archived",
                                              "income_growth"}));

    const json all = ok("/api/stats/years?include_archived=true")["years"];
    EXPECT_EQ(labels(all), (std::vector<std::string>{year(3), year(2), year(1), year(0)}));
    EXPECT_EQ(all[0]["archived"], true);
    // With the archived year listed, year(2) is compared with year(3): 10000 / 1000 − 1 gives 9.0.
    EXPECT_EQ(all[1]["income_growth"], 9.0) << "growth over the year listed before";
}

TEST_F(YearsTest, ACallWithoutAYearUsesTheDefaultRule) {
    struct Case {
        const char* name;
        json active;
        std::string expected;
    };
    // Setting active_fy to nullptr clears it. A floor already behind today's year is not used;
    // only a year ahead of it is.
    const Case cases[] = {
        {"no setting: today's year", nullptr, year(0)},
        {"a fresh start into next year: that year", year(-1), year(-1)},
        {"a floor the calendar has passed: today's year", year(1), year(0)},
    };
    for (const auto& c : cases) {
        db::set_setting("active_fy", c.active);
        // Each of these six endpoints, called without ?fy=, must echo the same chosen year.
        for (const char* path : {"/api/stats/monthly", "/api/dashboard", "/api/stats/attention", "/api/year-progress",
                                 "/api/stats/ratios", "/api/reports/reconciliation"})
            EXPECT_EQ(ok(path)["fy"], c.expected) << c.name << " " << path;
    }
}

TEST_F(YearsTest, YearProgress) {
    const json past = ok("/api/year-progress?fy=" + year(1));
    const auto [first, last] = fy::fy_bounds(year(1));
    // A year that is over reports full progress and no days left; days_total is the difference
    // between the last and the first day, not an inclusive count.
    EXPECT_EQ(past, json({{"fy", year(1)},
                          {"progress", 1.0},
                          {"start", first.iso()},
                          {"end", last.iso()},
                          {"days_left", 0},
                          {"days_total", last.days() - first.days()}}));
    const json next = ok("/api/year-progress?fy=" + year(-1));
    EXPECT_EQ(next["progress"], 0.0);
    // Next year has not begun, so more than 364 days remain and progress stays at 0.
    EXPECT_GT(next["days_left"].get<int64_t>(), 364);
    // Because days_total is last minus first, a leap year gives 365 and a common year gives 364.
    EXPECT_EQ(ok("/api/year-progress?fy=2023-24")["days_total"], 365) << "a year with 29 February";
    EXPECT_EQ(ok("/api/year-progress?fy=2024-25")["days_total"], 364);
}

}  // namespace
