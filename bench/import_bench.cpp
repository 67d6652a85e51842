// Spreadsheet import end to end: a generated bank export (date, description, signed amount,
// reference) posted to /api/import/csv of the real program, started as its own process so
// that its peak memory is its own. Scenarios: the CSV into empty books, the same rows as an
// xlsx workbook into empty books, the CSV again (every row a duplicate), and a different
// CSV into books that already hold the first. Target: at least 100,000 rows/s.
// Usage: import_bench [path to ledgerwick] [rows]; options starting with "--" are ignored,
// and the program defaults to the ledgerwick beside this benchmark's folder.
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench_program.h"
#include "formats/xlsx_writer.h"
#include "support/json.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* MAPPING =
    R"({"date":"Date","description":"Description","amount":"Amount","reference":"Reference"})";
constexpr const char* WORDS[] = {"Post office",    "BrickLink order", "Coffee beans",   "Bulk buy",     "Transfer",
                                 "Card purchase",  "Sorting trays",   "Refund",         "Market stall", "Paypal fee"};

struct Row {
    int y, m, d;
    std::string description, amount, reference;
};

std::vector<Row> make_rows(int count, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<Row> rows;
    rows.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int64_t cents = static_cast<int64_t>(rng() % 50000) - 30000;
        char amount[32];
        std::snprintf(amount, sizeof amount, "%s%lld.%02lld", cents < 0 ? "-" : "", std::llabs(cents) / 100,
                      std::llabs(cents) % 100);
        rows.push_back({2024 + static_cast<int>(rng() % 2), 1 + static_cast<int>(rng() % 12),
                        1 + static_cast<int>(rng() % 28),
                        std::string(WORDS[rng() % std::size(WORDS)]) + " " + std::to_string(rng() % 5000), amount,
                        "REF" + std::to_string(seed) + "-" + std::to_string(i)});
    }
    return rows;
}

std::string to_csv(const std::vector<Row>& rows) {
    std::string out = "Date,Description,Amount,Reference\n";
    char date[16];
    for (const auto& r : rows) {
        std::snprintf(date, sizeof date, "%02d/%02d/%04d", r.d, r.m, r.y);
        out += std::string(date) + "," + r.description + "," + r.amount + "," + r.reference + "\n";
    }
    return out;
}

std::string to_xlsx(const std::vector<Row>& rows, const fs::path& file) {
    {
        xlsx::Workbook book(file, true);
        auto sheet = book.add_sheet("Transactions");
        const auto as_date = book.style({.number_format = "dd/mm/yyyy"});
        const char* headings[] = {"Date", "Description", "Amount", "Reference"};
        for (int c = 0; c < 4; ++c) sheet.text(0, c, headings[c]);
        int at = 1;
        for (const auto& r : rows) {
            sheet.date(at, 0, r.y, r.m, r.d, as_date);
            sheet.text(at, 1, r.description);
            sheet.number(at, 2, std::stod(r.amount));
            sheet.text(at, 3, r.reference);
            ++at;
        }
        book.close();
    }
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Posts one file to the import of the program on `port`; the reply, or null on failure.
json import(int port, const std::string& bytes, const std::string& filename, double& seconds) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(600, 0);
    client.set_write_timeout(600, 0);
    const httplib::MultipartFormDataItems items = {{"file", bytes, filename, "application/octet-stream"},
                                                   {"mapping", MAPPING, "", ""},
                                                   {"date_order", "DMY", "", ""}};
    const auto started = Clock::now();
    auto res = client.Post("/api/import/csv", items);
    seconds = std::chrono::duration<double>(Clock::now() - started).count();
    if (!res || res->status != 200) {
        std::fprintf(stderr, "import failed: %s\n", res ? res->body.c_str() : "no reply");
        return nullptr;
    }
    return json::parse(res->body);
}

// One scenario in a fresh process; false when the import did not succeed.
bool run(const char* label, const std::string& program, const fs::path& books, int port, const std::string& bytes,
         const std::string& filename, int rows) {
    bench::Program p(program, books, port);
    double seconds = 0;
    const json result = import(port, bytes, filename, seconds);
    const auto usage = p.stop();
    if (!result.is_object()) return false;
    std::printf("%-38s %6.2f s %8.0f rows/s | server cpu %6.2f s | peak %6.1f MB | imported %lld, duplicates %lld\n",
                label, seconds, rows / seconds, usage.cpu_seconds, usage.peak_mb, result.value("imported", 0LL),
                result.value("duplicates", 0LL));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> plain;
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]).substr(0, 2) != "--") plain.emplace_back(argv[i]);
    const std::string program =
        plain.size() > 0 ? plain[0] : bench::program_beside(argv[0]);
    const int rows = plain.size() > 1 ? std::max(1, std::atoi(plain[1].c_str())) : 100000;
    const fs::path root = fs::temp_directory_path() / ("lwk-import-bench-" + std::to_string(getpid()));
    fs::create_directories(root);

    const auto first = make_rows(rows, 1), second = make_rows(rows, 2);
    const std::string csv = to_csv(first), other_csv = to_csv(second);
    const std::string workbook = to_xlsx(first, root / "bank.xlsx");
    std::printf("%d rows: CSV %.1f MB, xlsx %.1f MB\n", rows, csv.size() / 1e6, workbook.size() / 1e6);

    const int port = 28600 + getpid() % 1000;
    const bool ok = run("CSV into empty books", program, root / "a", port, csv, "bank.csv", rows) &&
                    run("xlsx into empty books", program, root / "b", port + 1, workbook, "bank.xlsx", rows) &&
                    run("same CSV again (all duplicates)", program, root / "a", port + 2, csv, "bank.csv", rows) &&
                    run("another CSV into a book of that size", program, root / "a", port + 3, other_csv, "other.csv",
                        rows);

    std::error_code ignored;
    fs::remove_all(root, ignored);
    return ok ? 0 : 1;
}
