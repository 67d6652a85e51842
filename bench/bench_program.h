// The real program started as its own process for whole-program benchmarks: serving one
// set of books on a loopback port until stop(), which reports its own peak memory and the
// processor time it used over its life. Header-only; one instance per process.
#pragma once
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

extern char** environ;

namespace bench {

class Program {
public:
    // Starts `path` on `books` (state folder; documents in books/docs) and waits for
    // /api/health, at most 20 s.
    Program(const std::string& path, const std::filesystem::path& books, int port) : port_(port) {
        setenv("LWK_STATE_DIR", books.c_str(), 1);
        setenv("LWK_DOCS_ROOT", (books / "docs").c_str(), 1);
        setenv("LWK_PORT", std::to_string(port).c_str(), 1);
        std::string prog = path, flag = "--no-browser";
        char* argv[] = {prog.data(), flag.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        httplib::Client client("127.0.0.1", port_);
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
             pid_ && std::chrono::steady_clock::now() < until;) {
            if (auto res = client.Get("/api/health"); res && res->status == 200) {
                ready_ = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::fprintf(stderr, "%s did not start\n", path.c_str());
    }
    ~Program() { stop(); }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool ready() const { return ready_; }
    int port() const { return port_; }

    struct Usage {
        double peak_mb = 0, cpu_seconds = 0;
    };
    // Stops the program with Ctrl+C's signal and reaps it. The peak is the program's own
    // high-water mark (VmHWM), read before it stops: the child's ru_maxrss would also count
    // this benchmark's memory, which it shares until exec.
    Usage stop() {
        if (!pid_) return {};
        const double peak_mb = high_water_mb();
        kill(pid_, SIGINT);
        int status = 0;
        rusage usage{};
        wait4(pid_, &status, 0, &usage);
        pid_ = 0;
        auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
        return {peak_mb, seconds(usage.ru_utime) + seconds(usage.ru_stime)};
    }

private:
    double high_water_mb() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;  // in kB
        return 0;
    }

    int port_;
    pid_t pid_ = 0;
    bool ready_ = false;
};

// The ledgerwick beside this benchmark's folder (build/bench/x -> build/ledgerwick).
inline std::string program_beside(const char* argv0) {
    return (std::filesystem::absolute(argv0).parent_path().parent_path() / "ledgerwick").string();
}

}  // namespace bench
