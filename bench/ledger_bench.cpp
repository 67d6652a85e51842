// The entry list and account balances on a book of 100,000 entries over three years.
// Targets: a list page of 200 (with or without a search) at most 10 ms median; account
// balances at most 20 ms. Run with --benchmark_repetitions=5 for medians.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "config/config.h"
#include "db/db.h"
#include "fy.h"
#include "services/ledger/ledger.h"
#include "services/ledger/seed.h"

namespace {

namespace fs = std::filesystem;

// The number of entries generated, and also the count at or above which an existing book is reused
// without adding more.
constexpr int ENTRIES = 100000;

// One category code with four description stems and an amount range in cents. An amount is low
// plus a draw modulo (high - low), so low is reachable and high is not, and high must exceed low.
struct Kind {
    const char* code;
    const char* words[4];
    int64_t low, high;  // cents
};
// An entry's kind is picked by index, and that same index picks its category id from the vector
// filled in the same order below, so the two must stay aligned.
const Kind KINDS[] = {
    {"INC-BL", {"BrickLink order", "Order", "Sale to buyer", "Parts order"}, 500, 30000},
    {"INC-BO", {"Brick Owl order", "Order", "Sale", "Minifigure order"}, 500, 20000},
    {"INC-SHIP", {"Postage charged", "Shipping", "Postage", "Tracked postage"}, 300, 2500},
    {"EXP-POSTAGE", {"Satchels x 50", "Post office", "Stamps", "Courier pickup"}, 200, 9000},
    {"EXP-FEES", {"BrickLink fee", "Brick Owl fee", "Selling fee", "Commission"}, 50, 4000},
    {"COGS-INV", {"Bulk lot", "Auction win", "Retail sets", "Garage sale bricks"}, 1000, 90000},
    {"EXP-OTHER", {"Bubble wrap", "Tape", "Sorting trays", "Cleaning cloths"}, 100, 5000},
    {"TRF-INTERNAL", {"Transfer to savings", "Transfer", "Move to tax account", "Sweep"}, 1000, 200000},
};

// The books live in a new temporary folder, or in LWK_BENCH_DIR when it is set (kept
// afterwards and reused by the next run, for looking at query plans).
fs::path make_books(bool& keep) {
    // The folder is kept only when the variable is set to a non-empty value.
    const char* kept = std::getenv("LWK_BENCH_DIR");
    keep = kept && *kept;
    // mkdtemp rewrites the Xs in place, so the pattern must be a writable array rather than a
    // string literal.
    char pattern[] = "/tmp/lwk-bench-XXXXXX";
    fs::path root = keep ? fs::path(kept) : fs::path(mkdtemp(pattern));
    fs::create_directories(root);
    // Both folders are pointed inside root before config::init runs.
    setenv("LWK_STATE_DIR", (root / "state").c_str(), 1);
    setenv("LWK_DOCS_ROOT", (root / "docs").c_str(), 1);
    config::init();
    config::ensure_dirs();
    db::migrate();
    seed::run();
    // LWK_BENCH_CACHE_KB tries a larger page cache than the program's connections use.
    if (const char* kb = std::getenv("LWK_BENCH_CACHE_KB"))
        db::execute_script("PRAGMA cache_size = -" + std::to_string(std::atoi(kb)));
    // One account tracks its balance from an opening date, as a set-up book does.
    db::execute("UPDATE accounts SET opening_date = '2024-07-01' WHERE name = 'Business bank account'");
    // Committed before the count check, so on a reused book the seed and opening-date update are
    // stored even when generation is skipped.
    db::commit();
    // A reused book that already holds ENTRIES or more entries returns here, so the timing line
    // below is printed only when a book is built.
    if (db::scalar("SELECT COUNT(*) FROM transactions").get<int64_t>() >= ENTRIES) return root;

    std::vector<int64_t> categories, accounts, contacts;
    for (const auto& k : KINDS) categories.push_back(ledger::category_by_code(k.code)["id"].get<int64_t>());
    for (const auto& a : ledger::account_balances(true)) accounts.push_back(a["id"].get<int64_t>());
    // 200 vendors; about one entry in four gets one of them.
    for (int i = 0; i < 200; ++i)
        contacts.push_back(db::insert("contacts", {{"name", "Supplier " + std::to_string(i)}, {"kind", "vendor"}}));

    // A fixed seed builds the same book every run, but only while the order of draws below stays
    // the same. Each conditional draws once to decide and once more when true, so reordering or
    // adding a draw changes every later entry.
    std::mt19937_64 rng(42);
    // Offsets 0 to 1095 from 2022-07-01 span three years: 365 + 365 + 366 days reach 2025-07-01,
    // so the last day is 2025-06-30. These are the years 2022-23 to 2024-25 that the list
    // benchmarks ask for.
    const int64_t first_day = fy::Date{2022, 7, 1}.days();
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < ENTRIES; ++i) {
        const size_t k = rng() % std::size(KINDS);
        const Kind& kind = KINDS[k];
        ledger::NewEntry e;
        e.txn_date = fy::Date::from_days(first_day + static_cast<int64_t>(rng() % 1096)).iso();
        e.description = std::string(kind.words[rng() % 4]) + " #" + std::to_string(i);
        // For example, INC-SHIP gives 300 + r % 2200, which is 300 to 2499 cents.
        e.amount_cents = kind.low + static_cast<int64_t>(rng() % static_cast<uint64_t>(kind.high - kind.low));
        // About one entry in 50 has no category, one in 3 has a reference, half are csv and one in
        // 40 is void.
        e.category_id = rng() % 50 == 0 ? std::nullopt : std::optional<int64_t>(categories[k]);
        e.account_id = accounts[rng() % accounts.size()];
        if (rng() % 4 == 0) e.contact_id = contacts[rng() % contacts.size()];
        if (rng() % 3 == 0) e.reference = "INV-" + std::to_string(rng() % 100000);
        e.source = rng() % 2 ? "csv" : "bricklink";
        if (rng() % 40 == 0) e.status = "void";
        ledger::add_transaction(e);
    }
    db::commit();  // no ANALYZE: the program never runs it, so neither does this
    // Timed from just before the loop, so migration and seeding are not counted.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("built %d entries in %.2f s (%.0f entries/s)\n", ENTRIES, seconds, ENTRIES / seconds);
    return root;
}

