// Reading receipts against a stand-in model service: a reading fills the receipt, every way
// a reading can fail is kept on the receipt as its sentence and the receipt can be read
// again, a key saved on the keys screen is used at once, and a slow service never holds up
// the server or the books while the background worker waits on it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include <stb_image_write.h>

#include "config/config.h"
#include "db/db.h"
#include "db/gate.h"
#include "fakes/fake_anthropic.h"
#include "net/crypto.h"
#include "services/receipts/reader.h"
#include "support/api_server.h"
#include "support/errors.h"

namespace {

using testing_support::ApiTest;
using testing_support::Response;
using Mode = fakes::FakeAnthropic::Mode;
using Clock = std::chrono::steady_clock;

constexpr const char* UNEXPECTED_FORM =
    "The receipt could not be read - the reply came back in an unexpected form. Type the details in instead.";
constexpr const char* NOT_SET_UP =
    "Reading receipts has not been set up, so this one cannot be read automatically. It is still filed, and you "
    "can type the details in. To set it up: Data & Imports, API Keys.";

// Receives each chunk stbi_write_png_to_func produces; context is the std::string being filled,
// and chunks are appended in the order given, so the string ends up holding the whole PNG.
void append(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

// A small photo of a receipt (a grey PNG is enough for the stand-in).
std::string photo(int width = 60, int height = 90) {
    std::string out;
    // Every byte is 200 across three channels, so the image is one flat grey; with the defaults
    // that is 60 * 90 * 3 = 16200 bytes, and the size_t cast keeps the product out of int
    // arithmetic.
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3, 200);
    // The last argument is the row stride: width * 3 bytes, because the pixels are tightly packed
    // RGB.
    stbi_write_png_to_func(append, &out, width, height, 3, pixels.data(), width * 3);
    return out;
}

class ReaderTest : public ApiTest {
protected:
    // Points LWK_ANTHROPIC_URL at the fake's address, and the final 1 overwrites any value already
    // in the environment; the key is exported only when with_key is set, which
    // ReaderWithoutKeyTest clears before calling this.
    void before_start() override {
        fake = std::make_unique<fakes::FakeAnthropic>();
        setenv("LWK_ANTHROPIC_URL", fake->url().c_str(), 1);
        if (with_key) setenv("ANTHROPIC_API_KEY", fake->key().c_str(), 1);
    }
    // The worker fed by read_later is stopped before the base fixture tears down, so no reading is
    // still in flight once the rest of the fixture is taken down.
    void TearDown() override {
        reading::stop_worker();
        ApiTest::TearDown();
    }

