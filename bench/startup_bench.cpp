// Start-up to the first 200 from /api/health, measured on the real program: each run
// starts `ledgerwick --no-browser` on a free port and polls until health answers.
// Usage: startup_bench <path to ledgerwick> [runs]
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Spawns one instance whose state folder, docs folder and port come from environment variables. It
// returns the milliseconds from just before the spawn to the first 200 from /api/health. It
// returns -1 if the spawn fails or no 200 arrives within 10 seconds.
double one_start(const std::string& program, const fs::path& state, int port) {
    // setenv changes this process's own environment, which posix_spawn hands to the child through
    // environ. Each run overwrites the previous run's values.
    setenv("LWK_STATE_DIR", state.c_str(), 1);
    setenv("LWK_DOCS_ROOT", (state / "docs").c_str(), 1);
    setenv("LWK_PORT", std::to_string(port).c_str(), 1);
    std::string prog = program, flag = "--no-browser";
    char* argv[] = {prog.data(), flag.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout and stderr go to /dev/null, so its output does not mix with the report.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The clock starts before the spawn, so process creation counts toward the measured time.
    const auto started = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0) return -1;
    posix_spawn_file_actions_destroy(&actions);
    double ms = -1;
    httplib::Client client("127.0.0.1", port);
    // A 100 ms connection timeout keeps each probe short while nothing is listening yet.
    client.set_connection_timeout(0, 100000);
    while (Clock::now() - started < std::chrono::seconds(10)) {
        auto res = client.Get("/api/health");
        if (res && res->status == 200) {
            ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
            break;
        }
        // Half a millisecond between probes limits how far the measurement can overshoot the
        // moment health first answers.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // SIGINT, then waitpid, makes the child finish before the next start reuses the same state
    // folder.
    kill(pid, SIGINT);
    waitpid(pid, nullptr, 0);
    return ms;
}

// The vector is taken by value, so sorting leaves the caller's copy alone. The median is the
// element at size/2: with 15 runs that is the 8th fastest, and with an even count it is the upper
// middle. A failed run's -1 sorts first and shows as the min.
void report(const char* label, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    std::printf("%-34s median %7.1f ms   min %7.1f ms   max %7.1f ms   (%zu runs)\n", label,
                times[times.size() / 2], times.front(), times.back(), times.size());
}

}  // namespace

int main(int argc, char** argv) {
    const std::string program = argc > 1 ? argv[1] : "build/ledgerwick";
    const int runs = argc > 2 ? std::atoi(argv[2]) : 15;
    const fs::path root = fs::temp_directory_path() / ("lwk-startup-bench-" + std::to_string(getpid()));
    std::vector<double> fresh, existing;
    for (int i = 0; i < runs; ++i) {
        const fs::path state = root / ("run" + std::to_string(i));
        // The first start on a new state folder measures creating new books. The second start on
        // the same folder measures opening existing ones. Both use port 28400 + i.
        fresh.push_back(one_start(program, state, 28400 + i));
        existing.push_back(one_start(program, state, 28400 + i));
    }
    fs::remove_all(root);
    report("start-up to /api/health, new books", fresh);
    report("start-up to /api/health, existing", existing);
    return 0;
}
