// Many hands at once: 8 writers adding entries one at a time and 4 readers paging the entry
// list, against the real program over loopback HTTP for a fixed time. Prints the replies by
// status, the writes acknowledged against the entries stored afterwards (a lost write is one
// acknowledged but not stored), and the median and 99th-percentile reply times.
// Target: nothing lost, p99 at most 20 ms.
// Usage: load_bench [path to ledgerwick] [--seconds N] [--writers N] [--readers N]
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_program.h"
#include "support/json.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Tally {
    std::mutex mutex;
    std::map<std::string, std::map<int, long>> statuses;  // kind -> status -> count
    std::map<std::string, std::vector<double>> millis;    // kind -> reply times
    long acknowledged = 0;

    void add(const std::string& kind, int status, double ms) {
        std::lock_guard lock(mutex);
        statuses[kind][status]++;
        millis[kind].push_back(ms);
    }
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
    return values[at];
}

void writer(int port, int who, Clock::time_point until, Tally& tally) {
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);  // as browsers send: no 40 ms wait between headers and body
    client.set_read_timeout(60, 0);
    std::mt19937 rng(static_cast<unsigned>(who));
    long acknowledged = 0;
    for (long n = 0; Clock::now() < until; ++n) {
        char date[16];
        std::snprintf(date, sizeof date, "2026-%02d-%02d", 1 + static_cast<int>(rng() % 12),
                      1 + static_cast<int>(rng() % 28));
        const json body = {{"txn_date", date},
                           {"description", "Load writer " + std::to_string(who) + " entry " + std::to_string(n)},
                           {"amount_dollars", static_cast<double>(rng() % 100000) / 100.0 + 0.01}};
        const auto started = Clock::now();
        auto res = client.Post("/api/transactions", body.dump(), "application/json");
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        const int status = res ? res->status : 0;
        tally.add("write", status, ms);
        if (status == 200) ++acknowledged;
    }
    std::lock_guard lock(tally.mutex);
    tally.acknowledged += acknowledged;
}

void reader(int port, Clock::time_point until, Tally& tally) {
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);  // as browsers send: no 40 ms wait between headers and body
    client.set_read_timeout(60, 0);
    while (Clock::now() < until) {
        const auto started = Clock::now();
        auto res = client.Get("/api/transactions?limit=100");
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        tally.add("read", res ? res->status : 0, ms);
    }
}

int option(int argc, char** argv, std::string_view name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (name == argv[i]) return std::max(1, std::atoi(argv[i + 1]));
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    std::string program = bench::program_beside(argv[0]);
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]).substr(0, 2) == "--") {
            ++i;  // every option takes a value
        } else {
            program = argv[i];
        }
    }
    const int seconds = option(argc, argv, "--seconds", 60);
    const int writers = option(argc, argv, "--writers", 8);
    const int readers = option(argc, argv, "--readers", 4);

    const fs::path books = fs::temp_directory_path() / ("lwk-load-bench-" + std::to_string(getpid()));
    fs::create_directories(books);
    bench::Program p(program, books, 29600 + getpid() % 1000);
    if (!p.ready()) return 1;

    httplib::Client probe("127.0.0.1", p.port());
    auto count_entries = [&] {
        auto res = probe.Get("/api/health");
        return res && res->status == 200 ? json::parse(res->body).value("transactions", -1L) : -1L;
    };
    const long before = count_entries();

    Tally tally;
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) threads.emplace_back(writer, p.port(), w, until, std::ref(tally));
    for (int r = 0; r < readers; ++r) threads.emplace_back(reader, p.port(), until, std::ref(tally));
    for (auto& t : threads) t.join();

    const long stored = count_entries() - before;
    p.stop();
    std::error_code ignored;
    fs::remove_all(books, ignored);

    std::printf("%d writers, %d readers, %d s\n", writers, readers, seconds);
    for (const auto& [kind, by_status] : tally.statuses) {
        std::printf("%-6s", kind.c_str());
        long total = 0;
        for (const auto& [status, count] : by_status) {
            std::printf("  %d: %ld", status, count);
            total += count;
        }
        const auto& ms = tally.millis[kind];
        std::printf("  | %ld replies, %.0f/s | p50 %.1f ms  p99 %.1f ms  max %.1f ms\n", total,
                    static_cast<double>(total) / seconds, percentile(ms, 0.50), percentile(ms, 0.99),
                    percentile(ms, 1.0));
    }
    const long lost = tally.acknowledged - stored;
    std::printf("writes acknowledged %ld, stored %ld, lost %ld\n", tally.acknowledged, stored,
                lost > 0 ? lost : 0);
    return lost == 0 ? 0 : 1;
}
