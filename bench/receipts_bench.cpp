// Receipts at the size a phone makes them: filing photos of 3-4 MB, preparing each for the
// reader, thumbnails for the review queue, and the queue itself over books with 10,000
// receipts waiting.
//  1. Photos of about 4000 x 3000 pixels are made once in memory (smooth gradients and
//     soft shapes under a fine grain, written as JPEG with libjpeg; the grain is tuned on
//     the first photo so each lands between 3 and 4 MB), then each is filed through
//     receipts::ingest_bytes: time per photo (median and worst) and the process's peak
//     memory before and after.
//  2. Each photo is prepared for the reader (decoded, shrunk to the longest edge sent,
//     written as JPEG): time per photo and peak memory after.
//     Then each filed receipt's thumbnail for the review queue is asked for twice: the
//     first time it is made from the stored file and kept, the second time it is read back.
//  3. The filed receipts are replaced by 10,000 waiting ones written straight into the
//     table; the queue is asked for its default page and for all 10,000: median and worst
//     of several runs, with and without turning the rows into JSON text, the query plan,
//     and the same with a trial index on receipts (dropped again afterwards).
// Prints plain lines; not a Google Benchmark program.
// Usage: receipts_bench [--photos N] [--runs N] [--queue N]
// RECEIPTS_BENCH_INDEX=<CREATE INDEX statement> tries that index in place of the default
// trial. Other options starting with "--" are ignored.
#include <cstdio>  // before jpeglib.h, which uses FILE without including it

#include <jpeglib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "db/db.h"
#include "services/receipts/reader.h"
#include "services/receipts/receipts.h"
#include "support/json.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int WIDTH = 4000;
constexpr int HEIGHT = 3000;
constexpr size_t LOW_BYTES = 3'000'000;
constexpr size_t HIGH_BYTES = 4'000'000;
constexpr double TARGET_MS = 50;

// The queue's own query, as the review code asks it, for its plan.
constexpr const char* QUEUE_SQL =
    "SELECT r.*, c.name AS suggested_category_name, c.code AS suggested_category_code "
    "FROM receipts r LEFT JOIN categories c ON c.id = r.suggested_category_id "
    "WHERE r.txn_id IS NULL "
    "ORDER BY CASE WHEN r.ocr_status = 'done' THEN 0 ELSE 1 END, r.added_at DESC, r.id DESC LIMIT ?";

constexpr const char* TRIAL_INDEX =
    "CREATE INDEX bench_ix_receipts_queue ON receipts("
    "CASE WHEN ocr_status = 'done' THEN 0 ELSE 1 END, added_at DESC, id DESC) WHERE txn_id IS NULL";

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double peak_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;  // kilobytes on Linux
}

// Resident memory now (the peak above never falls, so it hides what a later step holds).
double resident_mb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024 * 1024);
}

struct Spread {
    double median = 0, worst = 0, total = 0;
};

Spread spread(std::vector<double> times) {
    Spread s;
    if (times.empty()) return s;
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    s.median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    s.worst = times.back();
    for (double t : times) s.total += t;
    return s;
}

// xorshift64*: fast, and enough for picture grain.
struct Random {
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Dull;
    }
    double unit() { return (next() >> 11) * (1.0 / 9007199254740992.0); }
};

// libjpeg must not return from error_exit, and an exception cannot pass through its C
// frames: a bench that cannot write its photos stops.
void jpeg_failed(j_common_ptr info) {
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    std::fprintf(stderr, "receipts_bench: the JPEG writer failed: %s\n", message);
    std::exit(1);
}

std::string encode_jpeg(const std::vector<unsigned char>& rgb, int quality) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    errors.error_exit = jpeg_failed;
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    jpeg_mem_dest(&info, &out, &out_size);
    info.image_width = WIDTH;
    info.image_height = HEIGHT;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(rgb.data()) + static_cast<size_t>(info.next_scanline) * WIDTH * 3;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(out), out_size);
    std::free(out);
    return bytes;
}

