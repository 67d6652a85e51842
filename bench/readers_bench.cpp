// Throughput of the spreadsheet readers the importer calls once per file: the CSV path
// (decoding, sniffing, scanning) and the xlsx reader, each on 100,000 generated rows of four
// short columns. Figures are rows per second (items_per_second).
#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "formats/csv.h"
#include "formats/xlsx_reader.h"

namespace {

constexpr int kRows = 100'000;

// i % 977 gives 977 distinct descriptions, repeating down the rows.
std::string description(int i) { return "Coffee beans " + std::to_string(i % 977); }
std::string reference(int i) { return "REF" + std::to_string(100000 + i); }

const std::string& csv_text() {
    // Built once on first use and shared by both CSV benchmarks, so generating the text is never
    // timed. Row 0 reads "2025-01-10,Coffee beans 0,-0.25,REF100000", and days cycle from 10 to
    // 28.
    static const std::string text = [] {
        std::string t = "Date,Description,Amount,Reference\n";
        for (int i = 0; i < kRows; ++i)
            t += "2025-01-" + std::to_string(10 + i % 19) + "," + description(i) + ",-" + std::to_string(i % 500) +
                 ".25," + reference(i) + "\n";
        return t;
    }();
    return text;
}

// A workbook of kRows rows (shared strings, or inline strings in constant-memory mode).
std::string xlsx_bytes(bool inline_strings) {
    namespace fs = std::filesystem;
    // The file name includes 0 or 1, so the two workbooks never share a file.
    fs::path file = fs::temp_directory_path() / ("lwk-readers-bench-" + std::to_string(inline_strings) + ".xlsx");
    lxw_workbook_options options = {};
    options.constant_memory = inline_strings;
    lxw_workbook* book = workbook_new_opt(file.c_str(), &options);
    lxw_worksheet* ws = workbook_add_worksheet(book, "Bank");
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "dd/mm/yyyy");
    const char* headings[] = {"Date", "Description", "Amount", "Reference"};
    for (int c = 0; c < 4; ++c) worksheet_write_string(ws, 0, c, headings[c], nullptr);
    for (int i = 0; i < kRows; ++i) {
        // Dates are written as numbers under a date format, and i % 365 cycles them through 365
        // consecutive values.
        worksheet_write_number(ws, i + 1, 0, 45658 + i % 365, date);
        worksheet_write_string(ws, i + 1, 1, description(i).c_str(), nullptr);
        // The same amounts as the CSV rows, -(i % 500) - 0.25, written as numbers.
        worksheet_write_number(ws, i + 1, 2, -(i % 500) - 0.25, nullptr);
        worksheet_write_string(ws, i + 1, 3, reference(i).c_str(), nullptr);
    }
    workbook_close(book);
    std::ifstream in(file, std::ios::binary);
    // The whole file is read into memory before it is removed, so the benchmark reads from bytes,
    // not from disk.
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    fs::remove(file);
    return bytes;
}

void BM_ReadCsv(benchmark::State& state) {
    const std::string& text = csv_text();
    for (auto _ : state) benchmark::DoNotOptimize(formats::read_csv(text, ','));
    state.SetItemsProcessed(state.iterations() * kRows);
    // The length of the text also gives a bytes-per-second figure.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadCsv)->Unit(benchmark::kMillisecond);

// What the importer does with an uploaded CSV: decode, sniff, scan.
void BM_DecodeSniffReadCsv(benchmark::State& state) {
    const std::string& bytes = csv_text();
    for (auto _ : state) {
        // Decoding happens inside the loop, so each iteration pays for a fresh UTF-8 copy along
        // with sniffing and scanning.
        std::string text = formats::to_utf8(bytes);
        benchmark::DoNotOptimize(formats::read_csv(text, formats::sniff_delimiter(text)));
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_DecodeSniffReadCsv)->Unit(benchmark::kMillisecond);

void BM_ReadXlsx(benchmark::State& state) {
    // Both workbooks are built once, on the first run of either argument, so building them is
    // never timed.
    static const std::string shared = xlsx_bytes(false), inlined = xlsx_bytes(true);
    const std::string& bytes = state.range(0) ? inlined : shared;
    for (auto _ : state) benchmark::DoNotOptimize(formats::read_xlsx(bytes));
    state.SetItemsProcessed(state.iterations() * kRows);
    state.SetLabel(state.range(0) ? "inline strings" : "shared strings");
}
// Argument 0 reads the shared-strings workbook and argument 1 the inline-strings one.
BENCHMARK(BM_ReadXlsx)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
