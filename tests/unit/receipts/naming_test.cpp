// Archive names: the safe-text rule, the year and month folders, the whole file name in
// the books' currency and year start, and the counter added when a name is taken.
#include <gtest/gtest.h>

#include <fstream>

#include "db/db.h"
#include "fy.h"
#include "services/receipts/receipts.h"
#include "support/temp_books.h"

namespace {

using testing_support::TempBooks;

TEST(SafeText, KeepsLettersDigitsAndFourMarks) {
    struct Case {
        const char* name;
        const char* input;
        size_t limit;
        const char* want;
    } cases[] = {
        {"punctuation goes", "Ink/Toner: 2x", 40, "InkToner 2x"},
        {"cut to the limit", "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwx", 40,
         "abcdefghijklmnopqrstuvwxyzabcdefghijklmn"},
        {"kept marks", "Tom & Jo - big_box", 40, "Tom & Jo - big_box"},
        {"spaces trimmed both ends", "  .Printer Ink!  ", 40, "Printer Ink"},
        {"trimmed again after the cut", "Printer   Ink", 9, "Printer"},
        {"letters of other scripts", "Café Ünïcödé 東京", 40, "Café Ünïcödé 東京"},
        {"cut counts characters, not bytes", "ééééé", 3, "ééé"},
        {"symbols and path marks go", "../..\\$€£%#@!?", 40, ""},
        {"broken UTF-8 dropped", "ab\xff\xfe" "cd", 40, "abcd"},
        {"truncated sequence dropped", "ab\xe6\x9d", 40, "ab"},
        {"nothing left", "", 12, ""},
    };
    // The rows expect letters of any script, digits, spaces and '&', '-', '_' to be kept, invalid
    // or cut-off UTF-8 to be dropped, and the cut to count characters. Spaces are trimmed at both
    // ends, again after the cut: "Printer   Ink" at 9 is "Printer" plus two spaces, which trims to
    // "Printer".
    for (const auto& c : cases) EXPECT_EQ(receipts::safe_text(c.input, c.limit), c.want) << c.name;
}

TEST(ArchiveName, PiecesInTheBooksCurrencyAndYear) {
    TempBooks books;
    struct Case {
        const char* name;
        const char* currency;
        int start_month;
        fy::Date date;
        const char* reference;
        std::optional<int64_t> cents;
        const char* description;
        const char* ext;
        const char* year_folder;
        const char* file;
    } cases[] = {
        {"the worked example", "AUD", 7, {2026, 8, 25}, "A1 B2C", 5499, "Printer Ink", ".JPG", "FY2026-2027",
         "250826_A1B2C_$54.99_Printer Ink.jpg"},
        {"no reference", "AUD", 7, {2026, 8, 25}, "", 5499, "Printer Ink", ".pdf", "FY2026-2027",
         "250826_NOREF_$54.99_Printer Ink.pdf"},
        {"reference of nothing safe", "AUD", 7, {2026, 8, 25}, "#/", 5499, "x", ".pdf", "FY2026-2027",
         "250826_NOREF_$54.99_x.pdf"},
        {"reference cut to 12 then spaces removed", "AUD", 7, {2026, 8, 25}, "INV 2026 0001 77", 100, "x", ".pdf",
         "FY2026-2027", "250826_INV2026000_$1.00_x.pdf"},
        {"reference keeps underscores", "AUD", 7, {2026, 8, 25}, "PO_12", 100, "x", ".pdf", "FY2026-2027",
         "250826_PO_12_$1.00_x.pdf"},
        {"zero amount", "GBP", 7, {2026, 8, 25}, "R1", 0, "x", ".png", "FY2026-2027", "250826_R1_$0.00_x.png"},
        {"absent amount", "CHF", 7, {2026, 8, 25}, "R1", std::nullopt, "x", ".png", "FY2026-2027",
         "250826_R1_$0.00_x.png"},
        {"negative amount shown positive", "AUD", 7, {2026, 8, 25}, "R1", -123456, "x", ".png", "FY2026-2027",
         "250826_R1_$1,234.56_x.png"},
        {"pound symbol", "GBP", 7, {2026, 8, 25}, "R1", 5499, "x", ".png", "FY2026-2027", "250826_R1_£54.99_x.png"},
        {"word symbol with a space", "CHF", 7, {2026, 8, 25}, "R1", 5499, "x", ".png", "FY2026-2027",
         "250826_R1_CHF 54.99_x.png"},
        {"January year", "AUD", 1, {2026, 1, 5}, "R1", 5499, "x", ".png", "FY2026", "050126_R1_$54.99_x.png"},
        {"before a July start", "AUD", 7, {2026, 6, 30}, "R1", 5499, "x", ".png", "FY2025-2026",
         "300626_R1_$54.99_x.png"},
        {"empty description", "AUD", 7, {2026, 8, 25}, "R1", 5499, "", ".heic", "FY2026-2027",
         "250826_R1_$54.99_.heic"},
        {"description cleaned", "AUD", 7, {2026, 8, 25}, "R1", 5499, "Ink/Toner: 2x", ".gif", "FY2026-2027",
         "250826_R1_$54.99_InkToner 2x.gif"},
    };
    for (const auto& c : cases) {
        // Both settings change from row to row; forget_start_month is called after each change so
        // the row's fy_start_month is the one used.
        db::set_setting("currency", c.currency);
        db::set_setting("fy_start_month", c.start_month);
        fy::forget_start_month();
        EXPECT_EQ(receipts::year_folder(c.date), c.year_folder) << c.name;
        EXPECT_EQ(receipts::archive_name(c.date, c.reference, c.cents, c.description, c.ext), c.file) << c.name;
    }
    // Called again so a start month set by the last row is not carried into later tests.
    fy::forget_start_month();
}

TEST(ArchiveName, MonthFolders) {
    // The folder is the two-digit month number, a space and the month's English name.
    EXPECT_EQ(receipts::month_folder({2026, 8, 25}), "08 August");
    EXPECT_EQ(receipts::month_folder({2026, 1, 1}), "01 January");
    EXPECT_EQ(receipts::month_folder({2026, 12, 31}), "12 December");
}

TEST(ArchiveName, ClashGetsTheNextFreeCounter) {
    TempBooks books;
    const auto folder = books.root / "month";
    std::filesystem::create_directories(folder);
    const std::string name = "250826_A1B2C_$54.99_Printer Ink.jpg";
    // While no file holds the name, it comes back unchanged.
    EXPECT_EQ(receipts::free_name(folder, name), name);
    // The temporary stream creates the file on disk, so the next call meets a real clash.
    std::ofstream(folder / name) << "a";
    // On a clash " (n)" goes before the extension, with n the lowest number whose name is still
    // free.
    EXPECT_EQ(receipts::free_name(folder, name), "250826_A1B2C_$54.99_Printer Ink (1).jpg");
    std::ofstream(folder / "250826_A1B2C_$54.99_Printer Ink (1).jpg") << "b";
    EXPECT_EQ(receipts::free_name(folder, name), "250826_A1B2C_$54.99_Printer Ink (2).jpg");
    // An empty description keeps its trailing underscore before the counter.
    std::ofstream(folder / "250826_NOREF_$0.00_.pdf") << "c";
    EXPECT_EQ(receipts::free_name(folder, "250826_NOREF_$0.00_.pdf"), "250826_NOREF_$0.00_ (1).pdf");
}

}  // namespace
