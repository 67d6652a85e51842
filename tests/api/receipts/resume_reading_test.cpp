// Readings cut off by a crash or a stop: at the next start a receipt left `running` goes back
// to `pending`, and with a reader key set every pending receipt is read by the background
// worker without anyone pressing anything. Receipts already read or failed are left alone.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <stb_image_write.h>

#include "config/config.h"
#include "db/db.h"
#include "fakes/fake_anthropic.h"
#include "http/server.h"
#include "net/crypto.h"
#include "services/receipts/reader.h"
#include "support/api_server.h"

namespace {

using testing_support::ApiTest;
using Clock = std::chrono::steady_clock;

// Write callback for stb: `context` is the output std::string, and each chunk of `size` bytes is
// appended to it, so the PNG is built in memory without a file.
void append(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

// A 40×60 RGB image with every byte set to 100 + seed. Each seed therefore gives different bytes
// and a different SHA-256. The row stride is 40 * 3 because there are three channels per pixel.
std::string photo(int seed) {
    std::string out;
    std::vector<unsigned char> pixels(40 * 60 * 3, static_cast<unsigned char>(100 + seed));
    stbi_write_png_to_func(append, &out, 40, 60, 3, pixels.data(), 40 * 3);
    return out;
}

class ResumeReadingTest : public ApiTest {
protected:
    // Points the reader at the fake service through the environment. When `with_key` is false, the
    // key is unset, not left over from an earlier test, so the no-key case really starts without
    // one.
    void before_start() override {
        fake = std::make_unique<fakes::FakeAnthropic>();
        setenv("LWK_ANTHROPIC_URL", fake->url().c_str(), 1);
        if (with_key) setenv("ANTHROPIC_API_KEY", fake->key().c_str(), 1);
        else unsetenv("ANTHROPIC_API_KEY");
    }
    // The worker is stopped before the base teardown so it is not still reading rows while the
    // test's data goes away. The key is cleared last so it does not leak into later tests.
    void TearDown() override {
        reading::stop_worker();
        ApiTest::TearDown();
        unsetenv("ANTHROPIC_API_KEY");
    }

    // Writes the photo as `r<seed>.png` under the staging folder and inserts a row in the given
    // `ocr_status`. It commits so the startup sequence and the worker see the row.
    int64_t add_receipt(int seed, const char* status) {
        const std::string bytes = photo(seed);
        const auto folder = config::data_dir() / "staging";
        std::filesystem::create_directories(folder);
        const auto path = folder / ("r" + std::to_string(seed) + ".png");
        std::ofstream(path, std::ios::binary) << bytes;
        const int64_t id = db::insert("receipts", {{"file_path", config::path_text(path)},
                                                   {"original_name", path.filename().string()},
                                                   {"sha256", net::sha256_hex(bytes)},
                                                   {"mime", "image/png"},
                                                   {"bytes", bytes.size()},
                                                   {"added_at", db::now_iso()},
                                                   {"source", "upload"},
                                                   {"ocr_status", status}});
        db::commit();
        return id;
    }
    static std::string status(int64_t id) {
        return db::scalar("SELECT ocr_status FROM receipts WHERE id = ?", {id}).get<std::string>();
    }
    // Waits (up to 10 s) until the receipt is no longer waiting or being read.
    static std::string wait_until_settled(int64_t id) {
        const auto until = Clock::now() + std::chrono::seconds(10);
        std::string now;
        do {
            now = status(id);
            if (now != "pending" && now != "running") return now;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (Clock::now() < until);
        return now;
    }

    // The subclass sets this to false in its constructor, which runs before `before_start` reads
    // it.
    bool with_key = true;
    std::unique_ptr<fakes::FakeAnthropic> fake;
};

class ResumeWithoutKeyTest : public ResumeReadingTest {
protected:
    ResumeWithoutKeyTest() { with_key = false; }
};

// The books as a stop leaves them, then the start-up sequence a restart runs.
TEST_F(ResumeReadingTest, ACutOffReadingIsReadAgainAtStartUp) {
    // The four states a stop can leave behind: cut off mid-read, still waiting, already read and
    // failed.
    const int64_t cut_off = add_receipt(1, "running");
    const int64_t waiting = add_receipt(2, "pending");
    const int64_t read = add_receipt(3, "done");
    const int64_t failed = add_receipt(4, "failed");

    http::startup();

    EXPECT_EQ(wait_until_settled(cut_off), "done");
    EXPECT_EQ(wait_until_settled(waiting), "done");
    // The vendor shows the fake's reply was actually stored on the cut-off receipt, not just its
    // status flipped.
    EXPECT_EQ(db::scalar("SELECT vendor FROM receipts WHERE id = ?", {cut_off}), "Officeworks Richmond");
    EXPECT_EQ(status(read), "done");
    EXPECT_EQ(status(failed), "failed") << "a failed reading waits for the person to ask again";
    // Two requests means the `done` and `failed` receipts were never sent, and each waiting
    // receipt was sent only once.
    EXPECT_EQ(fake->requests().size(), 2u) << "only the two waiting receipts were sent";
}

TEST_F(ResumeWithoutKeyTest, ACutOffReadingWaitsAgainWhenNoReaderIsSetUp) {
    const int64_t cut_off = add_receipt(1, "running");
    const int64_t skipped = add_receipt(2, "skipped");

    http::startup();
    // Gives a worker time to act if one wrongly started. Without a key, the only change expected
    // is the reset from `running` to `pending`.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    // The reset happens whether or not a reader key is set, and `skipped` is not treated as
    // waiting.
    EXPECT_EQ(status(cut_off), "pending");
    EXPECT_EQ(status(skipped), "skipped");
    EXPECT_TRUE(fake->requests().empty());
}

}  // namespace
