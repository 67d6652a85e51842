// Delimited text: UTF-8 clean-up, the delimiter sniffer, the CSV scanner and "--" cells.
#include "formats/csv.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using formats::Rows;

// Each case compares the whole result of read_csv exactly, including empty rows and empty cells.
TEST(Csv, ReadsQuotingLineEndsAndRaggedRows) {
    struct Case {
        const char* name;
        std::string text;
        char delimiter;
        Rows rows;
    };
    // A lone CR ends a row like LF. A quote inside a bare field is plain text. Text after a
    // closing quote is appended to the cell. An unclosed quote takes in the rest of the input,
    // line breaks and delimiters included. A blank line gives a row with no cells, not one empty
    // cell.
    const Case cases[] = {
        {"plain rows", "a,b\n1,2\n", ',', {{"a", "b"}, {"1", "2"}}},
        {"no final line break", "a,b\n1,2", ',', {{"a", "b"}, {"1", "2"}}},
        {"CRLF and lone CR", "a,b\r\n1,2\r3,4\r\n", ',', {{"a", "b"}, {"1", "2"}, {"3", "4"}}},
        {"delimiter inside quotes", "\"Smith, J\",5\n", ',', {{"Smith, J", "5"}}},
        {"doubled quotes", "\"say \"\"hi\"\"\",x\n", ',', {{"say \"hi\"", "x"}}},
        {"line breaks inside quotes", "\"two\nlines\",\"and\r\nthree\"\nnext\n", ',',
         {{"two\nlines", "and\r\nthree"}, {"next"}}},
        {"empty quoted field", "\"\",a\n", ',', {{"", "a"}}},
        {"quote inside a bare field is text", "12\" pipe,3\n", ',', {{"12\" pipe", "3"}}},
        {"text after the closing quote stays", "\"ab\"c,d\n", ',', {{"abc", "d"}}},
        {"unclosed quote runs to the end", "a,\"open\nb,c", ',', {{"a", "open\nb,c"}}},
        {"ragged rows kept as they are", "a,b,c\n1\n1,2,3,4\n", ',', {{"a", "b", "c"}, {"1"}, {"1", "2", "3", "4"}}},
        {"blank line is a row with no cells", "a\n\nb\n", ',', {{"a"}, {}, {"b"}}},
        {"trailing delimiter gives an empty cell", "a,\na,", ',', {{"a", ""}, {"a", ""}}},
        {"blanks kept", " a , b \n", ',', {{" a ", " b "}}},
        {"semicolon", "a;\"b;c\";1,5\n", ';', {{"a", "b;c", "1,5"}}},
        {"tab", "a\tb,c\n", '\t', {{"a", "b,c"}}},
        {"bar", "a|b|\n", '|', {{"a", "b", ""}}},
        {"dashes are left for the caller", "--,x\n", ',', {{"--", "x"}}},
        {"empty text", "", ',', {}},
    };
    for (const auto& c : cases) EXPECT_EQ(formats::read_csv(c.text, c.delimiter), c.rows) << c.name;
}

TEST(Csv, ReadsAMillionRows) {
    std::string text = "date,amount\n";
    // A header plus a million data rows gives 1,000,001 rows, and the last value is 999999.
    for (int i = 0; i < 1'000'000; ++i) text += "2025-01-02," + std::to_string(i) + "\n";
    Rows rows = formats::read_csv(text, ',');
    ASSERT_EQ(rows.size(), 1'000'001u);
    EXPECT_EQ(rows.back(), (std::vector<std::string>{"2025-01-02", "999999"}));
}

// A row keeps at most its first columns: padding beyond them is let go, anything written
// there refuses the file, and a hostile line of a million empty cells costs no more than that.
TEST(Csv, KeepsRowsWithinTheColumnLimit) {
    struct Case {
        const char* name;
        std::string text;
        // An empty rows field means the reader must throw TooWide instead of returning rows.
        Rows rows;  // empty: refused as too wide
    };
    // With a limit of 3, anything past the third cell that is empty, blank, an empty quoted cell
    // or "--" is dropped. A filled or quoted "x" past the limit refuses the whole file.
    const Case cases[] = {
        {"padding beyond the last column", "a,b,c,,, ,\"\",--\nd,e\n", {{"a", "b", "c"}, {"d", "e"}}},
        {"a trailing delimiter past the limit", "a,b,c,\n", {{"a", "b", "c"}}},
        {"a filled cell past the limit", "a,b,c,,x\n", {}},
        {"a quoted cell past the limit", "a,b,c,\"x\"\n", {}},
        {"the limit itself", "a,b,c\n", {{"a", "b", "c"}}},
    };
    for (const auto& c : cases) {
        // next fills row and returns false at the end. A row refused part-way throws TooWide,
        // whose text must be kTooManyColumns.
        formats::CsvReader reader(c.text, ',', 3);
        Rows rows;
        std::vector<std::string> row;
        try {
            while (reader.next(row)) rows.push_back(row);
            EXPECT_EQ(rows, c.rows) << c.name;
        } catch (const formats::TooWide& e) {
            EXPECT_TRUE(c.rows.empty()) << c.name << ": refused";
            EXPECT_STREQ(e.what(), formats::kTooManyColumns) << c.name;
        }
    }

    // A million commas of padding on each line are dropped by read_csv's own limit: the header is
    // cut to MAX_COLUMNS cells and the data row keeps its "5".
    const std::string wide = "Date,Amount" + std::string(1'000'000, ',') + "\n01/02/2025,5" +
                             std::string(1'000'000, ',') + "\n";
    const Rows rows = formats::read_csv(wide, ',');
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].size(), formats::MAX_COLUMNS);
    EXPECT_EQ(rows[1][1], "5");
}

