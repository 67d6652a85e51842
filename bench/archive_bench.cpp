// The receipts archive's summary and listing with 10,000 indexed files beside 100,000
// entries, and a whole matching pass over them.
// Usage: archive_bench [Google Benchmark flags]; ARCHIVE_BENCH_SQL=<statements> runs them
// on the filled books first (to try an index).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "config/config.h"
#include "db/db.h"
#include "fy.h"
#include "services/receipts/archive.h"

namespace {

namespace fs = std::filesystem;

constexpr int ENTRIES = 100000;
constexpr int FILES = 10000;

// Each benchmark calls book(), so these books are made once per process. The folder name carries
// the process id, so two runs at once do not share a folder. Both variables are set before
// config::init(), config::ensure_dirs() and db::migrate() run.
class Book {
public:
    Book() : root_(fs::temp_directory_path() / ("lwk-archive-bench-" + std::to_string(getpid()))) {
        setenv("LWK_STATE_DIR", (root_ / "state").c_str(), 1);
        setenv("LWK_DOCS_ROOT", (root_ / "docs").c_str(), 1);
        config::init();
        config::ensure_dirs();
        db::migrate();
        fill();
    }
    // This runs at process exit, because the only Book is the function-local static in book(). The
    // connections are closed before the folder is removed, and remove_all reports failure through
    // `ignored` instead of throwing.
    ~Book() {
        db::close_all();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

private:
    static void fill() {
        const int64_t category = db::insert("categories", {{"code", "B-EXP"}, {"name", "Bench expense"}, {"kind", "expense"}});
        const int64_t account = db::insert("accounts", {{"name", "Bench bank"}, {"kind", "bank"}});
        const int64_t first = fy::Date{2022, 7, 1}.days();
        for (int i = 0; i < ENTRIES; ++i) {
            // Dates cycle over 1095 days from 2022-07-01, about 91 entries a day. For example, i =
            // 1096 gives first + 1, which is 2022-07-02. For i = 1 the amount is -(500 + 37) =
            // -537 cents, and the GST is -537 / 11 = -48 because integer division truncates toward
            // zero. Every amount lies between -500 and -20499 cents.
            const fy::Date d = fy::Date::from_days(first + i % 1095);
            const int64_t cents = -(500 + (i * 37) % 20000);
            db::execute(
                "INSERT INTO transactions (txn_date, account_id, category_id, description, amount_cents, gst_cents, fy, "
                "quarter, source, status, business_use_pct) VALUES (?,?,?,?,?,?,?,?,?,?,?)",
                {d.iso(), account, category, "Bench entry " + std::to_string(i), cents, cents / 11, fy::fy_of(d),
                 fy::quarter_of(d), "manual", "confirmed", 100});
        }
        // The statuses are taken by i % 6, so the 10,000 files split into groups of 1,666 or
        // 1,667.
        const char* statuses[] = {"unknown", "matched", "ambiguous", "unmatched", "ignored", "logged"};
        for (int i = 0; i < FILES; ++i) {
            // Files step 7 days apart, wrapping at 1095 days. One file in four (i % 4 == 0) is
            // unparseable, with a null date and amount. One in fifty (i % 50 == 0) has a null
            // fy_guess.
            const fy::Date d = fy::Date::from_days(first + (i * 7) % 1095);
            const bool named = i % 4 != 0;
            db::insert("receipt_index",
                       {{"path", "/bench/" + std::to_string(i) + ".pdf"},
                        {"filename", std::to_string(i) + ".pdf"},
                        {"folder", "FY" + fy::fy_folder(fy::fy_of(d))},
                        {"modified_at", d.iso()},
                        {"fy_guess", i % 50 == 0 ? json(nullptr) : json(fy::fy_of(d))},
                        {"parse_kind", named ? "convention" : "unparseable"},
                        {"parsed_date", named ? json(d.iso()) : json(nullptr)},
                        {"parsed_amount_cents", named ? json(500 + (i * 37) % 20000) : json(nullptr)},
                        {"read_status", "not_read"},
                        {"match_status", statuses[i % 6]},
                        {"scanned_at", "2026-01-01T00:00:00+00:00"}});
        }
        db::commit();
        // The optional statements run on the filled, committed books. ANALYZE comes after them, so
        // an index they add has statistics before any timing starts.
        if (const char* sql = std::getenv("ARCHIVE_BENCH_SQL")) db::execute_script(sql);  // try an index
        db::execute("ANALYZE");
        db::commit();
    }
    fs::path root_;
};

Book& book() {
    static Book b;
    return b;
}

void BM_SummaryAllYears(benchmark::State& state) {
    book();
    for (auto _ : state) benchmark::DoNotOptimize(archive::summary());
}
BENCHMARK(BM_SummaryAllYears)->Unit(benchmark::kMillisecond);

void BM_SummaryOneYear(benchmark::State& state) {
    book();
    // This covers a single year, for comparison with all years above.
    for (auto _ : state) benchmark::DoNotOptimize(archive::summary(std::string("2023-24")));
}
BENCHMARK(BM_SummaryOneYear)->Unit(benchmark::kMillisecond);

void BM_ListingUnmatchedOfAYear(benchmark::State& state) {
    book();
    for (auto _ : state) benchmark::DoNotOptimize(archive::listing(std::string("2023-24"), "unmatched", 200));
}
BENCHMARK(BM_ListingUnmatchedOfAYear)->Unit(benchmark::kMillisecond);

void BM_ListingAll(benchmark::State& state) {
    book();
    for (auto _ : state) benchmark::DoNotOptimize(archive::listing(std::nullopt, "all", 1000));
}
BENCHMARK(BM_ListingAll)->Unit(benchmark::kMillisecond);

// Iterations(3) fixes the count because each pass is slow.
void BM_MatchAll(benchmark::State& state) {
    book();
    for (auto _ : state) {
        state.PauseTiming();
        // Statuses left by the previous pass are reset to 'unknown' and committed while timing is
        // paused. This gives every timed match() the same work. Files marked 'ignored' or 'logged'
        // keep their status.
        db::execute("UPDATE receipt_index SET match_status = 'unknown' WHERE match_status IN ('matched', 'ambiguous', 'unmatched')");
        db::commit();
        state.ResumeTiming();
        benchmark::DoNotOptimize(archive::match());
    }
}
BENCHMARK(BM_MatchAll)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
