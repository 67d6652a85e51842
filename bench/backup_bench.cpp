// Back Up Now on a book of 100,000 entries: the whole run (snapshot, copy to the
// documents folder, workbook mirror, pruning), and its parts on their own.
// Usage: backup_bench [Google Benchmark flags]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "config/config.h"
#include "db/db.h"
#include "fy.h"
#include "services/backups/backups.h"

namespace {

namespace fs = std::filesystem;

constexpr int ENTRIES = 100000;

// Temporary books with ENTRIES entries over three years, made once per process.
class Book {
public:
    Book() : root_(fs::temp_directory_path() / ("lwk-backup-bench-" + std::to_string(getpid()))) {
        setenv("LWK_STATE_DIR", (root_ / "state").c_str(), 1);
        setenv("LWK_DOCS_ROOT", (root_ / "docs").c_str(), 1);
        config::init();
        config::ensure_dirs();
        db::migrate();
        fill();
    }
    ~Book() {
        db::close_all();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    fs::path root() const { return root_; }

private:
    // One category is made for each of the five kinds, and each entry takes kind i % 5. Only
    // income (k == 0) is positive. For example, i = 5 gives +685 cents with 62 of GST, and i = 7
    // gives an expense of -759. Every 50th entry is 'void'; these all fall on income, since 50 is
    // a multiple of 5.
    static void fill() {
        const char* kinds[] = {"income", "cogs", "expense", "drawings", "transfer"};
        int64_t categories[5];
        for (int k = 0; k < 5; ++k)
            categories[k] = db::insert("categories", {{"code", std::string("B-") + kinds[k]},
                                                      {"name", std::string("Bench ") + kinds[k]},
                                                      {"kind", kinds[k]}});
        const int64_t account = db::insert("accounts", {{"name", "Bench bank"}, {"kind", "bank"}});
        const int64_t first = fy::Date{2022, 7, 1}.days();
        for (int i = 0; i < ENTRIES; ++i) {
            // The 100,000 entries spread over three years from 2022-07-01, i % 1095 days in.
            const fy::Date d = fy::Date::from_days(first + i % 1095);
            const int k = i % 5;
            const int64_t cents = (k == 0 ? 1 : -1) * (500 + (i * 37) % 20000);
            db::execute(
                "INSERT INTO transactions (txn_date, account_id, category_id, description, reference, amount_cents, "
                "gst_cents, fy, quarter, source, status, business_use_pct) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)",
                {d.iso(), account, categories[k], "Bench entry number " + std::to_string(i), "REF" + std::to_string(i),
                 cents, cents / 11, fy::fy_of(d), fy::quarter_of(d), "manual", i % 50 == 0 ? "void" : "confirmed",
                 100});
        }
        db::commit();
    }

    fs::path root_;
};

Book& book() {
    static Book b;
    return b;
}

void BM_BackupRun(benchmark::State& state) {
    book();
    // Per the header, run(true) times the whole run. BM_LocalBackupOnly below passes false
    // instead.
    for (auto _ : state) benchmark::DoNotOptimize(backups::run(true));
}
BENCHMARK(BM_BackupRun)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WorkbookMirror(benchmark::State& state) {
    // Calling book() through root() builds the books if needed. Every iteration writes the
    // workbook to this same path.
    const fs::path target = book().root() / "mirror.xlsx";
    for (auto _ : state) backups::write_xlsx_mirror(target);
}
BENCHMARK(BM_WorkbookMirror)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LocalBackupOnly(benchmark::State& state) {
    book();
    for (auto _ : state) benchmark::DoNotOptimize(backups::run(false));
}
BENCHMARK(BM_LocalBackupOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Inspect(benchmark::State& state) {
    // One backup is made before the loop, so only inspect() is timed. The file is the path under
    // the result's "local" key.
    const std::string file = backups::run(false)["local"];
    for (auto _ : state) benchmark::DoNotOptimize(backups::inspect(file));
}
BENCHMARK(BM_Inspect)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