    // A receipt row waiting to be read, its file written under the staging folder.
    int64_t add_receipt(const std::string& name, const std::string& bytes, const char* status = "pending") {
        // The hash covers bytes plus name, so two receipts with identical bytes but different
        // names, as in the table-driven tests, still get distinct sha256 values.
        const auto folder = config::data_dir() / "staging";
        std::filesystem::create_directories(folder);
        const auto path = folder / name;
        // The temporary stream is closed at the end of this statement, so the file is complete on
        // disk before its row is inserted and read.
        std::ofstream(path, std::ios::binary) << bytes;
        // The mime column is derived from the extension, so the .heic, .pdf and .txt cases below
        // take their type from the name alone.
        const int64_t id = db::insert("receipts", {{"file_path", config::path_text(path)},
                                                   {"original_name", name},
                                                   {"sha256", net::sha256_hex(bytes + name)},
                                                   {"mime", config::receipt_media_type(path.extension().string())},
                                                   {"bytes", bytes.size()},
                                                   {"added_at", db::now_iso()},
                                                   {"source", "upload"},
                                                   {"ocr_status", status}});
        // Committed at once so the reader, and the worker thread, can see the new row.
        db::commit();
        return id;
    }
    static json receipt(int64_t id) { return db::one("SELECT * FROM receipts WHERE id = ?", {id}); }
    static int64_t category(const char* code) {
        return db::scalar("SELECT id FROM categories WHERE code = ?", {code}).get<int64_t>();
    }
    // Waits (up to 10 s) until the receipt's reading state is one of the finished ones.
    static json wait_until_read(int64_t id) {
        // Polls every 20 ms; on timeout it returns the last row seen, so a failed assertion shows
        // the state the receipt was actually left in.
        const auto until = Clock::now() + std::chrono::seconds(10);
        json row;
        do {
            row = receipt(id);
            if (row["ocr_status"] == "done" || row["ocr_status"] == "failed") return row;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (Clock::now() < until);
        return row;
    }

    bool with_key = true;
    std::unique_ptr<fakes::FakeAnthropic> fake;
};

// A PNG goes out with media type image/jpeg, and every field that comes back lands in its own
// column; ocr_json keeps the whole field set, including the _model and _usage entries.
TEST_F(ReaderTest, APhotoIsSentAsJpegAndItsFieldsFillTheReceipt) {
    const int64_t id = add_receipt("a1b2c3d4e5f60718.png", photo());
    const json outcome = reading::run_extraction(id);
    ASSERT_EQ(outcome["ok"], true) << outcome.dump();
    EXPECT_EQ(outcome["receipt_id"], id);

    const json fields = outcome["fields"];
    EXPECT_EQ(fields["vendor"], "Officeworks Richmond");
    EXPECT_EQ(fields["_model"], fake->model());
    EXPECT_EQ(fields["_usage"], json({{"input_tokens", 1520}, {"output_tokens", 180}}));

    const json row = receipt(id);
    EXPECT_EQ(row["ocr_status"], "done");
    EXPECT_TRUE(row["ocr_error"].is_null());
    EXPECT_EQ(row["vendor"], "Officeworks Richmond");
    EXPECT_EQ(row["doc_date"], "2026-08-25");
    EXPECT_EQ(row["total_cents"], 5499);
    EXPECT_EQ(row["gst_cents"], 500);
    EXPECT_EQ(row["reference"], "A1 B2C");
    // Compared as a double, since confidence is stored as a fraction, not in cents.
    EXPECT_DOUBLE_EQ(row["confidence"].get<double>(), 0.92);
    // The hint EXP-PRINT is turned into the id of the categories row with that code.
    EXPECT_EQ(row["suggested_category_id"], category("EXP-PRINT"));
    EXPECT_EQ(json::parse(row["ocr_json"].get<std::string>()), fields);
    EXPECT_TRUE(row["txn_id"].is_null()) << "reading never files a receipt";

    const auto requests = fake->requests();
    ASSERT_EQ(requests.size(), 1u);
    // An empty problem means the fake accepted the request's shape.
    EXPECT_EQ(requests[0].problem, "") << "the stand-in refused the request's shape";
    EXPECT_EQ(requests[0].media_type, "image/jpeg");
    // The instructions list category codes such as EXP-PRINT, which is how a hint in the reply can
    // name one.
    EXPECT_NE(requests[0].instructions.find("EXP-PRINT"), std::string::npos);
    EXPECT_EQ(requests[0].body["messages"][0]["content"][0]["type"], "image");
}

// Each case reads a new PDF receipt and checks how the reply's totals and hint become columns, and
// that the file's exact bytes go out base64-encoded.
TEST_F(ReaderTest, APdfIsSentAsItIsAndTheFieldsAreReadTolerantly) {
    const std::string pdf = "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n%%EOF\n";
    struct Case {
        const char* name;
        Mode mode;
        json fields;
        json want_total, want_tax;
        const char* want_category;  // nullptr: none suggested
    };
    // With no tax key, gst is used instead: 1.5 becomes 150 cents.
    json gst_only = fakes::FakeAnthropic::default_fields();
    gst_only.erase("tax");
    gst_only["gst"] = 1.5;
    json null_tax = fakes::FakeAnthropic::default_fields();
    null_tax["tax"] = nullptr;
    null_tax["gst"] = 9.99;  // a tax key that is present wins even when null
    // A null total leaves total_cents null, and a code with no categories row gives no suggestion,
    // while tax still reads as 500.
    json statement = fakes::FakeAnthropic::default_fields();
    statement["total"] = nullptr;
    statement["category_hint"] = "NO-SUCH-CODE";
    statement["summary"] = "Bank statement";
    const std::vector<Case> cases = {
        {"fenced with prose", Mode::Fenced, fakes::FakeAnthropic::default_fields(), 5499, 500, "EXP-PRINT"},
        {"split across blocks", Mode::Split, fakes::FakeAnthropic::default_fields(), 5499, 500, "EXP-PRINT"},
        {"gst when there is no tax key", Mode::Normal, gst_only, 5499, 150, "EXP-PRINT"},
        {"a null tax key", Mode::Normal, null_tax, 5499, nullptr, "EXP-PRINT"},
        {"not a receipt, unknown code", Mode::Normal, statement, nullptr, 500, nullptr},
    };
    for (const Case& c : cases) {
        fake->set_mode(c.mode);
        fake->set_fields(c.fields);
        // The count taken before each case lets the check below demand exactly one new request per
        // case.
        const size_t before = fake->request_count();
        // Each case's name is used as the file name, so every case gets its own file and hash.
        const int64_t id = add_receipt(std::string(c.name) + ".pdf", pdf);
        const json outcome = reading::run_extraction(id);
        ASSERT_EQ(outcome["ok"], true) << c.name << " " << outcome.dump();
        const json row = receipt(id);
        EXPECT_EQ(row["ocr_status"], "done") << c.name;
        EXPECT_EQ(row["total_cents"], c.want_total) << c.name;
        EXPECT_EQ(row["gst_cents"], c.want_tax) << c.name;
        EXPECT_EQ(row["suggested_category_id"], c.want_category ? json(category(c.want_category)) : json(nullptr))
            << c.name;
        const auto requests = fake->requests();
        ASSERT_EQ(requests.size(), before + 1) << c.name;
        EXPECT_EQ(requests.back().problem, "") << c.name;
        EXPECT_EQ(requests.back().media_type, "application/pdf") << c.name;
        EXPECT_EQ(requests.back().body["messages"][0]["content"][0]["source"]["data"], net::base64(pdf)) << c.name;
    }
}

TEST_F(ReaderTest, EveryFailureIsKeptOnTheReceiptAndItCanBeReadAgain) {
    struct Case {
        const char* name;
        Mode mode;
        const char* want;  // the sentence, or a part of it
        bool whole;
    };
    const std::vector<Case> cases = {
        {"key refused", Mode::Unauthorized, "The Anthropic API key was rejected.", true},
        {"rate limited", Mode::RateLimited, "Rate limited by the Anthropic API. Try again shortly.", true},
        {"server error", Mode::ServerError, "HTTP 500", false},
        {"overloaded", Mode::Overloaded, "HTTP 529", false},
        {"an HTML page", Mode::Html, UNEXPECTED_FORM, true},
        {"no JSON in the reply", Mode::Malformed, UNEXPECTED_FORM, true},
    };
    for (const Case& c : cases) {
        fake->set_mode(c.mode);
        const int64_t id = add_receipt(std::string(c.name) + ".png", photo());
        const json outcome = reading::run_extraction(id);
        EXPECT_EQ(outcome["ok"], false) << c.name;
        // value() yields an empty string when error is missing, so an exact match then fails
        // instead of throwing.
        const std::string error = outcome.value("error", "");
        if (c.whole)
            EXPECT_EQ(error, c.want) << c.name;
        else
            EXPECT_NE(error.find(c.want), std::string::npos) << c.name << ": " << error;
        // Whatever went wrong, the key must not appear in the sentence kept on the receipt.
        EXPECT_EQ(error.find(fake->key()), std::string::npos) << c.name << ": the key is never shown";
        json row = receipt(id);
        EXPECT_EQ(row["ocr_status"], "failed") << c.name;
        EXPECT_EQ(row["ocr_error"], error) << c.name;
        EXPECT_TRUE(row["vendor"].is_null()) << c.name;

        // The same receipt is read again with the fake answering normally, proving a failed
        // receipt is not stuck.
        fake->set_mode(Mode::Normal);
        EXPECT_EQ(reading::run_extraction(id)["ok"], true) << c.name;
        row = receipt(id);
        EXPECT_EQ(row["ocr_status"], "done") << c.name;
        EXPECT_TRUE(row["ocr_error"].is_null()) << c.name << ": a new reading clears the old failure";
        EXPECT_EQ(row["total_cents"], 5499) << c.name;
    }
}

// Each of these is refused before any request is made, so the count stays at zero until the limit
// case below.
TEST_F(ReaderTest, DocumentsThatCannotBeSentFailBeforeAnythingIsSent) {
    struct Case {
        const char* name;
        const char* file;
        std::string bytes;
        const char* want;
    };
    const std::vector<Case> cases = {
        {"HEIC photo", "photo.heic", "not really heic",
         "HEIC photos cannot be read directly. Convert it to JPG first (on iPhone: Settings > Camera > Formats > "
         "Most Compatible)."},
        {"large PDF", "big.pdf", std::string(5'000'000, 'x'), "PDF is too large to send (4882 KB)."},
        {"unknown type", "notes.txt", "hello", ".txt is not a document type this can read."},
    };
    for (const Case& c : cases) {
        const int64_t id = add_receipt(c.file, c.bytes);
        const json outcome = reading::run_extraction(id);
        // The whole outcome is compared, so a refusal carries exactly ok and error and no other
        // keys.
        EXPECT_EQ(outcome, json({{"ok", false}, {"error", c.want}})) << c.name;
        EXPECT_EQ(receipt(id)["ocr_error"], c.want) << c.name;
    }

    const int64_t gone = add_receipt("gone.png", photo());
    // The row stays in place but its file is deleted, which is the case the sentence below covers.
    std::filesystem::remove(receipt(gone)["file_path"].get<std::string>());
    EXPECT_EQ(reading::run_extraction(gone)["error"], "That file is no longer where it was filed.");
    EXPECT_EQ(fake->request_count(), 0u);

    // A PDF of exactly the limit is still sent.
    const int64_t limit = add_receipt("limit.pdf", std::string(reader::MAX_PDF_BYTES, 'x'));
    EXPECT_EQ(reading::run_extraction(limit)["ok"], true);
    EXPECT_EQ(fake->request_count(), 1u);

    // An id with no row throws NotFound instead of returning an ok false outcome.
    EXPECT_THROW(reading::run_extraction(99999), NotFound);
}

TEST_F(ReaderTest, AServiceThatCannotBeReachedIsKeptAsItsSentence) {
    const std::string address = fake->url();
    // Destroying the fake closes its listener, so the kept address now refuses connections.
    fake.reset();  // nothing listens there now
    const int64_t id = add_receipt("r.png", photo());
    const json outcome = reading::run_extraction(id);
    EXPECT_EQ(outcome["ok"], false);
    EXPECT_NE(outcome.value("error", "").find("Could not reach the Anthropic API"), std::string::npos)
        << outcome.dump();
    EXPECT_EQ(receipt(id)["ocr_status"], "failed");
}

// Pending rows are 1, 4 and 5.heic; run_pending(2) reads the two lowest, leaving the HEIC pending;
// the unlimited call then takes only that one, which fails before sending, giving ran 1, failed 1
// and two requests in all.
TEST_F(ReaderTest, RunPendingReadsOnlyWaitingReceiptsLowestFirst) {
    const int64_t first = add_receipt("1.png", photo(40, 40));
    const int64_t done = add_receipt("2.png", photo(41, 40), "done");
    const int64_t failed = add_receipt("3.png", photo(42, 40), "failed");
    const int64_t second = add_receipt("4.png", photo(43, 40));
    const int64_t third = add_receipt("5.heic", "heic");
    EXPECT_EQ(reading::run_pending(2), json({{"ran", 2}, {"succeeded", 2}, {"failed", 0}}));
    EXPECT_EQ(receipt(first)["ocr_status"], "done");
    EXPECT_EQ(receipt(second)["ocr_status"], "done");
    EXPECT_EQ(receipt(third)["ocr_status"], "pending");
    EXPECT_EQ(reading::run_pending(), json({{"ran", 1}, {"succeeded", 0}, {"failed", 1}}));
    // Seeded as done without fields, so a null vendor shows it was never read.
    EXPECT_EQ(receipt(done)["vendor"], nullptr) << "a read receipt is not read again";
    EXPECT_EQ(receipt(failed)["ocr_status"], "failed");
    EXPECT_EQ(fake->request_count(), 2u);
}

// Clears with_key before the base hook runs, so ANTHROPIC_API_KEY is never exported for these
// tests.
class ReaderWithoutKeyTest : public ReaderTest {
protected:
    void before_start() override {
        with_key = false;
        ReaderTest::before_start();
    }
};

TEST_F(ReaderWithoutKeyTest, AKeySavedOnTheKeysScreenIsUsedAtOnce) {
    const int64_t id = add_receipt("r.png", photo());
    EXPECT_FALSE(reader::available());
    // Without a key, run_pending reads nothing and answers with a note instead of counts.
    EXPECT_EQ(reading::run_pending(),
              json({{"ran", 0}, {"note", "No ANTHROPIC_API_KEY configured, so nothing was read."}}));
    // A single reading still records NOT_SET_UP on the receipt, so the screen can show why.
    EXPECT_EQ(reading::run_extraction(id), json({{"ok", false}, {"error", NOT_SET_UP}}));
    EXPECT_EQ(receipt(id)["ocr_error"], NOT_SET_UP);

    // Saving through the keys route takes effect without a restart, and the response does not echo
    // the key back.
    const Response saved = put("/api/credentials", {{"values", {{"ANTHROPIC_API_KEY", fake->key()}}}});
    ASSERT_EQ(saved.status, 200) << saved.text;
    EXPECT_EQ(saved.text.find(fake->key()), std::string::npos);
    EXPECT_TRUE(reader::available());
    EXPECT_EQ(reading::run_extraction(id)["ok"], true);
    // The first request the fake ever saw carries the key that was just saved.
    EXPECT_EQ(fake->requests().at(0).api_key, fake->key());
}

TEST_F(ReaderTest, TheBackgroundWorkerNeverHoldsUpRequestsOrTheBooks) {
    // Every reply is held back 1500 ms, so a reading stays in running long enough to probe.
    fake->set_mode(Mode::Slow, std::chrono::milliseconds(1500));
    const int64_t slow = add_receipt("slow.png", photo());
    const int64_t next = add_receipt("next.png", photo(50, 50));

    auto started = Clock::now();
    reading::read_later(slow);
    reading::read_later(next);
    // Handing the same receipt over twice still gives one reading, as the count of 2 below shows.
    reading::read_later(slow);  // handed over twice, read once
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(200)) << "handing over waits for nothing";

