// Thumbnails for the review queue: a photo comes back as a small JPEG (longest side 320,
// never enlarged), made once and kept under the receipt's SHA-256; a PDF or HEIC has none.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <stb_image.h>
#include <stb_image_write.h>

#include "config/config.h"
#include "db/db.h"
#include "net/crypto.h"
#include "services/receipts/receipts.h"
#include "support/api_server.h"

namespace {

using testing_support::ApiTest;
using testing_support::Response;

// stb write callback that appends each encoded chunk to the std::string passed as `context`.
void append(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

// A uniform grey PNG of the given size. The multiplication is done in size_t so large test images
// cannot overflow int.
std::string png(int width, int height) {
    std::string out;
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3, 180);
    stbi_write_png_to_func(append, &out, width, height, 3, pixels.data(), width * 3);
    return out;
}

class ThumbnailTest : public ApiTest {
protected:
    // A receipt row with its file in the staging folder, as filing leaves it.
    int64_t add_receipt(const std::string& name, const std::string& bytes) {
        const auto folder = config::data_dir() / "staging";
        std::filesystem::create_directories(folder);
        const auto path = folder / name;
        std::ofstream(path, std::ios::binary) << bytes;
        // The mime type is derived from the extension, so the PDF and HEIC cases below get their
        // own types. Status `skipped` keeps reading out of the picture.
        const int64_t id = db::insert("receipts", {{"file_path", config::path_text(path)},
                                                   {"original_name", name},
                                                   {"sha256", net::sha256_hex(bytes)},
                                                   {"mime", config::receipt_media_type(path.extension().string())},
                                                   {"bytes", bytes.size()},
                                                   {"added_at", db::now_iso()},
                                                   {"source", "upload"},
                                                   {"ocr_status", "skipped"}});
        db::commit();
        return id;
    }
    Response thumbnail(int64_t id) { return get("/api/receipts/" + std::to_string(id) + "/thumbnail"); }
};

TEST_F(ThumbnailTest, PhotosShrinkToTheLongestSideButAreNeverEnlarged) {
    struct Case {
        const char* name;
        int width, height, want_width, want_height;
    };
    // Worked sizes: 2000×1000 has longest side 2000, so scale 320/2000 = 0.16 gives 320×160.
    // 900×3000 scales by 320/3000, giving 900·320/3000 = 96 by 320. 120×80 is already under 320,
    // so it stays as it is.
    const Case cases[] = {
        {"wide.png", 2000, 1000, 320, 160},
        {"tall.png", 900, 3000, 96, 320},
        {"small.png", 120, 80, 120, 80},
    };
    for (const Case& c : cases) {
        const int64_t id = add_receipt(c.name, png(c.width, c.height));
        const Response r = thumbnail(id);
        ASSERT_EQ(r.status, 200) << c.name << " " << r.text;
        EXPECT_EQ(r.header("Content-Type"), "image/jpeg") << c.name;
        // Only the presence of a cache header is checked, not its value.
        EXPECT_NE(r.header("Cache-Control"), "") << c.name;
        int w = 0, h = 0, channels = 0;
        // stbi_info_from_memory reads the dimensions from the header without decoding the pixels.
        ASSERT_TRUE(stbi_info_from_memory(reinterpret_cast<const unsigned char*>(r.text.data()),
                                          static_cast<int>(r.text.size()), &w, &h, &channels))
            << c.name << ": not an image";
        // A JPEG starts with the bytes FF D8 FF, which separates it from a PNG that stbi_info
        // would also accept.
        EXPECT_EQ(r.text.substr(0, 3), "\xFF\xD8\xFF") << c.name << ": not a JPEG";
        EXPECT_EQ(w, c.want_width) << c.name;
        EXPECT_EQ(h, c.want_height) << c.name;
    }
}

TEST_F(ThumbnailTest, MadeOnceAndServedFromTheKeptCopy) {
    const std::string bytes = png(2000, 1000);
    const int64_t id = add_receipt("shop.png", bytes);
    // The kept copy is named by the content hash, not by the receipt id.
    const auto kept = receipts::thumbnail_dir() / (net::sha256_hex(bytes) + ".jpg");
    // Checked first, so the file found afterwards can only have come from this request.
    ASSERT_FALSE(std::filesystem::exists(kept));

    const Response first = thumbnail(id);
    ASSERT_EQ(first.status, 200) << first.text;
    ASSERT_TRUE(std::filesystem::is_regular_file(kept));
    ASSERT_TRUE(std::filesystem::is_directory(config::data_dir() / "thumbnails"));

    // With the photo itself gone, the second answer can only come from the kept copy.
    std::filesystem::remove(config::data_dir() / "staging" / "shop.png");
    // The screen adds the short hash to the address, so a browser never shows another
    // receipt's picture under a reused id.
    const Response second = get("/api/receipts/" + std::to_string(id) + "/thumbnail?v=" + net::sha256_hex(bytes).substr(0, 16));
    ASSERT_EQ(second.status, 200) << second.text;
    // Byte-for-byte equality shows the kept JPEG is served as is, not re-encoded.
    EXPECT_EQ(second.text, first.text);
    // The full photo is gone, so the file itself cannot be served.
    EXPECT_EQ(get("/api/receipts/" + std::to_string(id) + "/file").status, 404);
}

TEST_F(ThumbnailTest, DocumentsWithoutAPictureAndUnknownReceiptsAreNotFound) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // A PDF, a HEIC and bytes that do not decode as PNG all give the same "has no thumbnail"
    // answer, not a server error.
    const Case cases[] = {
        {"bill.pdf", "%PDF-1.4 a bill"},
        {"phone.heic", "heic bytes"},
        {"broken.png", "not really a png"},
    };
    for (const Case& c : cases) {
        const int64_t id = add_receipt(c.name, c.bytes);
        const Response r = thumbnail(id);
        EXPECT_EQ(r.status, 404) << c.name;
        ASSERT_TRUE(r.body.is_object()) << c.name << " " << r.text;
        EXPECT_NE(r.body.dump().find("has no thumbnail"), std::string::npos) << c.name << " " << r.text;
    }
    // A failed thumbnail leaves nothing behind in the kept folder, whether or not the folder was
    // ever made.
    EXPECT_TRUE(!std::filesystem::exists(receipts::thumbnail_dir()) || std::filesystem::is_empty(receipts::thumbnail_dir()));

    // An id with no row gives a different message from a receipt that has no picture.
    const Response unknown = thumbnail(99999);
    EXPECT_EQ(unknown.status, 404);
    EXPECT_NE(unknown.text.find("No such receipt"), std::string::npos) << unknown.text;
}

}  // namespace
