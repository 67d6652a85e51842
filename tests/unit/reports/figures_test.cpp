// The sums the reports are built from: sums too large for 64 bits are still exact, and the
// year-progress fraction.
#include <gtest/gtest.h>

#include <limits>

#include "db/db.h"
#include "services/reports/internal.h"
#include "services/reports/reports.h"
#include "support/temp_books.h"

namespace {

using testing_support::TempBooks;

// Three copies of INT64_MAX-7 in group 'a' overflow int64 when added, so sum_rows must add them up
// in __int128. The "-x" expression shows each named expression is summed on its own, and the
// COUNT(*) column comes back in keys.
TEST(ReportFigures, SumsBeyondSixtyFourBitsStayExact) {
    TempBooks books;
    db::execute_script("CREATE TABLE big (k TEXT, x INTEGER)");
    const int64_t most = std::numeric_limits<int64_t>::max() - 7;
    for (int i = 0; i < 3; ++i) db::execute("INSERT INTO big VALUES ('a', ?1)", {most});
    db::execute("INSERT INTO big VALUES ('b', -5)");
    const auto rows = reports::detail::sum_rows("k, COUNT(*) AS n", {{"x", "x"}, {"minus", "-x"}},
                                                "FROM big GROUP BY k ORDER BY k");
    // The rows follow the ORDER BY, so index 0 is group 'a' and index 1 is group 'b'.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].sums[0] == static_cast<__int128>(most) * 3);
    EXPECT_TRUE(rows[0].sums[1] == -static_cast<__int128>(most) * 3);
    EXPECT_EQ(rows[0].keys["n"], 3);
    EXPECT_TRUE(rows[1].sums[0] == -5);
    // cents() clamps an __int128 sum to the int64 range rather than wrapping it.
    EXPECT_EQ(reports::detail::cents(rows[0].sums[0]), std::numeric_limits<int64_t>::max()) << "held at the limit";
}

TEST(ReportFigures, YearProgress) {
    TempBooks books;
    struct Case {
        const char* name;
        const char* fy;
        fy::Date on;
        double progress;
    };
    // progress is days since the year's first day divided by 364, the days from first to last day,
    // rounded to four places. One day in gives 1/364 = 0.002747, shown as 0.0027. Jul 1 to Oct 30
    // is 121 days, and 121/364 = 0.33241 gives 0.3324. Dec 30 is 182 days, exactly 0.5. Dates
    // outside the year clamp to 0 and 1.
    const Case cases[] = {
        {"before the year", "2025-26", {2025, 6, 30}, 0.0},
        {"its first day", "2025-26", {2025, 7, 1}, 0.0},
        {"a day in", "2025-26", {2025, 7, 2}, 0.0027},
        {"half way", "2025-26", {2025, 12, 30}, 0.5},
        {"a third of the way", "2025-26", {2025, 10, 30}, 0.3324},
        {"its last day", "2025-26", {2026, 6, 30}, 1.0},
        {"after it", "2025-26", {2027, 1, 1}, 1.0},
    };
    // EXPECT_DOUBLE_EQ against four-place values works only because progress is already rounded.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(reports::progress(c.fy, c.on), c.progress) << c.name;
    const json p = reports::year_progress("2025-26", fy::Date{2026, 6, 1});
    // From Jun 1 to Jun 30 2026 is 29 days; days_total is the same 364 used as the progress
    // divisor.
    EXPECT_EQ(p["days_left"], 29);
    EXPECT_EQ(p["days_total"], 364);
}

}  // namespace
