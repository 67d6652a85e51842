// The importer's reading rules on inline text: where the headings are, which mapping is
// suggested, which way round the dates are written, reading one date, a row's money, and
// numbering repeated rows.
#include <gtest/gtest.h>

#include "formats/csv.h"
#include "services/importer/importer.h"
#include "services/importer/occurrences.h"

namespace {

importer::Rows rows_of(const char* csv) { return formats::read_csv(csv, ','); }

// Text that yields no rows gives an empty Row instead of indexing rows[0] of an empty vector, so a
// case can pass an empty headings or data string.
importer::Row row_of(const char* line) {
    auto rows = rows_of(line);
    return rows.empty() ? importer::Row{} : rows[0];
}

// The row naming the most kinds of field wins: in the third case row 0 names only a date while row
// 1 names date, description and amount, giving 1. A one-cell note mentioning every kind does not
// count. With nothing recognised, the first row of two cells is taken; with no such row, the
// answer is 0. A tie keeps the earlier row.
TEST(ImporterHeadings, FindsTheHeadingRowUnderTitlesAndNotes) {
    struct Case {
        const char* name;
        const char* csv;
        size_t heading;
    };
    // Heading indexes count from 0 and include blank lines: in the second case the empty line
    // between the title and the headings is row 1, so the headings are row 2.
    const Case cases[] = {
        {"headings first", "Date,Description,Amount\n13/01/2025,Tea,-4.50\n", 0},
        {"a title and a blank line", "Account statement\n\nDate,Description,Amount\n13/01/2025,Tea,-4.50\n", 2},
        {"a row naming one kind loses to a row naming three",
         "Statement date,01/07/2025\nDate,Narrative,Amount\n13/01/2025,Tea,-4.50\n", 1},
        {"a long note naming every kind does not count",
         "Every transaction by date with its amount and description follows\nDate,Details,Amount\n"
         "13/01/2025,Tea,-4.50\n",
         1},
        {"headings after many lines of notes",
         "Bank\nBranch\nAccount\nHolder\nFrom\nTo\nOpening\nClosing\nPrinted\nPage\n"
         "Posting date,Payee,Debit,Credit\n13/01/2025,Tea,4.50,\n",
         10},
        {"nothing recognisable: the first row with two cells", "Exported\nalpha,beta\n1,2\n", 1},
        {"no row with two cells", "one\ntwo\n", 0},
        {"a tie keeps the earlier row", "Date,Amount\nDate,Amount\n", 0},
    };
    // All cases share one test, so each failure is labelled with its case's name.
    for (const auto& c : cases) EXPECT_EQ(importer::find_heading_row(rows_of(c.csv)), c.heading) << c.name;
}

// Headings come back trimmed and unrecognised ones are left out. A heading already given to one
// field is not offered to a later one: in the third case "Amount date" goes to date, so amount
// takes "Amount". In the second case "Posted" is passed over for "Transaction Date".
TEST(ImporterHeadings, SuggestsTheFirstUntakenHeadingForEachField) {
    struct Case {
        const char* name;
        const char* headings;
        json expected;
    };
    const Case cases[] = {
        {"a plain bank file",
         " Date , Description,Amount,Reference",
         {{"date", "Date"}, {"description", "Description"}, {"amount", "Amount"}, {"reference", "Reference"}}},
        {"aliases inside headings",
         "Posted,Transaction Date,Payee Name,Net,Fee,Shipping,Order ID,Type",
         {{"date", "Transaction Date"},
          {"description", "Payee Name"},
          {"amount", "Net"},
          {"fee", "Fee"},
          {"postage", "Shipping"},
          {"reference", "Order ID"},
          {"notes", "Type"}}},
        {"a heading taken by an earlier field is not offered again",
         "Amount date,Amount,Money in,Money out",
         {{"date", "Amount date"}, {"amount", "Amount"}, {"debit", "Money out"}, {"credit", "Money in"}}},
        {"nothing recognisable", "alpha,beta", json::object()},
    };
    for (const auto& c : cases) EXPECT_EQ(importer::suggest_mapping(row_of(c.headings)), c.expected) << c.name;
}

TEST(ImporterHeadings, LayoutKeyIgnoresOrderCaseAndBlankHeadings) {
    // The key trims and lowercases each heading, drops blank ones, sorts the rest and joins them
    // with '|'. So these two lists, which differ in order, case, padding and a blank cell, give
    // the same key.
    EXPECT_EQ(importer::layout_key({" Date", "Amount", "", "description "}), "amount|date|description");
    EXPECT_EQ(importer::layout_key({"DESCRIPTION", "amount", "date"}), "amount|date|description");
}

// A value counts as evidence when exactly one of its first two numbers is above 12: 13/01 says day
// first, while 12/31 and 1/15 say month first. When evidence points both ways, or there is none,
// the order equals the fallback and certain is false. ISO values, a one-digit year or an empty
// column set irrelevant and also leave the order at the fallback.
TEST(ImporterDates, InfersTheOrderFromTheColumn) {
    struct Case {
        const char* name;
        std::vector<std::string> values;
        const char* fallback;
        const char* order;
        bool certain, irrelevant, conflicting;
        int evidence;
    };
    const Case cases[] = {
        {"day first", {"13/01/2025", "01/02/2025"}, "MDY", "DMY", true, false, false, 1},
        {"month first with times", {"12/31/2024 10:22 PM", "1/15/2025,09:00", "02/03/2025"}, "DMY", "MDY", true,
         false, false, 2},
        {"dots, hyphens and two-digit years", {"31.12.24", "15-01-2025T10:00"}, "MDY", "DMY", true, false, false, 2},
        {"both kinds disagree", {"01/13/2025", "13/01/2025"}, "DMY", "DMY", false, false, true, 2},
        {"every date ambiguous", {"01/02/2025", "03/04/25"}, "MDY", "MDY", false, false, false, 0},
        {"both numbers above 12 is no evidence", {"13/13/2025"}, "DMY", "DMY", false, false, false, 0},
        {"ISO dates are irrelevant", {"2025-01-13", "2025-02-01T10:00:00"}, "MDY", "MDY", true, true, false, 0},
        {"a one-digit year is not a numeric date", {"1/2/5"}, "DMY", "DMY", true, true, false, 0},
        {"an empty column", {}, "DMY", "DMY", true, true, false, 0},
    };
    for (const auto& c : cases) {
        // The result is an object with order, certain, irrelevant, conflicting and evidence keys,
        // each checked on its own.
        const json got = importer::infer_date_order(c.values, c.fallback);
        EXPECT_EQ(got["order"], c.order) << c.name;
        EXPECT_EQ(got["certain"], c.certain) << c.name;
        EXPECT_EQ(got["irrelevant"], c.irrelevant) << c.name;
        EXPECT_EQ(got["conflicting"], c.conflicting) << c.name;
        EXPECT_EQ(got["evidence"], c.evidence) << c.name;
    }
}

// The order decides which of the first two numbers is the day. Two-digit years up to 68 land in
// the 2000s and those from 69 in the 1900s, and a time after the date is ignored. A value that
// does not read in the given order, such as 13/01/2025 as month first, or a call with an empty
// order, goes to the general reader, which read 01/02/2025 as 1 February. 31/12/1899, 01/01/2201
// and 9999-12-31 are refused, while 31/12/2200 is read.
TEST(ImporterDates, ReadsOneDateInTheChosenOrder) {
    struct Case {
        const char* name;
        const char* value;
        const char* order;
        const char* iso;  // nullptr: no date
    };
    const Case cases[] = {
        {"day first", "01/02/2025", "DMY", "2025-02-01"},
        {"month first", "01/02/2025", "MDY", "2025-01-02"},
        {"two-digit year up to 68", " 01.02.68 ", "DMY", "2068-02-01"},
        {"two-digit year from 69", "01-02-69", "DMY", "1969-02-01"},
        {"a time after the date", "12/31/2024 11:59 pm", "MDY", "2024-12-31"},
        {"not a month first date: the general reader", "13/01/2025", "MDY", "2025-01-13"},
        {"no order: the general reader", "01/02/2025", "", "2025-02-01"},
        {"another form", "3 Mar 2025", "MDY", "2025-03-03"},
        {"ISO", "2025-03-04", "MDY", "2025-03-04"},
        {"no such day either way", "02/30/2025", "MDY", nullptr},
        {"a year before the books' dates", "31/12/1899", "DMY", nullptr},
        {"a year after them", "01/01/2201", "MDY", nullptr},
        {"the last day they take", "31/12/2200", "DMY", "2200-12-31"},
        {"a far year by the general reader", "9999-12-31", "", nullptr},
        {"not a date", "pending", "DMY", nullptr},
        {"empty", "", "DMY", nullptr},
    };
    for (const auto& c : cases) {
        const auto date = importer::read_date(c.value, c.order);
        if (!c.iso) {
            EXPECT_FALSE(date) << c.name;
            continue;
        }
        // ASSERT ends the test here rather than going on to dereference an empty result.
        ASSERT_TRUE(date) << c.name;
        EXPECT_EQ(date->iso(), c.iso) << c.name;
    }
}

// Amounts are in cents. A debit cell counts as money out whatever its written sign, so -12.50 and
// 12.50 both give -1250, while a credit of 40 gives 4000. A mapped amount column is used instead
// of debit and credit. Fee and postage keep their own signs, and invert negates only the amount,
// so 12.50 with a fee of 0.30 gives -1250 and 30.
TEST(ImporterMoney, ReadsEachAmountShape) {
    struct Case {
        const char* name;
        const char* mapping;
        const char* headings;
        const char* row;
        bool invert;
        int64_t amount, fee, postage;
    };
    const Case cases[] = {
        {"one signed column", R"({"date":"Date","amount":"Amount"})", "Date,Amount", "x,-12.50", false, -1250, 0, 0},
        {"a negative debit", R"({"date":"Date","debit":"Debit","credit":"Credit"})", "Date,Debit,Credit", "x,-12.50,",
         false, -1250, 0, 0},
        {"a positive debit", R"({"date":"Date","debit":"Debit","credit":"Credit"})", "Date,Debit,Credit", "x,12.50,",
         false, -1250, 0, 0},
        {"a credit", R"({"date":"Date","debit":"Debit","credit":"Credit"})", "Date,Debit,Credit", "x,,40", false, 4000,
         0, 0},
        {"an amount column wins over debit and credit", R"({"date":"Date","amount":"Amount","debit":"Debit"})",
         "Date,Amount,Debit", "x,5,99", false, 500, 0, 0},
        {"fee and postage are read apart", R"({"date":"D","amount":"A","fee":"F","postage":"P"})", "D,A,F,P",
         "x,25.00,-0.80,5.00", false, 2500, -80, 500},
        {"invert turns the amount only", R"({"date":"D","amount":"A","fee":"F"})", "D,A,F", "x,12.50,0.30", true,
         -1250, 30, 0},
        {"a mapped column missing from the file reads as zero", R"({"date":"D","amount":"Total","credit":"C"})",
         "D,C", "x,7", false, 0, 0, 0},
        {"a repeated heading keeps the rightmost column", R"({"date":"D","amount":"Amount"})", "D,Amount,Amount",
         "x,1.00,2.00", false, 200, 0, 0},
        {"a short row reads missing cells as empty", R"({"date":"D","amount":"A","fee":"F"})", "D,A,F", "x,3", false,
         300, 0, 0},
    };
    for (const auto& c : cases) {
        // bind_columns ties each mapped heading to a position in the heading row, and read_amounts
        // then reads the data row by those positions.
        const auto columns = importer::bind_columns(json::parse(c.mapping), row_of(c.headings));
        const auto got = importer::read_amounts(columns, row_of(c.row), c.invert);
        EXPECT_EQ(got.amount, c.amount) << c.name;
        EXPECT_EQ(got.fee, c.fee) << c.name;
        EXPECT_EQ(got.postage, c.postage) << c.name;
    }
}

// Unreadable text and JSON that is not an object get the same sentence. A date column must be
// named and not blank, and some money column must be mapped. The last line shows that a credit
// column alone is enough, with no debit or amount.
TEST(ImporterMapping, RefusesMappingsItCannotUse) {
    struct Case {
        const char* name;
        const char* text;
        const char* sentence;
    };
    const Case cases[] = {
        {"not JSON", "{date: Date",
         "That column mapping could not be read. Set the columns again on the import screen."},
        {"not an object", "[\"Date\"]",
         "That column mapping could not be read. Set the columns again on the import screen."},
        {"no date", R"({"amount":"Amount"})", "A date column must be mapped."},
        {"a blank date", R"({"date":"  ","amount":"Amount"})", "A date column must be mapped."},
        {"no money", R"({"date":"Date","fee":"Fee"})", "Map either an amount column, or debit and credit columns."},
    };
    for (const auto& c : cases) {
        try {
            // Both calls sit inside the try, so a refusal from either reading or checking counts;
            // reaching the next line means the mapping was accepted.
            importer::check_mapping(importer::read_mapping(c.text));
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.sentence) << c.name;
        }
    }
    EXPECT_NO_THROW(importer::check_mapping(importer::read_mapping(R"({"date":"Date","credit":"In"})")));
}