void BM_ListPageOneYear(benchmark::State& state) {
    ledger::ListQuery q;
    q.fy = "2024-25";
    q.limit = 200;
    for (auto _ : state) benchmark::DoNotOptimize(ledger::list_transactions(q));
}
BENCHMARK(BM_ListPageOneYear)->Unit(benchmark::kMillisecond);

void BM_ListPageOldestYear(benchmark::State& state) {
    ledger::ListQuery q;
    q.fy = "2022-23";
    q.limit = 200;
    for (auto _ : state) benchmark::DoNotOptimize(ledger::list_transactions(q));
}
BENCHMARK(BM_ListPageOldestYear)->Unit(benchmark::kMillisecond);

void BM_ListPageOneAccount(benchmark::State& state) {
    ledger::ListQuery q;
    q.fy = "2023-24";
    // The account is looked up once, before the timed loop, so only the list query is measured.
    // This relies on an account named "Cash".
    q.account_id = ledger::account_by_name("Cash")["id"].get<int64_t>();
    q.limit = 200;
    for (auto _ : state) benchmark::DoNotOptimize(ledger::list_transactions(q));
}
BENCHMARK(BM_ListPageOneAccount)->Unit(benchmark::kMillisecond);

// No year is set, so the page is taken from all three years.
void BM_ListPageEveryYear(benchmark::State& state) {
    ledger::ListQuery q;
    q.limit = 200;
    for (auto _ : state) benchmark::DoNotOptimize(ledger::list_transactions(q));
}
BENCHMARK(BM_ListPageEveryYear)->Unit(benchmark::kMillisecond);

void BM_ListPageSortedByAmount(benchmark::State& state) {
    ledger::ListQuery q;
    q.fy = "2024-25";
    q.sort = "amount";
    q.limit = 200;
    for (auto _ : state) benchmark::DoNotOptimize(ledger::list_transactions(q));
}
BENCHMARK(BM_ListPageSortedByAmount)->Unit(benchmark::kMillisecond);

void BM_ListSearchOneYear(benchmark::State& state) {
    ledger::ListQuery q;
    q.fy = "2022-23";
    q.search = "satchel";
    q.limit = 200;
    for (auto _ : state) benchmark::DoNotOptimize(ledger::list_transactions(q));
}
BENCHMARK(BM_ListSearchOneYear)->Unit(benchmark::kMillisecond);

void BM_ListSearchEveryYear(benchmark::State& state) {
    ledger::ListQuery q;
    // Generated descriptions never contain this text; only the contact names Supplier 1 and
    // Supplier 10 to Supplier 199 do, in another case.
    q.search = "supplier 1";
    q.limit = 200;
    for (auto _ : state) benchmark::DoNotOptimize(ledger::list_transactions(q));
}
BENCHMARK(BM_ListSearchEveryYear)->Unit(benchmark::kMillisecond);

void BM_AccountBalances(benchmark::State& state) {
    // Called with no argument, unlike the true passed when collecting account ids.
    for (auto _ : state) benchmark::DoNotOptimize(ledger::account_balances());
}
BENCHMARK(BM_AccountBalances)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    bool keep = false;
    // The book is built before the benchmark flags are read, so it is built even when a filter
    // runs nothing, and its build time stays out of every measurement.
    const fs::path root = make_books(keep);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Connections are closed before their folder is removed.
    db::close_all();
    std::error_code ignored;
    // Removal errors are ignored, and a kept LWK_BENCH_DIR book stays for the next run.
    if (!keep) fs::remove_all(root, ignored);
    return 0;
}
