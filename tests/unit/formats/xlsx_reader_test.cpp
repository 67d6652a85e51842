// Reading workbooks: files written here with libxlsxwriter and hand-built archives (libzip)
// for what a writer library does not produce, refusals of damaged and hostile files, and
// the text given to numbers and dates.
#include "formats/xlsx_reader.h"

#include <gtest/gtest.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "formats/xlsx_values.h"

namespace {

namespace fs = std::filesystem;
using formats::Rows;
using Row = std::vector<std::string>;

// The one message every case in RefusesDamagedAndHostileFiles must carry. It is compared with
// EXPECT_STREQ, so any change to the reader's wording has to be made here too.
const char* const kUnreadable =
    "That file could not be opened as a spreadsheet. If it came from another program, try opening it "
    "and saving it again as .xlsx or CSV.";

// A scratch directory named with a random number under the system temp path. It is created when
// constructed and removed with everything in it when destroyed, so files written there last only
// as long as the enclosing scope.
struct TempDir {
    // Member initializers run before the constructor body, so the path is set by the time
    // create_directories uses it.
    fs::path path = fs::temp_directory_path() / ("lwk-xlsx-" + std::to_string(std::random_device{}()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

// Reads the whole file in binary mode. istreambuf_iterator keeps every byte, including whitespace
// and NULs, which archive data needs.
std::string file_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Builds a real archive with libzip inside a TempDir and returns its bytes. The directory is
// removed when the function returns, which is why the bytes are read into memory first.
std::string zip_of(const std::vector<std::pair<std::string, std::string>>& entries) {
    TempDir dir;
    fs::path file = dir.path / "a.zip";
    int error = 0;
    // ZIP_TRUNCATE starts from an empty archive even if a file of that name were already there.
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto& [name, data] : entries)
        zip_file_add(archive, name.c_str(), zip_source_buffer(archive, data.data(), data.size(), 0), 0);
    // zip_close is where the archive is actually written out. A nonzero result marks the test
    // failed, but whatever bytes exist are still returned.
    EXPECT_EQ(zip_close(archive), 0);
    return file_bytes(file);
}

// Namespace URIs for the hand-built parts; kRel also prefixes every relationship Type written
// below.
constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// A workbook with one sheet "Data" made of the given parts (empty parts are left out).
std::string workbook_zip(const std::string& sheet, const std::string& strings = "",
                         const std::string& styles = "", bool date1904 = false) {
    // The styles target is written as an absolute path ("/xl/styles.xml") while the others are
    // relative to xl/, so both forms of Target are exercised. The sharedStrings and styles
    // relationships are written even when those parts are left out below.
    std::string rels = std::string("<Relationships><Relationship Id=\"rId1\" Type=\"") + kRel +
                       "/worksheet\" Target=\"worksheets/sheet1.xml\"/>" + "<Relationship Id=\"rId2\" Type=\"" +
                       kRel + "/sharedStrings\" Target=\"sharedStrings.xml\"/>" +
                       "<Relationship Id=\"rId3\" Type=\"" + kRel + "/styles\" Target=\"/xl/styles.xml\"/>" +
                       "</Relationships>";
    // date1904 adds workbookPr, which moves serial 0 to 1904-01-01 in
    // ReadsPartsThatWritersDifferOn.
    std::string book = std::string("<workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + kRel + "\">" +
                       (date1904 ? "<workbookPr date1904=\"1\"/>" : "") +
                       "<sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    // The chain the reader follows: root .rels names xl/workbook.xml, whose own rels name the
    // sheet and the optional parts.
    std::vector<std::pair<std::string, std::string>> parts = {
        {"_rels/.rels", std::string("<Relationships><Relationship Id=\"rId1\" Type=\"") + kRel +
                            "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", book},
        {"xl/_rels/workbook.xml.rels", rels},
        {"xl/worksheets/sheet1.xml", sheet}};
    // An empty string means "leave the part out", so a caller cannot ask for a present but empty
    // part.
    if (!strings.empty()) parts.push_back({"xl/sharedStrings.xml", strings});
    if (!styles.empty()) parts.push_back({"xl/styles.xml", styles});
    return zip_of(parts);
}

// Wraps row XML in a minimal worksheet in the main namespace, with no dimension element.
std::string plain_sheet(const std::string& rows) {
    return std::string("<worksheet xmlns=\"") + kMain + "\"><sheetData>" + rows + "</sheetData></worksheet>";
}

// Two sheets: "Notes" with one line, then "Bank" with a heading row and typed cells.
std::string library_workbook(bool constant_memory) {
    TempDir dir;
    std::string file = (dir.path / "book.xlsx").string();
    // Zero-initialised so every option other than constant_memory keeps the library default.
    lxw_workbook_options options = {};
    options.constant_memory = constant_memory;  // inline strings in place of the shared table
    lxw_workbook* book = workbook_new_opt(file.c_str(), &options);
    // The Notes sheet gets a single row. ChoosesTheFirstSheetWithTwoFilledRows relies on that to
    // show the sheet being passed over.
    worksheet_write_string(workbook_add_worksheet(book, "Notes"), 0, 0, "Exported 2025-03-01", nullptr);
    lxw_worksheet* ws = workbook_add_worksheet(book, "Bank");
    // Each call makes a new format owned by the workbook; workbook_close releases them.
    auto with_format = [&](const char* code) {
        lxw_format* f = workbook_add_format(book);
        format_set_num_format(f, code);
        return f;
    };
    const char* headings[] = {"Date", "When", "Description", "Amount", "Whole", "Doubled", "Formula", "Paid"};
    for (int c = 0; c < 8; ++c) worksheet_write_string(ws, 0, c, headings[c], nullptr);
    // lxw_datetime fields are year, month, day, hour, minute, second.
    lxw_datetime day = {2025, 1, 31, 0, 0, 0}, stamp = {2025, 1, 31, 14, 5, 9};
    // The cell displays as dd/mm/yyyy, but a date format is read back as ISO text, "2025-01-31".
    worksheet_write_datetime(ws, 1, 0, &day, with_format("dd/mm/yyyy"));
    // A format with both date and time parts reads back as "2025-01-31T14:05:09".
    worksheet_write_datetime(ws, 1, 1, &stamp, with_format("yyyy-mm-dd hh:mm:ss"));
    // The surrounding spaces are expected to be trimmed to "Coffee beans".
    worksheet_write_string(ws, 1, 2, "  Coffee beans  ", nullptr);
    // A number format that is not a date leaves the text alone: -3.5 reads as "-3.5", not "-3.50".
    worksheet_write_number(ws, 1, 3, -3.5, with_format("#,##0.00"));
    worksheet_write_number(ws, 1, 4, 12, nullptr);
    // The stored result 42 is what the reader must give; the formula is never evaluated.
    worksheet_write_formula_num(ws, 1, 5, "=E2*2", nullptr, 42);
    worksheet_write_formula(ws, 1, 6, "=E2+1", nullptr);  // the library stores 0 as its value
    // Boolean 1 reads as "TRUE".
    worksheet_write_boolean(ws, 1, 7, 1, nullptr);
    worksheet_write_number(ws, 3, 5, 7, nullptr);  // row 3 left empty, columns A-E empty
    // The workbook is written to disk only here, so the file is read afterwards.
    EXPECT_EQ(workbook_close(book), LXW_NO_ERROR);
    return file_bytes(file);
}

TEST(XlsxReader, ReadsCellsOfAWrittenWorkbook) {
    // Row index 2 is expected as an empty vector, not eight blanks. Row 3 has blanks only up to
    // its last filled cell (F), with no padding out to eight columns.
    const Rows bank = {
        {"Date", "When", "Description", "Amount", "Whole", "Doubled", "Formula", "Paid"},
        {"2025-01-31", "2025-01-31T14:05:09", "Coffee beans", "-3.5", "12", "42", "0", "TRUE"},
        {},
        {"", "", "", "", "", "7"},
    };
    // Both libxlsxwriter modes must read the same: shared-string table (false) and inline strings
    // (true).
    for (bool constant_memory : {false, true}) {
        std::string bytes = library_workbook(constant_memory);
        SCOPED_TRACE(constant_memory ? "inline strings" : "shared strings");
        ASSERT_EQ(formats::detect_kind(bytes), formats::FileKind::Xlsx);
        EXPECT_EQ(formats::xlsx_sheet_names(bytes), (Row{"Notes", "Bank"}));
        // With no sheet named, read_xlsx gives the first sheet even though it has one row, unlike
        // choose_sheet below.
        EXPECT_EQ(formats::read_xlsx(bytes), (Rows{{"Exported 2025-03-01"}}));
        EXPECT_EQ(formats::read_xlsx(bytes, "Bank"), bank);
    }
}

TEST(XlsxReader, ChoosesTheFirstSheetWithTwoFilledRows) {
    std::string bytes = library_workbook(false);
    struct Case {
        const char* name;
        const char* wanted;
        const char* chosen;  // null: nothing to import
    };
    // A sheet that is named and exists is never replaced by another, even when it has too few
    // rows. A name that does not exist falls back to searching all sheets.
    const Case cases[] = {
        {"no sheet named: the one-line sheet is passed over", "", "Bank"},
        {"a sheet named that exists is the only one tried", "Notes", nullptr},
        {"a sheet named that does not exist: every sheet", "Missing", "Bank"},
        {"the named sheet", "Bank", "Bank"},
    };
    for (const auto& c : cases) {
        auto chosen = formats::choose_sheet(bytes, c.wanted);
        // ASSERT ends the test here, so `chosen` is never dereferenced when the expectation about
        // its presence fails.
        ASSERT_EQ(chosen.has_value(), c.chosen != nullptr) << c.name;
        if (!chosen) continue;
        EXPECT_EQ(chosen->name, c.chosen) << c.name;
        // Four rows, counting the empty one between, as in `bank` above.
        EXPECT_EQ(chosen->rows.size(), 4u) << c.name;
    }
}

TEST(XlsxReader, ReadsPartsThatWritersDifferOn) {
    // Prefixed element names, rich text with phonetic hints, escaped characters, inline strings,
    // cells and rows without references, a formula never calculated, an error, the 1904 date
    // system with a custom date format, and a trailing row with only a styled empty cell.
    std::string strings = std::string("<sst xmlns=\"") + kMain + "\">" +
                          "<si><r><t>Hello</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\"> </t></r>"
                          "<r><t>World</t></r><rPh><t>ignored</t></rPh></si>"
                          "<si><t>a_x000D_b _x005F_x0041_ &amp; &#233;</t></si><si/></sst>";
    // `s` on a cell indexes cellXfs: index 1 is custom format 164 (a date) and index 2 is built-in
    // 22 (a date-time). cellStyleXfs also holds 22 at index 1. If that list were used, the cell
    // with s=1 would read as a date-time and the expected "1904-01-01" would fail.
    std::string styles = std::string("<styleSheet xmlns=\"") + kMain + "\">" +
                         "<numFmts><numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy;@\"/></numFmts>"
                         "<cellStyleXfs><xf numFmtId=\"22\"/><xf numFmtId=\"22\"/></cellStyleXfs>"
                         "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"22\"/></cellXfs></styleSheet>";
    // D1 points at string 99 of a three-entry table, and the expected first row ends at C1, so
    // that cell yields no text. Row 3's cells have no references and are placed from column A. The
    // unnumbered row follows row 3 and becomes row 4. Row 9 holds only a styled empty cell and
    // does not appear at all.
    std::string sheet = std::string("<x:worksheet xmlns:x=\"") + kMain + "\"><x:dimension ref=\"A1:D9\"/><x:sheetData>" +
                        "<x:row r=\"1\"><x:c r=\"A1\" t=\"s\"><x:v>0</x:v></x:c><x:c r=\"C1\" t=\"s\"><x:v>1</x:v></x:c>"
                        "<x:c r=\"D1\" t=\"s\"><x:v>99</x:v></x:c></x:row>"
                        "<x:row r=\"3\"><x:c t=\"inlineStr\"><x:is><x:t> inline </x:t></x:is></x:c>"
                        "<x:c><x:f>A1*2</x:f></x:c><x:c t=\"e\"><x:v>#DIV/0!</x:v></x:c>"
                        "<x:c t=\"str\"><x:f>\"a\"&amp;\"b\"</x:f><x:v>ab</x:v></x:c></x:row>"
                        "<x:row><x:c s=\"1\"><x:v>0</x:v></x:c><x:c s=\"2\"><x:v>1.5</x:v></x:c>"
                        "<x:c t=\"b\"><x:v>0</x:v></x:c><x:c><x:v> 7.0E1 </x:v></x:c></x:row>"
                        "<x:row r=\"9\"><x:c r=\"B9\" s=\"1\"/></x:row></x:sheetData></x:worksheet>";
    // Row 1 joins the rich-text runs and drops the phonetic run. _x000D_ becomes a carriage
    // return, _x005F_ escapes its underscore so "_x0041_" stays literal, and &#233; comes back as
    // its UTF-8 bytes. Row 3: the uncalculated formula gives "" and the error text is kept. Row 4
    // (1904 system): serial 0 gives 1904-01-01, 1.5 gives noon on the next day, and " 7.0E1 "
    // gives "70".
    const Rows expected = {
        {"Hello World", "", "a\rb _x0041_ & \xC3\xA9"},
        {},
        {"inline", "", "#DIV/0!", "ab"},
        {"1904-01-01", "1904-01-02T12:00:00", "FALSE", "70"},
    };
    EXPECT_EQ(formats::read_xlsx(workbook_zip(sheet, strings, styles, true)), expected);
}

TEST(XlsxReader, StreamsLongSheetsAndStringTables) {
    // Large enough that the sheet and the string table are parsed in several pieces.
    TempDir dir;
    std::string file = (dir.path / "long.xlsx").string();
    lxw_workbook* book = workbook_new(file.c_str());
    lxw_worksheet* ws = workbook_add_worksheet(book, "Long");
    // 40,000 rows of text and number, enough that neither the sheet nor the string table arrives
    // in one piece.
    const int n = 40'000;
    for (int r = 0; r < n; ++r) {
        worksheet_write_string(ws, r, 0, ("Item number " + std::to_string(r) + " of the long list").c_str(), nullptr);
        // 0.25 is exact in binary, so every value prints as r followed by ".25" (39999.25 for the
        // last row) with no rounding noise.
        worksheet_write_number(ws, r, 1, r + 0.25, nullptr);
    }
    ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
    Rows rows = formats::read_xlsx(file_bytes(file));
    // ASSERT first, so the loop below never indexes past the end of a short result.
    ASSERT_EQ(rows.size(), static_cast<size_t>(n));
    for (int r = 0; r < n; ++r) {
        // ASSERT inside the loop stops at the first bad row instead of reporting up to 40,000
        // failures.
        ASSERT_EQ(rows[r], (Row{"Item number " + std::to_string(r) + " of the long list",
                                std::to_string(r) + ".25"}))
            << "row " << r;
    }
}

// Sets the stated uncompressed size of every entry to `size`, in local and central headers.
void lie_about_sizes(std::string& zip, uint32_t size) {
    // For every occurrence of the signature, writes `size` as four little-endian bytes at `offset`
    // from it. For 1000 that is E8 03 00 00.
    auto patch = [&](const char* signature, size_t offset) {
        for (size_t at = zip.find(signature); at != std::string::npos; at = zip.find(signature, at + 1))
            for (int b = 0; b < 4; ++b) zip[at + offset + b] = static_cast<char>(size >> (8 * b));
    };
    // In the ZIP format, a local file header's uncompressed-size field is 22 bytes after its
    // signature.
    patch("PK\x03\x04", 22);
    // In a central directory header, the same field is 24 bytes after its signature.
    patch("PK\x01\x02", 24);
}

TEST(XlsxReader, RefusesDamagedAndHostileFiles) {
    std::string good = library_workbook(false);
    // One real row followed by 24 MiB of spaces (24 << 20 = 25,165,824 bytes). It compresses to
    // very little but inflates far past the 4 MiB max_inflated_bytes used by the cases.
    std::string bomb_sheet = plain_sheet("<row><c><v>1</v></c></row>" + std::string(24u << 20, ' '));
    std::string lying_bomb = workbook_zip(bomb_sheet);
    // Every entry now claims 1000 bytes, yet the case still expects a refusal. The limit therefore
    // has to hold against the bytes actually inflated, not the sizes the archive states.
    lie_about_sizes(lying_bomb, 1000);
    std::string rows;
    // Five rows, one more than max_rows 4.
    for (int r = 1; r <= 5; ++r) rows += "<row><c><v>" + std::to_string(r) + "</v></c></row>";
    std::string far_cells;  // each row one cell in the last column read: 511 gap cells apiece
    // Column SR is 19 × 26 + 18 = 512. Three rows with 511 gap cells each make 1,533 blank cells,
    // over the 1,000 that case allows.
    for (int r = 1; r <= 3; ++r) far_cells += "<row><c r=\"SR" + std::to_string(r) + "\"><v>1</v></c></row>";
    // A 100,000-character string. The 100 references to it in `repeats` make 10,000,000 characters
    // of cell text, well over 4 MiB (4,194,304), from a small archive.
    std::string long_string = std::string("<sst><si><t>") + std::string(100'000, 'w') + "</t></si></sst>";
    std::string repeats = "<row>";
    for (int c = 0; c < 100; ++c) repeats += "<c t=\"s\"><v>0</v></c>";
    repeats += "</row>";
    const formats::XlsxLimits small = {.max_inflated_bytes = 4u << 20, .max_rows = 4, .max_blank_cells = 20'000};
    struct Case {
        const char* name;
        std::string bytes;
        std::string sheet = "";
        // The default limits for a case. The "gaps" case replaces them with a designated
        // initializer naming only max_blank_cells, so its other fields take XlsxLimits' own
        // defaults.
        formats::XlsxLimits limits = {.max_inflated_bytes = 4u << 20, .max_rows = 4, .max_blank_cells = 20'000};
    };
    const Case cases[] = {
        {"empty file", ""},
        {"zip signature then rubbish", std::string("PK\x03\x04", 4) + std::string(200, 'x')},
        {"truncated workbook", good.substr(0, good.size() / 2)},
        {"zip that is not a workbook", zip_of({{"notes.txt", "hello"}})},
        {"broken sheet XML", workbook_zip(plain_sheet("<row><c><v>1</v></row>"))},
        {"sheet part missing", zip_of({{"xl/workbook.xml", std::string("<workbook><sheets><sheet name=\"A\"/></sheets></workbook>")}})},
        {"gaps that would fill memory", workbook_zip(plain_sheet(far_cells)), "", {.max_blank_cells = 1'000}},
        {"one long shared string used over and over", workbook_zip(plain_sheet(repeats), long_string)},
        {"column past the last one", workbook_zip(plain_sheet("<row><c r=\"ZZZZ1\"><v>1</v></c></row>"))},
        {"sheet name not in the workbook", good, "Nope"},
        {"zip bomb", workbook_zip(bomb_sheet)},
        {"zip bomb with stated sizes that lie", lying_bomb},
        {"more rows than allowed", workbook_zip(plain_sheet(rows))},
    };
    // Only UnreadableFile is caught. Any other exception escapes the loop and fails the test, so
    // every refusal must be of that type and carry kUnreadable.
    for (const auto& c : cases) {
        try {
            formats::read_xlsx(c.bytes, c.sheet, c.limits);
            ADD_FAILURE() << c.name << ": read without complaint";
        } catch (const formats::UnreadableFile& e) {
            EXPECT_STREQ(e.what(), kUnreadable) << c.name;
        }
    }
    // Listing sheet names refuses a non-workbook archive just as reading does.
    EXPECT_THROW(formats::xlsx_sheet_names(zip_of({{"notes.txt", "hello"}})), formats::UnreadableFile);
    // Each of the five rows is 26 characters, so 130 / 5 × 4 = 104 keeps exactly four rows. Four
    // rows under max_rows 4 are read, which shows the limit is inclusive.
    EXPECT_EQ(formats::read_xlsx(workbook_zip(plain_sheet(rows.substr(0, rows.size() / 5 * 4))), "", small).size(), 4u);
}

// A row never holds more than MAX_COLUMNS cells, whatever the sheet claims: blank cells
// beyond them are let go, a filled one refuses the file in the person's words.
TEST(XlsxReader, KeepsRowsWithinTheColumnLimit) {
    // String 0 is "x" and string 1 is a single space, used for a blank shared-string cell.
    const std::string strings = std::string("<sst xmlns=\"") + kMain + "\"><si><t>x</t></si><si><t> </t></si></sst>";
    struct Case {
        const char* name;
        std::string rows;
        Rows read;  // empty: refused as too wide
    };
    // The cases show a kept width of 512 columns (A to SR). SS is 513 and XFD is 16,384, so a
    // filled cell in either is refused.
    const Case cases[] = {
        {"a filled cell in the last column a workbook can have",
         "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"XFD1\"><v>2</v></c></row>", {}},
        {"a filled cell just past the limit", "<row><c r=\"A1\"><v>1</v></c><c r=\"SS1\" t=\"s\"><v>0</v></c></row>", {}},
        {"the last column kept", "<row><c r=\"A1\"><v>1</v></c><c r=\"SR1\"><v>2</v></c></row>",
         {[] {
             // 512 cells, with index 511 in column SR.
             std::vector<std::string> row(512);
             row[0] = "1", row[511] = "2";
             return row;
         }()}},
        {"styled and blank cells far out are let go",
         "<row><c r=\"A1\"><v>1</v></c><c r=\"XFD1\" s=\"0\"/><c r=\"XFC1\" t=\"s\"><v>1</v></c>"
         "<c r=\"ZZ1\" t=\"inlineStr\"><is><t>  </t></is></c></row>",
         {{"1"}}},
        {"cells without references counted along the row",
         "<row>" + [] {
             // 600 cells without references place the filled one in column 601, past the limit.
             std::string cells;
             for (int c = 0; c < 600; ++c) cells += "<c/>";
             return cells + "<c><v>9</v></c>";
         }() + "</row>",
         {}},
    };
    for (const auto& c : cases) {
        // The dimension claims the whole grid, so the reader must not size rows from it.
        const std::string sheet = std::string("<worksheet xmlns=\"") + kMain +
                                  "\"><dimension ref=\"A1:XFD1048576\"/><sheetData>" + c.rows +
                                  "</sheetData></worksheet>";
        try {
            // When reading succeeds the result must match, and the next line also requires that
            // the case expected a result rather than a refusal.
            EXPECT_EQ(formats::read_xlsx(workbook_zip(sheet, strings)), c.read) << c.name;
            EXPECT_FALSE(c.read.empty()) << c.name << ": read without complaint";
        } catch (const formats::TooWide& e) {
            EXPECT_TRUE(c.read.empty()) << c.name << ": refused";
            EXPECT_STREQ(e.what(), formats::kTooManyColumns) << c.name;
        }
    }
}

// Reading row by row gives what reading the whole sheet gives, without holding the sheet.
TEST(XlsxReader, ReadsRowByRowWithTheirNumbers) {
    const std::string bytes = library_workbook(false);
    formats::XlsxRows reader(bytes);
    EXPECT_EQ(reader.sheet_names(), (Row{"Notes", "Bank"}));
    // Opening with no name picks the sheet by the same rule as choose_sheet, which passes over the
    // one-line Notes.
    ASSERT_TRUE(reader.open_chosen(""));
    EXPECT_EQ(reader.sheet(), "Bank");
    std::vector<std::pair<size_t, Row>> read;
    Row cells;
    // Receives the zero-based row index, so gaps are visible: 0, 1, 3.
    size_t number = 0;
    while (reader.next(cells, number)) read.emplace_back(number, cells);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].first, 0u);
    EXPECT_EQ(read[1].first, 1u);
    EXPECT_EQ(read[2].first, 3u) << "the empty row between is skipped, not given";
    EXPECT_EQ(read[2].second, (Row{"", "", "", "", "", "7"}));
    // A finished reader keeps returning false on further calls.
    EXPECT_FALSE(reader.next(cells, number)) << "and the end stays the end";
    EXPECT_THROW(reader.open("Missing"), formats::UnreadableFile);
}

TEST(XlsxReader, DetectsTheKindOfFile) {
    struct Case {
        const char* name;
        std::string bytes;
        formats::FileKind kind;
    };
    const Case cases[] = {
        {"zip", std::string("PK\x03\x04rest", 8), formats::FileKind::Xlsx},
        {"older binary workbook", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", formats::FileKind::OldExcel},
        {"text", "Date,Amount\n", formats::FileKind::Csv},
        {"shorter than a signature", "PK", formats::FileKind::Csv},
        {"empty", "", formats::FileKind::Csv},
    };
    for (const auto& c : cases) EXPECT_EQ(formats::detect_kind(c.bytes), c.kind) << c.name;
    // The refusal wording is pinned here, so changes to it must be mirrored.
    EXPECT_STREQ(formats::kOldExcelRefused,
                 "This is the older .xls format, which this cannot read. Open it and use Save As to make it a "
                 ".xlsx or a CSV, then try again.");
}

TEST(XlsxValues, NumbersAndDates) {
    using formats::NumberKind;
    struct Case {
        const char* name;
        double value;
        NumberKind kind;
        bool date1904;
        const char* text;
    };
    // Serial 60 is 1900-02-29, a day the calendar does not have. It is still printed, so serials
    // from 61 on map one day earlier than plain counting from 1 would give.
    const Case cases[] = {
        {"whole number", 12.0, NumberKind::Plain, false, "12"},
        {"negative fraction", -0.5, NumberKind::Plain, false, "-0.5"},
        {"shortest round trip", 0.1 + 0.2, NumberKind::Plain, false, "0.30000000000000004"},
        {"small number without exponent", 0.00001, NumberKind::Plain, false, "0.00001"},
        {"large whole number without exponent", 1e20, NumberKind::Plain, false, "100000000000000000000"},
        {"negative zero", -0.0, NumberKind::Plain, false, "0"},
        {"first day", 1, NumberKind::Date, false, "1900-01-01"},
        {"before the leap-year quirk", 59, NumberKind::Date, false, "1900-02-28"},
        {"the quirk's own day", 60, NumberKind::Date, false, "1900-02-29"},
        {"after the quirk", 61, NumberKind::Date, false, "1900-03-01"},
        {"recent date", 45688, NumberKind::Date, false, "2025-01-31"},
        {"leap day", 45351, NumberKind::Date, false, "2024-02-29"},
        {"date format ignores the time", 45688.75, NumberKind::Date, false, "2025-01-31"},
        {"date-time", 45688.587, NumberKind::DateTime, false, "2025-01-31T14:05:17"},
        {"rounds up to the next day", 45688.999999999, NumberKind::DateTime, false, "2025-02-01T00:00:00"},
        {"time of day", 0.75, NumberKind::Time, false, "18:00:00"},
        {"1904 system", 0, NumberKind::Date, true, "1904-01-01"},
        {"1904 system, recent", 44226, NumberKind::Date, true, "2025-01-31"},
        {"negative serial is a number", -1, NumberKind::Date, false, "-1"},
        {"serial past 9999 is a number", 3e6, NumberKind::Date, false, "3000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(formats::serial_text(c.value, c.kind, c.date1904), c.text) << c.name;
}

TEST(XlsxValues, KindOfNumberFormat) {
    using formats::NumberKind;
    struct Case {
        const char* code;
        NumberKind kind;
    };
    const Case cases[] = {
        {"General", NumberKind::Plain},
        {"#,##0.00;[Red]-#,##0.00", NumberKind::Plain},
        {"0.00E+00", NumberKind::Plain},
        {"#,##0 \"days\"", NumberKind::Plain},
        {"[$-409]#,##0.00_);(#,##0.00)", NumberKind::Plain},
        {"dd/mm/yyyy", NumberKind::Date},
        {"mmm yyyy", NumberKind::Date},
        {"[$-F800]dddd, mmmm dd, yyyy", NumberKind::Date},
        {"yyyy-mm-dd hh:mm:ss", NumberKind::DateTime},
        {"m/d/yy h:mm AM/PM", NumberKind::DateTime},
        {"h:mm", NumberKind::Time},
        {"mm:ss", NumberKind::Time},
        {"[h]:mm", NumberKind::Time},
        {"\\d\\a\\y 0", NumberKind::Plain},
    };
    for (const auto& c : cases) EXPECT_EQ(formats::format_kind(c.code), c.kind) << c.code;
    // Built-in format ids: 14 is a date, 22 a date-time, 20 a time and 4 a plain number.
    EXPECT_EQ(formats::builtin_kind(14), NumberKind::Date);
    EXPECT_EQ(formats::builtin_kind(22), NumberKind::DateTime);
    EXPECT_EQ(formats::builtin_kind(20), NumberKind::Time);
    EXPECT_EQ(formats::builtin_kind(4), NumberKind::Plain);
}

}  // namespace