// One photo's pixels: a lit sheet of paper on a table (two gradients crossing, a few soft
// bright and dark shapes, faint printed lines), under a per-pixel grain of `grain` levels.
void paint(std::vector<unsigned char>& rgb, int photo, double grain) {
    Random random(static_cast<uint64_t>(photo) + 1);
    double tint[3], slope_x[3], slope_y[3];
    for (int c = 0; c < 3; ++c) {
        tint[c] = 100 + 50 * random.unit();
        slope_x[c] = (random.unit() - 0.5) * 80 / WIDTH;
        slope_y[c] = (random.unit() - 0.5) * 80 / HEIGHT;
    }
    // Soft shapes are made separable (a bump across times a bump down) so each pixel costs
    // a few multiplications, not an exponential.
    constexpr int SHAPES = 6;
    std::vector<float> across[SHAPES], down[SHAPES];
    double strength[SHAPES];
    for (int k = 0; k < SHAPES; ++k) {
        const double cx = random.unit() * WIDTH, cy = random.unit() * HEIGHT;
        const double r = 300 + random.unit() * 900;
        strength[k] = (random.unit() - 0.5) * 50;
        across[k].resize(WIDTH);
        down[k].resize(HEIGHT);
        for (int x = 0; x < WIDTH; ++x) across[k][x] = static_cast<float>(std::exp(-((x - cx) * (x - cx)) / (2 * r * r)));
        for (int y = 0; y < HEIGHT; ++y) down[k][y] = static_cast<float>(std::exp(-((y - cy) * (y - cy)) / (2 * r * r)));
    }
    const int line_gap = 60 + photo % 40;
    std::vector<float> light(WIDTH);
    for (int y = 0; y < HEIGHT; ++y) {
        std::fill(light.begin(), light.end(), 0.0f);
        for (int k = 0; k < SHAPES; ++k) {
            const float d = static_cast<float>(strength[k]) * down[k][y];
            for (int x = 0; x < WIDTH; ++x) light[x] += d * across[k][x];
        }
        const bool printed = y % line_gap < 4 && y > HEIGHT / 6 && y < HEIGHT * 5 / 6;
        unsigned char* row = rgb.data() + static_cast<size_t>(y) * WIDTH * 3;
        for (int x = 0; x < WIDTH; ++x) {
            const uint64_t bits = random.next();
            const double ink = printed && x > WIDTH / 5 && x < WIDTH * 4 / 5 && (x / 23) % 5 != 0 ? -45 : 0;
            for (int c = 0; c < 3; ++c) {
                // Three grain samples per draw; the sum of two is softer than a flat spread.
                const double g = (static_cast<int>((bits >> (c * 20)) & 0x3FF) + static_cast<int>((bits >> (c * 20 + 10)) & 0x3FF) - 1023) / 1023.0;
                const double v = tint[c] + slope_x[c] * x + slope_y[c] * y + light[x] + ink + g * grain;
                row[x * 3 + c] = static_cast<unsigned char>(std::clamp(v, 0.0, 255.0));
            }
        }
    }
}

struct Photos {
    std::vector<std::string> jpegs;
    double grain = 0;
    int quality = 92;
};

