// The receipt reader's own pieces: finding the JSON object in a model's reply however it is
// wrapped, the instruction text for the books' tax status and chart, and photos shrunk and
// re-encoded for sending.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <webp/encode.h>

#include <string>
#include <vector>

#include "db/db.h"
#include "services/receipts/reader.h"
#include "support/temp_books.h"

namespace {

using testing_support::TempBooks;

// The exact sentence the reader throws when a reply holds no usable object. The refusal test
// compares it whole with EXPECT_STREQ, so any change to the reader's wording must be copied here.
constexpr const char* UNEXPECTED_FORM =
    "The receipt could not be read - the reply came back in an unexpected form. Type the details in instead.";

// Each case gives one reply text and the object it must yield. The cases cover fences with and
// without a language word, a fence closing on the object's own last line, CRLF line ends, prose on
// both sides, and nested braces or braces inside a string value. Those last two show the object's
// end is not simply the first '}' met.
TEST(ReplyText, FindsTheObjectHoweverItIsWrapped) {
    struct Case {
        const char* name;
        std::string text;
        // Compared with the parsed JSON value, so spacing and line breaks inside the reply make no
        // difference.
        json want;
    };
    const json fields = {{"vendor", "Acme"}, {"total", 12.5}};
    const std::vector<Case> cases = {
        {"bare object", R"({"vendor": "Acme", "total": 12.5})", fields},
        {"blank lines around", "\n\n  {\"vendor\": \"Acme\", \"total\": 12.5}  \n", fields},
        {"fence marked json", "```json\n{\"vendor\": \"Acme\", \"total\": 12.5}\n```", fields},
        {"fence with no word", "```\n{\"vendor\": \"Acme\", \"total\": 12.5}\n```", fields},
        {"fence closing on the object's line", "```json\n{\"vendor\": \"Acme\",\n\"total\": 12.5}```", fields},
        {"prose before and after",
         "Here is what the receipt says:\n{\"vendor\": \"Acme\", \"total\": 12.5}\nLet me know if you need more.",
         fields},
        {"prose and a fence", "Sure!\n```json\n{\"vendor\": \"Acme\", \"total\": 12.5}\n```\nDone.", fields},
        {"Windows line ends", "```json\r\n{\"vendor\": \"Acme\",\r\n\"total\": 12.5}\r\n```\r\n", fields},
        {"nested objects keep their braces", R"(Result: {"vendor": "Acme", "extra": {"lines": {"n": 2}}} end)",
         {{"vendor", "Acme"}, {"extra", {{"lines", {{"n", 2}}}}}}},
        {"braces inside a value", R"({"summary": "Box {set}", "total": null})",
         {{"summary", "Box {set}"}, {"total", nullptr}}},
    };
    for (const Case& c : cases) {
        json got;
        // ASSERT_NO_THROW ends the whole test at the first case that throws, so later cases are
        // not run; the case name is streamed to show which one failed.
        ASSERT_NO_THROW(got = reader::parse_reply_text(c.text)) << c.name;
        EXPECT_EQ(got, c.want) << c.name;
    }
}

// Two kinds of refusal are checked. Texts with no complete object, including an empty string and
// an empty fence, get the fixed UNEXPECTED_FORM sentence. Texts whose braced part is not valid
// JSON carry a message containing "parse error".
TEST(ReplyText, RefusesWhatHoldsNoObject) {
    struct Case {
        const char* name;
        std::string text;
        const char* want;  // the whole sentence, or a part of the parser's message
        // True means what() must equal want exactly; false means want need only appear somewhere
        // in what().
        bool whole;
    };
    const std::vector<Case> cases = {
        {"empty", "", UNEXPECTED_FORM, true},
        {"no braces", "I cannot read this document.", UNEXPECTED_FORM, true},
        {"only an opening brace", "{\"vendor\": ", UNEXPECTED_FORM, true},
        {"braces the wrong way round", "} and {", UNEXPECTED_FORM, true},
        {"a fence with nothing in it", "```json\n```", UNEXPECTED_FORM, true},
        {"not JSON between the braces", "{vendor: Acme}", "parse error", false},
        {"two objects side by side", R"({"a": 1} {"b": 2})", "parse error", false},
    };
    for (const Case& c : cases) {
        try {
            reader::parse_reply_text(c.text);
            // Reached only when parse_reply_text returned normally; ADD_FAILURE records the miss
            // and the loop goes on to the next case.
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const std::runtime_error& e) {
            if (c.whole)
                EXPECT_STREQ(e.what(), c.want) << c.name;
            else
                EXPECT_NE(std::string(e.what()).find(c.want), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

// gtest builds a new fixture for every TEST_F, so each test below starts from its own freshly
// constructed TempBooks.
class Instructions : public ::testing::Test {
protected:
    TempBooks books;
};

// The settings are not reset between cases, so every case writes both keys itself. tax_registered
// counts as registered both as a JSON true and as the text "true". An empty tax_name and the
// seeded "Sales tax" both come out as lower-case "sales tax".
TEST_F(Instructions, NameTheTaxStatusInTheBooksOwnWords) {
    struct Case {
        const char* name;
        json registered;
        json tax_name;
        const char* want;
        // For unregistered books this is "(registered for" with the bracket, since "(NOT
        // registered for VAT)" contains "registered for" but never "(registered for".
        const char* never;
    };
    const std::vector<Case> cases = {
        {"not registered, VAT", false, "VAT", "(NOT registered for VAT)", "(registered for"},
        {"registered, GST", true, "GST", "(registered for GST)", "NOT registered"},
        {"registered as text", "true", "GST", "(registered for GST)", "NOT registered"},
        {"empty tax name", false, "", "(NOT registered for sales tax)", "(registered for"},
        {"seeded name", false, "Sales tax", "(NOT registered for sales tax)", "(registered for"},
    };
    for (const Case& c : cases) {
        db::set_setting("tax_registered", c.registered);
        db::set_setting("tax_name", c.tax_name);
        // The cases share one set of books, so this relies on instructions() reading the two
        // settings afresh on each call.
        const std::string text = reader::instructions();
        EXPECT_NE(text.find(c.want), std::string::npos) << c.name << "\n" << text;
        EXPECT_EQ(text.find(c.never), std::string::npos) << c.name;
    }
}

// Each of the twelve keys must appear as a list line of the form "- key:". Renaming a key or
// changing the bullet style in the instruction text fails this test.
TEST_F(Instructions, AskForTheTwelveKeysAndTheTaxWords) {
    const std::string text = reader::instructions();
    for (const char* key : {"vendor", "tax_number", "document_date", "reference", "total", "tax", "is_tax_invoice",
                            "currency", "payment_method", "summary", "category_hint", "confidence"})
        EXPECT_NE(text.find(std::string("- ") + key + ":"), std::string::npos) << key;
    // Plain substring checks, so each word only has to occur somewhere in the text.
    for (const char* word : {"VAT", "GST", "IVA", "MwSt", "no code fences", "null", "YYYY-MM-DD", "zero-rated",
                             "bank statement"})
        EXPECT_NE(text.find(word), std::string::npos) << word;
}

// Deactivates the whole chart, then activates a chosen few with set sort values. The expected list
// shows three things: only active rows are offered, income rows are left out even when active, and
// rows are ordered by sort with ties broken by name.
TEST_F(Instructions, OfferTheActiveExpenseLikeCodesInChartOrder) {
    db::execute("UPDATE categories SET is_active = 0");
    db::execute("UPDATE categories SET is_active = 1, sort = 3 WHERE code = 'EXP-PRINT'");
    db::execute("UPDATE categories SET is_active = 1, sort = 1 WHERE code = 'COGS-INV'");
    // INC-BL has sort 2, between the two offered codes, so its absence shows income is filtered
    // out rather than merely sorted last.
    db::execute("UPDATE categories SET is_active = 1, sort = 2 WHERE code = 'INC-BL'");  // income: never offered
    // Every asset and drawings row shares sort 4, so their order among themselves comes from name,
    // which the query below reproduces with ORDER BY name.
    db::execute("UPDATE categories SET is_active = 1, sort = 4 WHERE kind IN ('asset', 'drawings')");
    db::commit();
    // COGS-INV comes before EXP-PRINT because its sort is 1 against 3.
    std::string want = "COGS-INV, EXP-PRINT";
    for (const json& row : db::query("SELECT code FROM categories WHERE kind IN ('asset', 'drawings') ORDER BY name"))
        want += ", " + row["code"].get<std::string>();
    // The trailing "\n" pins the end of the list, so any extra code after the last expected one
    // fails the match.
    EXPECT_NE(reader::instructions().find("category codes: " + want + "\n"), std::string::npos)
        << reader::instructions();

    // Only income rows stay active and none of them is offered, so the line must end straight
    // after "category codes: ".
    db::execute("UPDATE categories SET is_active = 0 WHERE kind <> 'income'");
    db::commit();
    EXPECT_NE(reader::instructions().find("category codes: \n"), std::string::npos);
}

// Image bytes written by the test's own encoders.
void append(void* context, void* data, int size) {
    // Matches the stb write callback. context is the std::string passed to stbi_write_*_to_func,
    // and each chunk of encoded bytes is appended to it in turn.
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

// Builds a packed, row-major image with channels bytes per pixel. Channel c of pixel (x, y) is
// (x*(c+1)+y) mod 256, so the channels differ and the picture is not flat; for example x=10, y=3,
// c=1 gives 23. A fourth channel is alpha, held at 255.
std::vector<unsigned char> gradient(int width, int height, int channels) {
    // width is widened to size_t first so the product is worked out in size_t rather than int.
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * channels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                pixels[(static_cast<size_t>(y) * width + x) * channels + c] =
                    static_cast<unsigned char>(c == 3 ? 255 : (x * (c + 1) + y) % 256);
    return pixels;
}

std::string png(int width, int height, int channels) {
    std::string out;
    const auto pixels = gradient(width, height, channels);
    // The row stride is width*channels because gradient packs its rows with no padding.
    stbi_write_png_to_func(append, &out, width, height, channels, pixels.data(), width * channels);
    return out;
}

std::string jpeg(int width, int height) {
    std::string out;
    const auto pixels = gradient(width, height, 3);
    // The last argument, 90, is the JPEG quality.
    stbi_write_jpg_to_func(append, &out, width, height, 3, pixels.data(), 90);
    return out;
}

std::string webp(int width, int height) {
    const auto pixels = gradient(width, height, 3);
    uint8_t* data = nullptr;
    // WebPEncodeRGB allocates the output buffer and returns its size; 80 is the quality. The bytes
    // are copied into a std::string and the buffer is then released with WebPFree.
    const size_t size = WebPEncodeRGB(pixels.data(), width, height, width * 3, 80, &data);
    std::string out(reinterpret_cast<const char*>(data), size);
    WebPFree(data);
    return out;
}

// The longest edge is capped at 1600 and the aspect ratio is kept. 4000×3000 scales by 0.4 to
// 1600×1200, 900×2400 to 600×1600, and 2000×1000 to 1600×800. Images at or under 1600, including
// 1600×40 right at the limit, keep their size.
TEST(PreparedImage, ShrinksLargePhotosToTheLongestEdgeAndNeverEnlarges) {
    struct Case {
        const char* name;
        std::string bytes;
        int width, height;
    };
    const std::vector<Case> cases = {
        {"4000 x 3000 JPEG", jpeg(4000, 3000), 1600, 1200},
        {"800 x 600 PNG", png(800, 600, 3), 800, 600},
        {"tall PNG with transparency", png(900, 2400, 4), 600, 1600},
        {"exactly the edge", png(1600, 40, 1), 1600, 40},
        {"WebP", webp(320, 200), 320, 200},
        {"large WebP", webp(2000, 1000), 1600, 800},
    };
    for (const Case& c : cases) {
        reader::PreparedImage image;
        // PreparedImage is default-constructed first so that it can be assigned inside
        // ASSERT_NO_THROW.
        ASSERT_NO_THROW(image = reader::prepare_image(c.bytes)) << c.name;
        EXPECT_EQ(image.width, c.width) << c.name;
        EXPECT_EQ(image.height, c.height) << c.name;
        // What is sent is a JPEG of the stated size, in colour.
        ASSERT_GT(image.jpeg.size(), 2u) << c.name;
        // 0xFF 0xD8 is the JPEG start-of-image marker, so the output is a JPEG whether the input
        // was PNG, JPEG or WebP.
        EXPECT_EQ(static_cast<unsigned char>(image.jpeg[0]), 0xFF) << c.name;
        EXPECT_EQ(static_cast<unsigned char>(image.jpeg[1]), 0xD8) << c.name;
        int w = 0, h = 0, channels = 0;
        // stbi_info_from_memory reads only the header for size and channel count. Expecting 3
        // channels shows that greyscale and RGBA inputs both come out as RGB.
        ASSERT_TRUE(stbi_info_from_memory(reinterpret_cast<const unsigned char*>(image.jpeg.data()),
                                          static_cast<int>(image.jpeg.size()), &w, &h, &channels))
            << c.name;
        EXPECT_EQ(w, c.width) << c.name;
        EXPECT_EQ(h, c.height) << c.name;
        EXPECT_EQ(channels, 3) << c.name;
    }
}

// A PDF header, a RIFF/WEBP header with no image data, a PNG cut to a third of its bytes, and
// empty input must each throw std::runtime_error.
TEST(PreparedImage, RefusesWhatIsNotAPicture) {
    std::string truncated = png(200, 200, 3);
    truncated.resize(truncated.size() / 3);
    // The explicit length of 16 keeps the embedded zero bytes, which would otherwise end the
    // literal early.
    for (const std::string& bytes : {std::string("%PDF-1.4 not a picture"), std::string("RIFF\x10\0\0\0WEBPVP8 ", 16),
                                     truncated, std::string()}) {
        // The size is streamed instead of the bytes, which may not be printable.
        EXPECT_THROW(reader::prepare_image(bytes), std::runtime_error) << bytes.size();
    }
}

}  // namespace