TEST(Csv, DecodesUtf8ReplacingBadBytes) {
    // Each invalid byte becomes one of these replacement sequences, so the expected counts below
    // follow the number of bad bytes.
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string bytes, text;
    };
    const Case cases[] = {
        {"byte-order mark dropped", "\xEF\xBB\xBF" "a,b", "a,b"},
        {"only a leading mark is dropped", "a\xEF\xBB\xBF", "a\xEF\xBB\xBF"},
        {"valid multi-byte text kept", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\xA7\xB1", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\xA7\xB1"},
        {"Latin-1 byte in UTF-8 text", "caf\xC3\xA9,\xA3" "5", "caf\xC3\xA9," + fffd + "5"},
        {"lone continuation byte", "a\x80" "b", "a" + fffd + "b"},
        {"sequence cut short by text", "\xE2\x82" "A", fffd + "A"},
        {"sequence cut short by the end", "ok\xF0\x9F\xA7", "ok" + fffd},
        {"overlong form", "\xC0\xAF", fffd + fffd},
        {"surrogate half", "\xED\xA0\x80", fffd + fffd + fffd},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"NUL kept", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formats::to_utf8(c.bytes), c.text) << c.name;
        // is_utf8 must be true exactly when decoding needed no replacement, so a stripped leading
        // mark and an embedded NUL both count as valid.
        EXPECT_EQ(formats::is_utf8(c.bytes), c.text.find(fffd) == std::string::npos) << c.name;
    }
}

TEST(Csv, SniffsTheDelimiter) {
    std::string long_single_column;
    while (long_single_column.size() < 9000) long_single_column += "just one column here\n";
    struct Case {
        const char* name;
        std::string text;
        char delimiter;
    };
    // The semicolon wins despite decimal commas in the cells. Commas inside quotes are ignored. A
    // title line before the table does not mislead the sniffer. Input with nothing to judge by, or
    // no input at all, falls back to comma.
    const Case cases[] = {
        {"comma", "Date,Description,Amount\n01/02/2025,Coffee,-3.50\n", ','},
        {"semicolon with decimal commas", "Datum;Text;Betrag\n01.02.2025;Kaffee;-3,50\n02.02.2025;Brot;-2,10\n", ';'},
        {"tab", "Date\tDescription\tAmount\n01/02/2025\tCoffee, large\t-3.50\n", '\t'},
        {"bar", "Date|Description|Amount\n01/02/2025|Coffee|-3.50\n", '|'},
        {"commas inside quotes do not count", "a;\"x, y, z\";b\nc;\"p, q\";d\n", ';'},
        {"a title line before the table", "Statement for account 1234\nDate;Text;Amount\n1.2.;A;3\n2.2.;B;4\n", ';'},
        {"nothing to go on: comma", "one\ntwo\n", ','},
        {"empty: comma", "", ','},
        {"only the first 8,000 characters count", long_single_column + "a|b|c\nd|e|f\n", ','},
    };
    for (const auto& c : cases) EXPECT_EQ(formats::sniff_delimiter(c.text), c.delimiter) << c.name;
}

TEST(Csv, DashCellsReadAsBlank) {
    struct Case {
        const char* cell;
        bool blank;
    };
    // Only exactly two dashes count, with surrounding spaces or tabs allowed. One or three dashes,
    // a negative amount, an empty cell or dashes split by a blank do not.
    const Case cases[] = {{"--", true}, {" -- ", true}, {"\t--", true}, {"-", false},
                          {"---", false}, {"-12.50", false}, {"", false}, {"- -", false}};
    for (const auto& c : cases) EXPECT_EQ(formats::is_dash_blank(c.cell), c.blank) << '"' << c.cell << '"';

    // The scanner strips the quotes first, so the quoted "--" is blanked as well. blank_dash_cells
    // changes the rows in place, and the header is untouched.
    Rows rows = formats::read_csv("Date,Fee,Amount\n2025-01-02, -- ,\"--\"\n", ',');
    formats::blank_dash_cells(rows);
    EXPECT_EQ(rows[1], (std::vector<std::string>{"2025-01-02", "", ""}));
}

}  // namespace