// Makes `count` photos; the grain is settled on the first so that it lands in 3-4 MB.
Photos make_photos(int count) {
    Photos photos;
    std::vector<unsigned char> rgb(static_cast<size_t>(WIDTH) * HEIGHT * 3);
    double low = 0, high = 48, grain = 16;
    for (int attempt = 0; attempt < 8; ++attempt) {
        paint(rgb, 0, grain);
        const size_t size = encode_jpeg(rgb, photos.quality).size();
        if (size >= LOW_BYTES + 250'000 && size <= HIGH_BYTES - 250'000) break;
        (size < LOW_BYTES + 250'000 ? low : high) = grain;
        grain = (low + high) / 2;
    }
    photos.grain = grain;
    for (int i = 0; i < count; ++i) {
        paint(rgb, i, grain);
        photos.jpegs.push_back(encode_jpeg(rgb, photos.quality));
    }
    return photos;
}

void print_spread(const char* what, const std::vector<double>& times) {
    const Spread s = spread(times);
    std::printf("%-44s median %8.2f ms  worst %8.2f ms  total %8.2f s  (%zu)\n", what, s.median, s.worst,
                s.total / 1000, times.size());
}

// ---- 3. the review queue ----

void fill_queue(int count) {
    db::execute("DELETE FROM receipts");
    db::commit();
    std::vector<int64_t> categories;
    const char* codes[] = {"Q-OFF", "Q-FUEL", "Q-MEAL", "Q-SOFT", "Q-POST", "Q-TOOL", "Q-PHONE", "Q-TRAV"};
    for (const char* code : codes)
        categories.push_back(db::insert(
            "categories", {{"code", code}, {"name", std::string("Bench ") + code}, {"kind", "expense"}}));
    const char* statuses[] = {"done", "done", "done", "done", "done", "done", "done", "pending", "failed", "skipped"};
    const char* vendors[] = {"Officeworks Springvale", "Ampol Clayton", "Bunnings Oakleigh", "Australia Post",
                             "JB Hi-Fi Chadstone", "Telstra", "Coles Express"};
    Random random(4242);
    for (int i = 0; i < count; ++i) {
        const std::string status = statuses[i % 10];
        const bool read = status == "done";
        const int day = i % 365, month = 1 + day / 31 % 12, mday = 1 + day % 28;
        char date[11], added[26];
        std::snprintf(date, sizeof date, "2026-%02d-%02d", month, mday);
        std::snprintf(added, sizeof added, "2026-%02d-%02dT%02d:%02d:%02d+11:00", month, mday, i % 24, i % 60,
                      (i * 7) % 60);
        char hash[65];
        for (int k = 0; k < 64; k += 16)
            std::snprintf(hash + k, 17, "%016llx", static_cast<unsigned long long>(random.next()));
        const int64_t total = 500 + static_cast<int64_t>(random.next() % 60000);
        const std::string vendor = vendors[i % 7];
        json fields = nullptr;
        if (read)
            fields = {{"vendor", vendor},           {"abn", "12 345 678 901"},
                      {"date", date},               {"reference", "INV" + std::to_string(100000 + i)},
                      {"total", total / 100.0},     {"gst", total / 1100.0},
                      {"currency", "AUD"},          {"payment_method", "card"},
                      {"description", "Supplies"},  {"category_code", codes[i % 8]},
                      {"confidence", 0.9},          {"line_items", json::array({{{"text", "Item"}, {"amount", total / 100.0}}})},
                      {"_usage", {{"input_tokens", 1800}, {"output_tokens", 210}}}};
        db::execute(
            "INSERT INTO receipts (file_path, original_name, sha256, mime, bytes, added_at, source, ocr_status, "
            "ocr_error, ocr_json, confidence, vendor, reference, doc_date, total_cents, gst_cents, "
            "suggested_category_id) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
            {"/books/staging/" + std::string(hash) + ".jpg", "IMG_" + std::to_string(4000 + i) + ".jpg", hash,
             "image/jpeg", 3'400'000 + i, added, i % 3 ? "upload" : "inbox", status,
             status == "failed" ? json("The reader did not answer in time, so this receipt was not read. "
                                       "Nothing in the books changed. Try reading it again.")
                                : json(nullptr),
             read ? json(fields.dump()) : json(nullptr), read ? json(0.9) : json(nullptr),
             read ? json(vendor) : json(nullptr), read ? json("INV" + std::to_string(100000 + i)) : json(nullptr),
             read ? json(date) : json(nullptr), read ? json(total) : json(nullptr),
             read ? json(total / 11) : json(nullptr), read ? json(categories[i % 8]) : json(nullptr)});
    }
    db::commit();
    db::execute("ANALYZE");
    db::commit();
}

void print_plan(int limit) {
    std::printf("  plan (LIMIT %d):\n", limit);
    for (const json& row : db::query(std::string("EXPLAIN QUERY PLAN ") + QUEUE_SQL, {limit}))
        std::printf("    %s\n", row.value("detail", std::string()).c_str());
}

// Times queue(limit) `runs` times after one warm-up; also with the rows turned to text.
struct QueueTimes {
    Spread rows, text;
    size_t count = 0, text_bytes = 0;
};

QueueTimes time_queue(int limit, int runs) {
    QueueTimes out;
    json warm = receipts::queue(limit);
    out.count = warm.size();
    out.text_bytes = warm.dump().size();
    std::vector<double> rows, text;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        json q = receipts::queue(limit);
        rows.push_back(ms_since(start));
        start = Clock::now();
        json again = receipts::queue(limit);
        const std::string dumped = again.dump();
        text.push_back(ms_since(start));
        if (q.size() != out.count || dumped.size() != out.text_bytes) throw std::runtime_error("the queue changed between runs");
    }
    out.rows = spread(rows);
    out.text = spread(text);
    return out;
}

