// Reading receipt file names back: the program's own naming (including the names the
// filing writes for January years, references with underscores, other currencies and an
// empty description), the other shapes, amounts and dates found anywhere, year folders.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "services/receipts/archive.h"

namespace {

using archive::parse_name;

// Renders an optional date as ISO text, or "none" when absent, so the case tables can hold
// expected dates as plain strings.
std::string iso(const std::optional<fy::Date>& d) { return d ? d->iso() : "none"; }

TEST(ArchiveNames, ReadsEachShapeOfName) {
    struct Case {
        const char* name;
        const char* stem;
        const char* kind;
        const char* date;  // "none" when absent
        std::optional<int64_t> cents;
        std::optional<std::string> ref;
        const char* desc;
    };
    // In the program's own shape a six-digit day-month-year date comes first, so "250826" is 25
    // August 2026. The reference is whatever lies between the date and the amount, so it may hold
    // underscores, while the description is everything after the amount's underscore. NOREF in any
    // letter case, an empty reference and a zero amount all come back as absent. A date that is
    // not a real day, such as "320826", drops the name to another shape, and the whole stem
    // becomes the description.
    const Case cases[] = {
        {"the program's own name", "250826_A1B2C_$54.99_Printer Ink", "convention", "2026-08-25", 5499, "A1B2C",
         "Printer Ink"},
        {"NOREF and thousands", "250826_NOREF_$1,234.56_Shelving", "convention", "2026-08-25", 123456, std::nullopt,
         "Shelving"},
        {"NOREF in any case", "250826_noref_$5.00_Tape", "convention", "2026-08-25", 500, std::nullopt, "Tape"},
        {"empty reference, no symbol", "010725__12.00_Stamps", "convention", "2025-07-01", 1200, std::nullopt,
         "Stamps"},
        {"description holding underscores", "250826_R1_$5.00_Ink_Black", "convention", "2026-08-25", 500, "R1",
         "Ink_Black"},
        {"reference holding underscores", "250826_INV_22_$54.99_Printer Ink", "convention", "2026-08-25", 5499,
         "INV_22", "Printer Ink"},
        {"pound sign", "250826_A1B2C_£54.99_Printer Ink", "convention", "2026-08-25", 5499, "A1B2C", "Printer Ink"},
        {"word symbol with a space", "250826_A1B2C_CHF 54.99_Printer Ink", "convention", "2026-08-25", 5499, "A1B2C",
         "Printer Ink"},
        {"two-letter symbol", "250826_A1B2C_zł 1,000.00_Desk", "convention", "2026-08-25", 100000, "A1B2C", "Desk"},
        {"empty description", "250826_A1B2C_$54.99_", "convention", "2026-08-25", 5499, "A1B2C", ""},
        {"unknown total written as zero", "250826_NOREF_$0.00_Parcel", "convention", "2026-08-25", std::nullopt,
         std::nullopt, "Parcel"},
        {"not a real day falls through", "320826_A_$5.00_x", "amount_only", "none", 500, std::nullopt,
         "320826_A_$5.00_x"},
        {"name, ISO date, amount", "Stationer_2025-08-14_54.99", "name_date_amount", "2025-08-14", 5499, std::nullopt,
         "Stationer"},
        {"ISO date then words", "2025-08-14 Post office", "isodate_desc", "2025-08-14", std::nullopt, std::nullopt,
         "Post office"},
        {"ISO date, words and an amount", "2025-08-14_Post office $12.40", "isodate_desc", "2025-08-14", 1240,
         std::nullopt, "Post office $12.40"},
        {"date and amount anywhere", "Invoice 20250814 total 54.99", "loose", "2025-08-14", 5499, std::nullopt,
         "Invoice 20250814 total 54.99"},
        {"six digits alone", "Bunnings 140825 $9.95", "loose", "2025-08-14", 995, std::nullopt,
         "Bunnings 140825 $9.95"},
        {"amount only", "Officeworks $ 19.00", "amount_only", "none", 1900, std::nullopt, "Officeworks $ 19.00"},
        {"zero amount counts as none", "Scan 2025.08.14 0.00", "date_only", "2025-08-14", std::nullopt, std::nullopt,
         "Scan 2025.08.14 0.00"},
        {"words and times", "Scanned 30 Oct 2025 at 1 03 04 pm", "unparseable", "none", std::nullopt, std::nullopt,
         "Scanned 30 Oct 2025 at 1 03 04 pm"},
        {"order number", "#3193", "unparseable", "none", std::nullopt, std::nullopt, "#3193"},
    };
    for (const Case& c : cases) {
        // Every field is checked for each row, so a wrong kind shows up together with the fields
        // that followed from it.
        const archive::NameParts p = parse_name(c.stem);
        EXPECT_EQ(p.kind, c.kind) << c.name;
        EXPECT_EQ(iso(p.date), c.date) << c.name;
        EXPECT_EQ(p.amount_cents, c.cents) << c.name;
        EXPECT_EQ(p.reference, c.ref) << c.name;
        EXPECT_EQ(p.description, c.desc) << c.name;
    }
}

TEST(ArchiveNames, FindsAmountsOnlyWhereTheyStandAlone) {
    struct Case {
        const char* name;
        const char* text;
        std::optional<int64_t> cents;
    };
    // The rows expect an amount to have exactly two decimals, no digit straight after them and at
    // most nine whole digits, commas allowed; it must not sit inside a dotted run such as a
    // version. Letters may follow ("12.50kg1" gives 1250), and the first match wins, so "12.00
    // then 13.00" gives 1200.
    const Case cases[] = {
        {"dollar sign", "paid $54.99 cash", 5499},
        {"dollar sign and space", "paid $ 1,234.56", 123456},
        {"bare at the start", "54.99 ink", 5499},
        {"first of two", "12.00 then 13.00", 1200},
        {"three decimals", "12.345", std::nullopt},
        {"part of a version", "v1.22.33", std::nullopt},
        {"ten digits", "1234567890.12", std::nullopt},
        {"nine digits", "123456789.12", 12345678912},
        {"one decimal", "12.5", std::nullopt},
        {"digit after", "12.50kg1", 1250},
        {"followed by a digit", "12.501", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(archive::find_amount(c.text), c.cents) << c.name;
}

TEST(ArchiveNames, FindsRealDatesOnly) {
    struct Case {
        const char* name;
        const char* text;
        const char* date;
    };
    // The rows expect year-month-day dates with '-', '.', '_' or nothing between the parts. A
    // candidate that is not a real day is skipped and the search goes on: "20251399" fails, then
    // "140825" is read as 14 August 2025. A six-digit date must stand apart from other digits,
    // must be a real day ("310225" would be 31 February) and is refused for a year before 2016.
    const Case cases[] = {
        {"ISO with hyphens", "x 2025-08-14 y", "2025-08-14"},
        {"ISO with dots", "2025.08.14", "2025-08-14"},
        {"ISO with underscores", "scan_2025_08_14", "2025-08-14"},
        {"ISO run together", "IMG20250814", "2025-08-14"},
        {"ISO not a real day, then six digits", "20251399 140825", "2025-08-14"},
        {"six digits before 2016", "010115 receipt", "none"},
        {"six digits inside a longer number", "1408251", "none"},
        {"six digits, not a real day", "310225", "none"},
    };
    for (const Case& c : cases) EXPECT_EQ(iso(archive::find_date(c.text)), c.date) << c.name;
}

TEST(ArchiveNames, YearFoldersGiveTheYear) {
    struct Case {
        const char* name;
        const char* folder;
        std::optional<std::string> year;
    };
    // The first FY folder in the path gives the year: "FY2025-2026" and "FY25-26" both give
    // "2025-26", and a single "FY2026" gives "2026"; a path with no FY folder gives nothing. The
    // first argument is left empty in every row.
    const Case cases[] = {
        {"two full years", "FY2025-2026/08 August", "2025-26"},
        {"two short years", "old/FY25-26", "2025-26"},
        {"a January year", "FY2026/01 January", "2026"},
        {"first year folder wins", "FY2024-2025/FY2026", "2024-25"},
        {"no year folder", "Scans/2025", std::nullopt},
        {"the root", ".", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(archive::guess_year(std::nullopt, c.folder), c.year) << c.name;
}

}  // namespace