    // The worker is waiting on the service: requests are answered and the whole books can be
    // had at once, so no pass is held across the wait.
    const auto until = Clock::now() + std::chrono::seconds(5);
    // Waits up to 5 s for the worker to mark the slow receipt running, so the probes below happen
    // during the wait.
    while (receipt(slow)["ocr_status"] != "running" && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(receipt(slow)["ocr_status"], "running");
    started = Clock::now();
    EXPECT_EQ(get("/api/health").status, 200);
    EXPECT_EQ(get("/api/categories").status, 200);
    // 700 ms is well under the 1500 ms delay, so a request queued behind the worker would exceed
    // it.
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(700));
    started = Clock::now();
    { db::WholeFilePass whole; }
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(700));

    EXPECT_EQ(wait_until_read(slow)["ocr_status"], "done");
    EXPECT_EQ(wait_until_read(next)["ocr_status"], "done");
    // Two requests: one for the slow receipt and one for the next, confirming the repeat hand-off
    // was dropped.
    EXPECT_EQ(fake->request_count(), 2u);

    // A failure in the background is kept on the receipt too.
    fake->set_mode(Mode::Overloaded);
    const int64_t refused = add_receipt("refused.png", photo(52, 50));
    reading::read_later(refused);
    const json row = wait_until_read(refused);
    EXPECT_EQ(row["ocr_status"], "failed");
    EXPECT_NE(row.value("ocr_error", "").find("HTTP 529"), std::string::npos) << row.dump();
}