void report_queue(const char* label, int runs) {
    for (int limit : {100, 10000}) {
        const QueueTimes t = time_queue(limit, runs);
        std::printf("%s queue(%d): %zu rows, %.1f KB as JSON\n", label, limit, t.count, t.text_bytes / 1024.0);
        std::printf("    rows            median %7.2f ms  worst %7.2f ms  %s\n", t.rows.median, t.rows.worst,
                    t.rows.median <= TARGET_MS ? "(within 50 ms)" : "(OVER 50 ms)");
        std::printf("    rows + JSON     median %7.2f ms  worst %7.2f ms  %s\n", t.text.median, t.text.worst,
                    t.text.median <= TARGET_MS ? "(within 50 ms)" : "(OVER 50 ms)");
    }
}

// Index names in this bench's own trial, so it can drop what it made.
std::string index_name(const std::string& statement) {
    const auto on = statement.find(" ON ");
    const auto index = statement.find("INDEX ");
    if (on == std::string::npos || index == std::string::npos) return "";
    std::string name = statement.substr(index + 6, on - index - 6);
    if (name.rfind("IF NOT EXISTS ", 0) == 0) name = name.substr(14);
    return name;
}

}  // namespace

int main(int argc, char** argv) {
    int photo_count = 100, runs = 15, queue_rows = 10000;
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--photos") photo_count = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--runs") runs = std::max(3, std::atoi(argv[++i]));
        else if (arg == "--queue") queue_rows = std::max(1, std::atoi(argv[++i]));
    }
    const fs::path root = fs::temp_directory_path() / ("lwk-receipts-bench-" + std::to_string(getpid()));
    setenv("LWK_STATE_DIR", (root / "state").c_str(), 1);
    setenv("LWK_DOCS_ROOT", (root / "docs").c_str(), 1);
    unsetenv("ANTHROPIC_API_KEY");  // nothing here reaches the model service
    int status = 0;
    try {
        config::init();
        config::ensure_dirs();
        db::migrate();

        // ---- 1. filing ----
        auto start = Clock::now();
        const Photos photos = make_photos(photo_count);
        size_t smallest = SIZE_MAX, largest = 0, all = 0;
        for (const auto& p : photos.jpegs) {
            smallest = std::min(smallest, p.size());
            largest = std::max(largest, p.size());
            all += p.size();
        }
        std::printf("== %d photos of %d x %d made in %.1f s: %.2f to %.2f MB each (%.0f MB in all; grain %.1f, quality %d)\n",
                    photo_count, WIDTH, HEIGHT, ms_since(start) / 1000, smallest / 1e6, largest / 1e6, all / 1e6,
                    photos.grain, photos.quality);
        if (smallest < LOW_BYTES || largest > HIGH_BYTES) std::printf("   (some photos fall outside 3-4 MB)\n");

        const double peak_before = peak_mb(), resident_before = resident_mb();
        std::vector<double> filing;
        std::vector<int64_t> ids;
        int added = 0;
        for (int i = 0; i < photo_count; ++i) {
            start = Clock::now();
            const json row = receipts::ingest_bytes(photos.jpegs[i], "IMG_" + std::to_string(1000 + i) + ".jpg", "upload");
            filing.push_back(ms_since(start));
            if (!row.value("_duplicate", false)) ++added;
            ids.push_back(row["id"].get<int64_t>());
        }
        const double peak_after_filing = peak_mb();
        std::printf("== filing through receipts::ingest_bytes (%d filed as new)\n", added);
        print_spread("  per photo", filing);
        std::printf("  peak memory (ru_maxrss): %.0f MB before filing (photos held in memory), %.0f MB after "
                    "(+%.0f MB)\n",
                    peak_before, peak_after_filing, peak_after_filing - peak_before);
        std::printf("  resident now: %.0f MB before filing, %.0f MB after\n", resident_before, resident_mb());

        // ---- 2. preparing for the reader ----
        std::vector<double> preparing;
        size_t sent = 0;
        int edge = 0;
        for (const auto& p : photos.jpegs) {
            start = Clock::now();
            const reader::PreparedImage prepared = reader::prepare_image(p);
            preparing.push_back(ms_since(start));
            sent += prepared.jpeg.size();
            edge = std::max({edge, prepared.width, prepared.height});
        }
        const double peak_after_preparing = peak_mb();
        std::printf("== preparing for the reader through reader::prepare_image (decode, shrink to %d px, JPEG)\n", edge);
        print_spread("  per photo", preparing);
        std::printf("  %.0f KB sent per photo on average; peak memory after: %.0f MB (+%.0f MB over filing)\n",
                    sent / 1024.0 / photo_count, peak_after_preparing, peak_after_preparing - peak_after_filing);

        // ---- thumbnails for the review queue: made from the stored file once, then kept ----
        std::vector<double> making, kept;
        size_t thumb_bytes = 0;
        for (int64_t id : ids) {
            start = Clock::now();
            thumb_bytes += receipts::thumbnail_of(id).size();
            making.push_back(ms_since(start));
        }
        const double peak_after_thumbnails = peak_mb();
        for (int64_t id : ids) {
            start = Clock::now();
            receipts::thumbnail_of(id);
            kept.push_back(ms_since(start));
        }
        std::printf("== thumbnails through receipts::thumbnail_of (longest side %d px)\n", receipts::THUMBNAIL_EDGE);
        print_spread("  first asked (made and kept)", making);
        print_spread("  asked again (kept one read)", kept);
        std::printf("  %.1f KB per thumbnail on average; peak memory after: %.0f MB\n",
                    thumb_bytes / 1024.0 / std::max<size_t>(1, ids.size()), peak_after_thumbnails);

        // ---- 3. the review queue ----
        start = Clock::now();
        fill_queue(queue_rows);
        std::printf("== review queue over %lld waiting receipts (written in %.1f s); median of %d runs\n",
                    static_cast<long long>(db::scalar("SELECT COUNT(*) FROM receipts WHERE txn_id IS NULL").get<int64_t>()),
                    ms_since(start) / 1000, runs);
        print_plan(100);
        report_queue("  as shipped:", runs);

        std::string trial = TRIAL_INDEX;
        if (const char* sql = std::getenv("RECEIPTS_BENCH_INDEX")) trial = sql;
        db::execute_script(trial);
        db::execute("ANALYZE");
        db::commit();
        std::printf("== with a trial index: %s\n", trial.c_str());
        print_plan(100);
        report_queue("  with index: ", runs);
        if (const std::string name = index_name(trial); !name.empty()) {
            db::execute_script("DROP INDEX IF EXISTS " + name);
            db::commit();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "receipts_bench: %s\n", e.what());
        status = 1;
    }
    db::close_all();
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return status;
}
