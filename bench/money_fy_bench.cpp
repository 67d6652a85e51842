// Throughput of the two readers every importer calls once per cell: money::to_cents on
// amounts as spreadsheets and banks write them, and fy::parse_date on dates in the
// accepted shapes. Neither touches the database.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "fy.h"
#include "money.h"

namespace {

// 18 amounts in many written shapes, mixed with text that is not an amount at all, such as "abc".
const std::vector<std::string> AMOUNTS = {
    "12.34",      "$1,234.56", "1.234,56", "1 234,56", "(45.00)",  "45.00-",
    "\u221245.00", "-$45",     "\u00a3 7,5", "1,234",  "0.125",    "1e5",
    "abc",        "",          "-1234567.89", "CHF 1'234.50", "12,34", "99",
};

// 16 dates, including some that are not valid dates, such as "soon" and "31/02/2025".
const std::vector<std::string> DATES = {
    "2025-03-14",          "14/03/2025",      "14/3/25",          "14 Mar 2025",
    "March 14, 2025",      "14-Mar-25",       "2025-03-14T10:22:05Z", "14/03/2025 10:22 AM",
    "2025-03-14 10:22:05", "14.03.2025",      "2025/03/14",       "14 March 2025",
    "soon",                "31/02/2025",      "14-03-2025",       "Mar 14, 2025",
};

void BM_ToCentsText(benchmark::State& state) {
    for (auto _ : state)
        for (const auto& text : AMOUNTS) benchmark::DoNotOptimize(money::to_cents(text));
    // Items are counted per amount converted, not per pass over the list, so items_per_second
    // reads as single calls.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(AMOUNTS.size()));
}
BENCHMARK(BM_ToCentsText);

void BM_ToCentsJsonNumber(benchmark::State& state) {
    // The json overload of to_cents, on numbers rather than text, including integers and values
    // with more than two decimals.
    const std::vector<json> values = {12.34, 0.125, -1.005, 7, 123456.78, 1e-3, 99.99, -42};
    for (auto _ : state)
        for (const auto& value : values) benchmark::DoNotOptimize(money::to_cents(value));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(BM_ToCentsJsonNumber);

void BM_ParseDateMix(benchmark::State& state) {
    for (auto _ : state)
        for (const auto& text : DATES) benchmark::DoNotOptimize(fy::parse_date(text));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(DATES.size()));
}
BENCHMARK(BM_ParseDateMix);

void BM_ParseDateIso(benchmark::State& state) {
    const std::string text = "2025-03-14";
    // A single shape, to compare against the mixed list above.
    for (auto _ : state) benchmark::DoNotOptimize(fy::parse_date(text));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseDateIso);

void BM_ParseDateDayFirst(benchmark::State& state) {
    const std::string text = "14/03/2025";
    for (auto _ : state) benchmark::DoNotOptimize(fy::parse_date(text));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseDateDayFirst);

}  // namespace

// Supplies main, which runs every registered benchmark.
BENCHMARK_MAIN();