// Identical rows are numbered 0, 1, 2... by their identity, however many other rows come
// between and however often the table grows on the way.
TEST(ImporterRepeats, NumbersEachIdentitysRepeats) {
    // The same run is made after a hint of 0 and after a hint of 20,000, so the numbers must not
    // depend on the hint.
    for (size_t expected : {size_t{0}, size_t{20'000}}) {
        importer::detail::Occurrences seen;
        seen.expect(expected);
        const int distinct = 20'000;
        // On pass p each identity has already been seen p times, so next must return p. The third
        // pass asks only every seventh identity, so i = 7 returns 2 there while i = 8 is not asked
        // again.
        for (int pass = 0; pass < 3; ++pass)
            for (int i = 0; i < distinct; ++i) {
                if (pass == 2 && i % 7 != 0) continue;
                // ASSERT ends the test at the first wrong number instead of reporting one failure
                // per identity.
                ASSERT_EQ(seen.next("2025-01-13|" + std::to_string(i) + "|tea"), pass) << i << " expecting " << expected;
            }
        // An identity seen for the first time starts at 0, even after tens of thousands of calls
        // for other identities.
        EXPECT_EQ(seen.next("a row never seen"), 0);
        EXPECT_EQ(seen.next(""), 0) << "an empty identity is one like any other";
        EXPECT_EQ(seen.next(""), 1);
    }
}

}  // namespace