// An upload returns while the receipt is still pending, the reading is followed by polling the
// receipt's address, and the read route runs it again.
TEST_F(ReaderTest, AnUploadAnswersAtOnceAndItsReadingCanBeFollowedAndRepeated) {
    fake->set_mode(Mode::Slow, std::chrono::milliseconds(800));
    const std::string boundary = "----lwk-reader-boundary-51c2";
    const std::string body = "--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"Ink.png\"\r\n"
                             "Content-Type: image/png\r\n\r\n" + photo() + "\r\n--" + boundary + "--\r\n";
    const auto started = Clock::now();
    // Sent as raw multipart with this boundary, just as a browser form would send it.
    const Response uploaded = send("POST", "/api/receipts/upload", body, "multipart/form-data; boundary=" + boundary);
    ASSERT_EQ(uploaded.status, 200) << uploaded.text;
    // 600 ms is below the 800 ms delay, so a pass means the upload answered before any reply came
    // back.
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(600)) << "the upload waited for the reading";
    EXPECT_EQ(uploaded.body["receipt"]["ocr_status"], "pending");
    const int64_t id = uploaded.body["receipt"]["id"].get<int64_t>();

    // The screen follows the reading through the receipt's own address.
    json seen;
    // Polls the receipt's address every 25 ms for up to 10 s, stopping as soon as it reads done.
    for (const auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until;) {
        seen = get("/api/receipts/" + std::to_string(id)).body;
        if (seen["ocr_status"] == "done") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_EQ(seen["ocr_status"], "done") << seen.dump();
    EXPECT_EQ(seen["total_cents"], 5499);

    // Read again through the read address: a failure is kept, and a later reading replaces it.
    fake->set_mode(Mode::RateLimited);
    // The read route answers 200 even when the reading fails, and gives back the same outcome
    // run_extraction returns.
    Response read = post("/api/receipts/" + std::to_string(id) + "/read");
    ASSERT_EQ(read.status, 200) << read.text;
    EXPECT_EQ(read.body, json({{"ok", false}, {"error", "Rate limited by the Anthropic API. Try again shortly."}}));
    seen = get("/api/receipts/" + std::to_string(id)).body;
    EXPECT_EQ(seen["ocr_status"], "failed");
    EXPECT_EQ(seen["ocr_error"], "Rate limited by the Anthropic API. Try again shortly.");

    // A fenced reply is accepted, and it replaces the kept failure with a clean done state.
    fake->set_mode(Mode::Fenced);
    read = post("/api/receipts/" + std::to_string(id) + "/read");
    ASSERT_EQ(read.status, 200) << read.text;
    EXPECT_EQ(read.body["ok"], true);
    seen = get("/api/receipts/" + std::to_string(id)).body;
    EXPECT_EQ(seen["ocr_status"], "done");
    EXPECT_TRUE(seen["ocr_error"].is_null());
    // Unknown ids give 404 both when fetching and when reading.
    EXPECT_EQ(get("/api/receipts/999999").status, 404);
    EXPECT_EQ(post("/api/receipts/999999/read").status, 404);
}

}  // namespace
