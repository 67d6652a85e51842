// Financial years, dates and the setting-dependent words.
#include "fy.h"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "db/db.h"
#include "support/errors.h"
#include "support/temp_books.h"

namespace {

using fy::Date;
using testing_support::TempBooks;

// Builds a Date by aggregate initialisation, year first.
Date d(int y, int m, int day) { return Date{y, m, day}; }

// Sets the computer's time zone for one test and puts the old one back.
class TimeZone {
public:
    // Remembers TZ only if it was set, then calls tzset so the C time functions use the new zone.
    explicit TimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    // Restores the old TZ, or removes TZ when there was none, and calls tzset again so later tests
    // see the machine's own zone.
    ~TimeZone() {
        if (old_) setenv("TZ", old_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    // Empty when TZ was unset. The destructor then unsets it rather than setting it to an empty
    // string.
    std::optional<std::string> old_;
};

TEST(Fy, CalendarArithmetic) {
    struct Case {
        const char* name;
        Date date;
        int64_t days;
        const char* iso;
    };
    // days() counts from 1970-01-01 and is negative before it. from_days must invert it, and iso()
    // pads the year to four digits ("0001").
    const Case cases[] = {
        {"the epoch", d(1970, 1, 1), 0, "1970-01-01"},
        {"the day before the epoch", d(1969, 12, 31), -1, "1969-12-31"},
        {"a leap day", d(2000, 2, 29), 11016, "2000-02-29"},
        {"the first day of the calendar", d(1, 1, 1), -719162, "0001-01-01"},
        {"a year's end", d(2025, 12, 31), 20453, "2025-12-31"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.date.days(), c.days) << c.name;
        EXPECT_EQ(Date::from_days(c.days), c.date) << c.name;
        EXPECT_EQ(c.date.iso(), c.iso) << c.name;
    }
    // Dates order chronologically across a month and year boundary.
    EXPECT_LT(d(2025, 6, 30), d(2025, 7, 1));
}

TEST(Fy, DaysInMonthAndValidity) {
    struct Case {
        const char* name;
        int y, m, days;
    };
    // Invalid months give 0 days. 1900 is not a leap year because it is a century not divisible by
    // 400; 2000 is.
    const Case cases[] = {
        {"January", 2025, 1, 31},      {"April", 2025, 4, 30},
        {"February", 2025, 2, 28},     {"February of a leap year", 2024, 2, 29},
        {"February of 1900", 1900, 2, 28}, {"February of 2000", 2000, 2, 29},
        {"no month 13", 2025, 13, 0},  {"no month 0", 2025, 0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(fy::days_in_month(c.y, c.m), c.days) << c.name;
    EXPECT_TRUE(Date::valid(2024, 2, 29));
    EXPECT_FALSE(Date::valid(2025, 2, 29));
    EXPECT_FALSE(Date::valid(2025, 4, 31));
    EXPECT_FALSE(Date::valid(2025, 1, 0));
    // Year 0 is rejected; the calendar starts at year 1.
    EXPECT_FALSE(Date::valid(0, 1, 1));
}

TEST(Fy, FromIso) {
    struct Case {
        const char* text;
        std::optional<Date> date;
    };
    // Only exact YYYY-MM-DD with two-digit month and day is accepted, naming a real day, with no
    // blanks or time.
    const Case cases[] = {
        {"2025-03-14", d(2025, 3, 14)}, {"2025-3-14", std::nullopt},  {"2025-02-30", std::nullopt},
        {"2025/03/14", std::nullopt},   {" 2025-03-14", std::nullopt}, {"2025-03-14T00:00", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Date::from_iso(c.text), c.date) << c.text;
}

TEST(Fy, MonthOrderAndLabels) {
    using Order = std::array<int, 12>;
    // The twelve months in financial-year order, starting at the given month and wrapping past
    // December.
    EXPECT_EQ(fy::month_order(7), (Order{7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(fy::month_order(1), (Order{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(fy::month_order(3), (Order{3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1, 2}));

    struct Case {
        const char* name;
        int year, start;
        const char* label;
    };
    // A January start gives a single-year label. Any other start gives the start year and the next
    // year's last two digits, so 2099 gives "2099-00" and 2009 gives "2009-10".
    const Case cases[] = {
        {"July year", 2025, 7, "2025-26"},  {"January year", 2025, 1, "2025"},
        {"century turn", 2099, 7, "2099-00"}, {"April year", 1999, 4, "1999-00"},
        {"October year", 2009, 10, "2009-10"},
    };
    for (const auto& c : cases) EXPECT_EQ(fy::fy_label(c.year, c.start), c.label) << c.name;
}

// Every year-bound operation, at the start month each case names.
TEST(Fy, YearsByStartMonth) {
    // A scratch set of books for set_setting to write into, kept for the whole test.
    TempBooks books;
    struct Case {
        const char* name;
        int start;
        Date date;             // for fy_of and quarter_of
        const char* label;     // fy_of(date)
        int quarter;           // quarter_of(date)
        Date first, last;      // fy_bounds(label)
        const char* folder;    // fy_folder(label)
        const char* prior;     // prior_fy(label)
        const char* next;      // next_fy(label)
        const char* starts;    // year_start(label)
        const char* ends;      // year_end(label)
    };
    // A date belongs to the year that starts in its start month. With a July start, 2026-06-30 is
    // still in 2025-26. Quarters count from the start month, so April is months 10–12 of a July
    // year: quarter 4.
    const Case cases[] = {
        {"July: last day of a year", 7, d(2026, 6, 30), "2025-26", 4, d(2025, 7, 1), d(2026, 6, 30),
         "2025-2026", "2024-25", "2026-27", "1 July", "30 June"},
        {"July: first day of a year", 7, d(2026, 7, 1), "2026-27", 1, d(2026, 7, 1), d(2027, 6, 30),
         "2026-2027", "2025-26", "2027-28", "1 July", "30 June"},
        {"July: April is the fourth quarter", 7, d(2026, 4, 15), "2025-26", 4, d(2025, 7, 1),
         d(2026, 6, 30), "2025-2026", "2024-25", "2026-27", "1 July", "30 June"},
        {"January: calendar years", 1, d(2025, 12, 31), "2025", 4, d(2025, 1, 1), d(2025, 12, 31),
         "2025", "2024", "2026", "1 January", "31 December"},
        {"March: a year ending on a leap day", 3, d(2023, 3, 1), "2023-24", 1, d(2023, 3, 1),
         d(2024, 2, 29), "2023-2024", "2022-23", "2024-25", "1 March", "29 February"},
        {"March: February is the fourth quarter", 3, d(2025, 2, 28), "2024-25", 4, d(2024, 3, 1),
         d(2025, 2, 28), "2024-2025", "2023-24", "2025-26", "1 March", "28 February"},
        {"October: December is the first quarter", 10, d(2025, 12, 1), "2025-26", 1, d(2025, 10, 1),
         d(2026, 9, 30), "2025-2026", "2024-25", "2026-27", "1 October", "30 September"},
    };
    for (const auto& c : cases) {
        // Unlike the direct UPDATE in StartMonthCache, a write through set_setting is seen by
        // start_month at once. ASSERT stops the case if it is not.
        db::set_setting("fy_start_month", c.start);
        ASSERT_EQ(fy::start_month(), c.start) << c.name;
        EXPECT_EQ(fy::fy_of(c.date), c.label) << c.name;
        // Given a date, current_fy answers the same as fy_of.
        EXPECT_EQ(fy::current_fy(c.date), c.label) << c.name;
        EXPECT_EQ(fy::quarter_of(c.date), c.quarter) << c.name;
        EXPECT_EQ(fy::fy_bounds(c.label), std::make_pair(c.first, c.last)) << c.name;
        EXPECT_EQ(fy::fy_folder(c.label), c.folder) << c.name;
        EXPECT_EQ(fy::prior_fy(c.label), c.prior) << c.name;
        EXPECT_EQ(fy::next_fy(c.label), c.next) << c.name;
        EXPECT_EQ(fy::year_start(c.label), c.starts) << c.name;
        EXPECT_EQ(fy::year_end(c.label), c.ends) << c.name;
        EXPECT_EQ(fy::year_start_date(c.label), c.first) << c.name;
        EXPECT_EQ(fy::year_end_date(c.label), c.last) << c.name;
    }
}

TEST(Fy, QuarterBoundsAndMonthKeys) {
    TempBooks books;
    struct Case {
        const char* name;
        int start;
        const char* label;
        int quarter;
        Date first, last;
    };
    // Quarter n covers the three months from start + 3(n − 1). A November start puts quarter 1
    // across the new year (November to January).
    const Case cases[] = {
        {"July, third quarter", 7, "2025-26", 3, d(2026, 1, 1), d(2026, 3, 31)},
        {"July, first quarter", 7, "2025-26", 1, d(2025, 7, 1), d(2025, 9, 30)},
        {"July, second quarter", 7, "2025-26", 2, d(2025, 10, 1), d(2025, 12, 31)},
        {"January, fourth quarter", 1, "2025", 4, d(2025, 10, 1), d(2025, 12, 31)},
        {"November, quarter across new year", 11, "2025-26", 1, d(2025, 11, 1), d(2026, 1, 31)},
        {"March, fourth quarter ends on a leap day", 3, "2023-24", 4, d(2023, 12, 1), d(2024, 2, 29)},
    };
    for (const auto& c : cases) {
        db::set_setting("fy_start_month", c.start);
        EXPECT_EQ(fy::quarter_bounds(c.label, c.quarter), std::make_pair(c.first, c.last)) << c.name;
    }
    // Quarters run 1 to 4; 5 throws.
    EXPECT_THROW(fy::quarter_bounds("2025", 5), std::out_of_range);

    db::set_setting("fy_start_month", 7);
    // Month keys are "YYYY-MM" in financial-year order, crossing into the second calendar year.
    EXPECT_EQ(fy::fy_month_keys("2025-26"),
              (std::vector<std::string>{"2025-07", "2025-08", "2025-09", "2025-10", "2025-11",
                                        "2025-12", "2026-01", "2026-02", "2026-03", "2026-04",
                                        "2026-05", "2026-06"}));
    db::set_setting("fy_start_month", 1);
    EXPECT_EQ(fy::fy_month_keys("2025").front(), "2025-01");
    EXPECT_EQ(fy::fy_month_keys("2025").back(), "2025-12");
}

TEST(Fy, StartYearOfLabels) {
    struct Case {
        const char* label;
        int year;
    };
    // The start year is the leading four digits; surrounding blanks are allowed.
    const Case cases[] = {{"2025-26", 2025}, {"2025", 2025}, {" 1999-00 ", 1999}};
    for (const auto& c : cases) EXPECT_EQ(fy::fy_start_year(c.label), c.year) << c.label;
    // A sign, a prefix, trailing letters or no digits at all throw BadValue.
    for (const char* label : {"", "abc", "-2025", "FY2025-26", "2025x"})
        EXPECT_THROW(fy::fy_start_year(label), BadValue) << label;
}

TEST(Fy, Progress) {
    TempBooks books;
    db::set_setting("fy_start_month", 7);
    struct Case {
        const char* name;
        Date on;
        double progress;
    };
    // Progress is 0 on or before the first day and 1 on or after the last. Between them it is days
    // elapsed over 364, the day count of this 365-day year minus one. 2025-12-30 is
    // 31+31+30+31+30+29 = 182 days after 1 July.
    const Case cases[] = {
        {"before the year", d(2025, 1, 1), 0.0},
        {"first day", d(2025, 7, 1), 0.0},
        {"second day", d(2025, 7, 2), 1.0 / 364},
        {"middle", d(2025, 12, 30), 182.0 / 364},
        {"last day", d(2026, 6, 30), 1.0},
        {"after the year", d(2027, 1, 1), 1.0},
    };
    // EXPECT_DOUBLE_EQ allows a few units of floating-point error, so the ratio need not be
    // computed the same way.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(fy::fy_progress("2025-26", c.on), c.progress) << c.name;
}

TEST(Fy, StartMonthSetting) {
    TempBooks books;
    struct Case {
        const char* name;
        json stored;
        int month;
    };
    // Accepted stored values are a month 1–12 as a number, as digit text with blanks trimmed, or
    // as a whole double. Anything else, including true, falls back to 7.
    const Case cases[] = {
        {"a month", 3, 3},
        {"December", 12, 12},
        {"out of range above", 13, 7},
        {"out of range below", 0, 7},
        {"not a number", "abc", 7},
        {"digits as text", "3", 3},
        {"digits with blanks", " 4 ", 4},
        {"whole floating-point number", 3.0, 3},
        {"empty text", "", 7},
        {"true is not a number", true, 7},
    };
    for (const auto& c : cases) {
        db::set_setting("fy_start_month", c.stored);
        EXPECT_EQ(fy::start_month(), c.month) << c.name;
    }
}

TEST(Fy, StartMonthCache) {
    TempBooks books;
    // Writes straight to the settings table and commits, bypassing set_setting so any cached month
    // is not refreshed.
    const auto store_behind_the_cache = [](const char* value) {
        db::execute("UPDATE settings SET value = ? WHERE key = 'fy_start_month'", {value});
        db::commit();
    };
    db::set_setting("fy_start_month", 3);
    EXPECT_EQ(fy::start_month(), 3);
    store_behind_the_cache("10");
    // A good value was cached by the read at 659, so the stored "10" is not seen.
    EXPECT_EQ(fy::start_month(), 3) << "a good value is cached";
    fy::forget_start_month();
    // After forgetting, the next read goes back to the table.
    EXPECT_EQ(fy::start_month(), 10) << "forgetting refills the cache";

    // This must replace the cached 10, or the next line would still give 10.
    db::set_setting("fy_start_month", "abc");
    EXPECT_EQ(fy::start_month(), 7);
    store_behind_the_cache("2");
    // The fallback 7 from "abc" was not kept, so the next read reaches the table and finds "2".
    EXPECT_EQ(fy::start_month(), 2) << "a failed read is not cached";

    db::set_setting("fy_start_month", 13);
    EXPECT_EQ(fy::start_month(), 7);
    store_behind_the_cache("5");
    // Out of range gives 7, and that 7 is kept: the stored "5" is not seen.
    EXPECT_EQ(fy::start_month(), 7) << "an out-of-range month is cached as 7";
}

TEST(Fy, StartMonthWhenTheBooksCannotBeRead) {
    // Without migrations there is no settings table, so reading a setting throws.
    TempBooks books(/*migrate=*/false);  // no settings table
    ASSERT_ANY_THROW(db::setting("fy_start_month"));
    // The month and the words fall back to their defaults instead of throwing.
    EXPECT_EQ(fy::start_month(), 7);
    EXPECT_EQ(fy::tax_name(), "sales tax");
    EXPECT_EQ(fy::distance_short(), "km");
}

TEST(Fy, ParseDate) {
    struct Case {
        const char* text;
        std::optional<Date> date;
    };
    const auto march14 = d(2025, 3, 14);
    // Slash, dash and dot dates are day first, so "03/04/2025" is 3 April. Two-digit years 69–99
    // become 19xx and 00–68 become 20xx. An impossible day such as 31/02 is refused rather than
    // rolled over. Times of day are accepted and dropped.
    const Case cases[] = {
        // The edge cases of the text.
        {"14/03/2025", march14},
        {"14/3/25", march14},
        {"2025-03-14", march14},
        {"14 Mar 2025", march14},
        {"March 14, 2025", march14},
        {"14-Mar-25", march14},
        {"2025-03-14T10:22:05Z", march14},
        {"14/03/2025 10:22 AM", march14},
        {"03/04/2025", d(2025, 4, 3)},
        {"31/02/2025", std::nullopt},
        {"soon", std::nullopt},
        // Each layout.
        {"2025-3-4", d(2025, 3, 4)},
        {"2025-03-14 10:22:05", march14},
        {"14/03/2025", march14},
        {"14/03/69", d(1969, 3, 14)},
        {"14/03/68", d(2068, 3, 14)},
        {"14/03/00", d(2000, 3, 14)},
        {"14-03-2025", march14},
        {"2025/03/14", march14},
        {"2025/03/14 10:22:05", march14},
        {"14 mar 2025", march14},
        {"14 MARCH 2025", march14},
        {"14.03.2025", march14},
        {"14.3.99", d(1999, 3, 14)},
        {"Mar 14, 2025", march14},
        {"mar 4, 2025", d(2025, 3, 4)},
        {"14 Mar 25", march14},
        {"14-mar-2025", march14},
        {"1 May 2025", d(2025, 5, 1)},
        {"September 30, 2025", d(2025, 9, 30)},
        // Times of day.
        {"14/03/2025 10:22", march14},
        {"14/03/2025T10:22:05", march14},
        {"14.03.2025 22:05:00", march14},
        {"14 Mar 2025 10:22", march14},
        {"14 Mar 2025, 10:22:05.123", march14},
        {"March 14, 2025 9:05 p.m.", march14},
        {"2025/03/14 10:22", march14},
        {"2025-03-14 10:22:05.5 pm", march14},
        {"14 Mar 2025 10:22 later", std::nullopt},
        // Trailing words within the cut length.
        {"14 November 2025 paid by card", d(2025, 11, 14)},
        {"November 14, 2025 - invoice", d(2025, 11, 14)},
        // ISO 8601.
        {"2025-03-14T10:22:05+10:00", march14},
        {"2025-03-14T23:59:59.999-05:00", march14},
        {"2025-03-14T10:22", march14},
        {"20250314", march14},
        {"20250314T102205Z", march14},
        {"2025-03-14T10:22:05+25:00", std::nullopt},
        {"2025-03-14T25:00:00", march14},  // step 4 cuts any hours:minutes
        // Blanks and nonsense.
        {"  14/03/2025\t", march14},
        {"\u00a014 Mar 2025\u00a0", march14},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"29/02/2025", std::nullopt},
        {"29/02/2024", d(2024, 2, 29)},
        {"14/03/202", std::nullopt},
        {"14 Mrz 2025", std::nullopt},
        {"0/03/2025", std::nullopt},
        {"2025-13-01", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(fy::parse_date(c.text), c.date) << "'" << c.text << "'";
}

// Days read from outside lie within 1900-01-01 and 2200-12-31, whatever shape they come in;
// beyond that they are not dates, and the refusal says which day it was.
TEST(Fy, DatesOutsideTheBooksSpanAreNotDates) {
    struct Case {
        const char* name;
        const char* text;
        std::optional<Date> date;
        const char* refused_as;  // the day named by out_of_range, when it refuses
    };
    // Any text naming a day before 1900-01-01 or after 2200-12-31 is refused by parse_date.
    // out_of_range then names that day in ISO form. It gives nullopt both for in-range days and
    // for text that is not a date at all.
    const Case cases[] = {
        {"first day", "1900-01-01", d(1900, 1, 1), nullptr},
        {"last day", "31/12/2200", d(2200, 12, 31), nullptr},
        {"the day before the first", "1899-12-31", std::nullopt, "1899-12-31"},
        {"the day after the last", "01 Jan 2201", std::nullopt, "2201-01-01"},
        {"the year 9999", "9999-12-31", std::nullopt, "9999-12-31"},
        {"year one", "0001-01-01", std::nullopt, "0001-01-01"},
        {"an ISO moment far ahead", "9999-12-31T10:00:00Z", std::nullopt, "9999-12-31"},
        {"far ahead with trailing words", "14 November 2999 paid", std::nullopt, "2999-11-14"},
        {"two-digit years stay within", "14/03/69", d(1969, 3, 14), nullptr},
        {"not a date at all", "soon", std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fy::parse_date(c.text), c.date) << c.name;
        // The value is passed as json text, as it would arrive from outside, with "Date" as the
        // label that opens the message.
        const auto refusal = fy::out_of_range("Date", json(c.text));
        if (!c.refused_as) {
            EXPECT_EQ(refusal, std::nullopt) << c.name;
            continue;
        }
        EXPECT_EQ(refusal, "Date " + std::string(c.refused_as) +
                               " is outside the dates the books take (1 January 1900 to 31 December 2200). Check "
                               "the year; the books were not changed.")
            << c.name;
    }
    // Brisbane is ten hours ahead of UTC, with no daylight saving.
    TimeZone zone("Australia/Brisbane");
    EXPECT_EQ(fy::local_date("9999-12-31T22:30:00Z"), std::nullopt) << "a moment converted to the local day";
    // 14:00Z is midnight in Brisbane, so the local day is 2201-01-01 and out of range. 12:00Z is
    // 22:00 on 2200-12-31, still inside.
    EXPECT_EQ(fy::local_date("2200-12-31T14:00:00Z"), std::nullopt) << "the local day is already 2201";
    EXPECT_EQ(fy::local_date("2200-12-31T12:00:00Z"), d(2200, 12, 31));
}

TEST(Fy, ParseDateFromJson) {
    // null is not a date.
    EXPECT_EQ(fy::parse_date(json(nullptr)), std::nullopt);
    EXPECT_EQ(fy::parse_date(json("14/03/2025")), d(2025, 3, 14));
    // A json number is not read as a date, though the same digits as text are.
    EXPECT_EQ(fy::parse_date(json(20250314)), std::nullopt);
    EXPECT_EQ(fy::parse_date(std::string("2025-03-14")), d(2025, 3, 14));
}

TEST(Fy, LocalDate) {
    struct Case {
        const char* zone;
        const char* text;
        Date date;
    };
    // A moment with Z or an offset is converted to the local day: 22:30Z is 08:30 next morning in
    // Brisbane. A bare date, a time with no offset, or a non-ISO layout keeps the day as written.
    // In July New York is four hours behind UTC, so 02:00Z falls on 30 June. "+0530" without a
    // colon is read as an offset: 22:30 there is 17:00 UTC.
    const Case cases[] = {
        {"Australia/Brisbane", "2026-06-30T22:30:00Z", d(2026, 7, 1)},
        {"Australia/Brisbane", "2026-06-30T22:30:00+00:00", d(2026, 7, 1)},
        {"Australia/Brisbane", "2026-06-30T13:59:59Z", d(2026, 6, 30)},
        {"Australia/Brisbane", "2026-06-30", d(2026, 6, 30)},
        {"Australia/Brisbane", "2026-06-30T22:30:00", d(2026, 6, 30)},
        {"Australia/Brisbane", "2026-07-01T08:30:00+10:00", d(2026, 7, 1)},
        {"Australia/Brisbane", "30/06/2026 22:30", d(2026, 6, 30)},
        {"America/New_York", "2026-07-01T02:00:00Z", d(2026, 6, 30)},
        {"America/New_York", "2026-06-30", d(2026, 6, 30)},
        {"UTC", "2026-06-30T22:30:00-05:00", d(2026, 7, 1)},
        {"UTC", "2026-06-30T22:30:00+0530", d(2026, 6, 30)},
    };
    for (const auto& c : cases) {
        // A fresh TimeZone each iteration; its destructor restores the zone at the end of that
        // iteration.
        TimeZone zone(c.zone);
        EXPECT_EQ(fy::local_date(c.text), c.date) << c.zone << " " << c.text;
    }
    EXPECT_EQ(fy::local_date("soon"), std::nullopt);
}

TEST(Fy, Words) {
    TempBooks books;
    struct TaxCase {
        const char* name;
        json stored;
        const char* in_sentence;
        const char* heading;
    };
    // The stored name is trimmed. All-capital names are kept as they are. Others are lower-cased
    // for use in a sentence and get a leading capital for a heading (tax_name(true)). Blank or
    // null gives "sales tax".
    const TaxCase tax_cases[] = {
        {"capitals stay", "GST", "GST", "GST"},
        {"capitals with blanks", "  VAT ", "VAT", "VAT"},
        {"sentence case", "Sales tax", "sales tax", "Sales tax"},
        {"lower case", "consumption tax", "consumption tax", "Consumption tax"},
        {"blank", "   ", "sales tax", "Sales tax"},
        {"null", nullptr, "sales tax", "Sales tax"},
    };
    for (const auto& c : tax_cases) {
        db::set_setting("tax_name", c.stored);
        EXPECT_EQ(fy::tax_name(), c.in_sentence) << c.name;
        EXPECT_EQ(fy::tax_name(true), c.heading) << c.name;
    }

    struct DistanceCase {
        json stored;
        bool miles;
        const char* plural;
        const char* singular;
        const char* short_form;
    };
    // Only "mi" and "Miles" (matched without regard to case) select miles. "mile", like null,
    // gives kilometres.
    const DistanceCase distance_cases[] = {
        {"mi", true, "miles", "mile", "mi"},
        {"Miles", true, "miles", "mile", "mi"},
        {"km", false, "kilometres", "kilometre", "km"},
        {"mile", false, "kilometres", "kilometre", "km"},
        {nullptr, false, "kilometres", "kilometre", "km"},
    };
    for (const auto& c : distance_cases) {
        db::set_setting("distance_unit", c.stored);
        // The stored json value is printed to name the failing case.
        EXPECT_EQ(fy::miles(), c.miles) << c.stored;
        EXPECT_EQ(fy::distance_word(), c.plural) << c.stored;
        EXPECT_EQ(fy::distance_word(false), c.singular) << c.stored;
        EXPECT_EQ(fy::distance_short(), c.short_form) << c.stored;
    }
}

}  // namespace

namespace {

TEST(DefaultYear, ActiveYearIsAFloorNotAPin) {
    testing_support::TempBooks books;
    // The year current_fy gives without a date, read once so every comparison below uses the same
    // year.
    const std::string now = fy::current_fy();
    // A year passed in is returned unchanged.
    EXPECT_EQ(fy::default_year(std::string("2019-20")), "2019-20") << "a named year wins";
    EXPECT_EQ(fy::default_year(), now);
    db::set_setting("active_fy", fy::next_fy(now));
    // An active year later than the current one is used in its place.
    EXPECT_EQ(fy::default_year(), fy::next_fy(now)) << "a later active year is used";
    db::set_setting("active_fy", fy::prior_fy(now));
    // An active year already behind the current one is ignored in favour of the current year.
    EXPECT_EQ(fy::default_year(), now) << "once the calendar passes it, the current year";
}

}  // namespace
