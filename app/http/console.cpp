// Running the service from a console: the banner, the one-shot browser opener, and
// Ctrl+C (or a termination signal) stopping the server cleanly.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <thread>

#include "config/config.h"
#include "http/server.h"
#include "support/log.h"

// The process environment, handed unchanged to the spawned opener.
extern char** environ;

namespace http {
namespace {

// Starts the platform's URL opener with the address as its only argument, its output and errors
// sent to /dev/null so nothing it prints mixes into the console. A detached thread waits for the
// child so it does not linger as a zombie. If the start fails, only a warning naming the address
// is logged.
void open_in_browser(const std::string& url) {
#if defined(__APPLE__)
    const char* opener = "open";
#else
    const char* opener = "xdg-open";
#endif
    // Our own address as one argument, no shell involved.
    std::string program = opener, target = url;
    // posix_spawnp takes non-const char pointers, hence the writable copies; the argument list
    // must end with a null pointer.
    char* argv[] = {program.data(), target.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawnp searches PATH for the opener name.
    if (posix_spawnp(&pid, opener, &actions, nullptr, argv, environ) == 0) {
        std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    } else {
        support::log().warn("Could not open the browser; open {} yourself.", url);
    }
    posix_spawn_file_actions_destroy(&actions);
}

// When descriptor fd is closed (F_GETFD fails), opens /dev/null in its place. open returns the
// lowest free descriptor, so the result is usually fd itself and needs no dup2.
void reopen_if_missing(int fd, int flags) {
    if (fcntl(fd, F_GETFD) != -1) return;
    const int null_fd = open("/dev/null", flags);
    if (null_fd >= 0 && null_fd != fd) {
        dup2(null_fd, fd);
        close(null_fd);
    }
}

}  // namespace

// Called from make_server before the server is built, so no descriptor the server opens can take
// 0, 1 or 2.
void ensure_output_streams() {
    reopen_if_missing(0, O_RDONLY);
    reopen_if_missing(1, O_WRONLY);
    reopen_if_missing(2, O_WRONLY);
}

void serve(bool open_browser) {
    // Signals are taken by one waiting thread, so every other thread runs undisturbed.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // Blocked before any thread starts, so every later thread inherits the mask and SIGINT or
    // SIGTERM stays pending until sigtimedwait takes it.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    auto server = make_server();
    const std::string url = address();
    if (open_browser) {
        std::thread([url] {
            // server->run() is only called after this thread starts; the delay gives it time to
            // bind before the browser asks for the page.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            open_in_browser(url);
        }).detach();
    }
    std::cout << "\n  Ledgerwick  " << url << "\n  database: " << config::db_path().string()
              << "\n  press Ctrl+C to stop\n"
              << std::endl;

    std::atomic<bool> finished{false};
    // Polls in 200 ms steps so it also notices finished when run() returns on its own; a caught
    // signal calls stop(), which makes run() return.
    std::thread waiter([&] {
        const timespec tick{0, 200 * 1000 * 1000};
        while (!finished.load()) {
            if (sigtimedwait(&stop_signals, nullptr, &tick) > 0) {
                server->stop();
                return;
            }
        }
    });
    try {
        server->run();
    } catch (...) {
        // The waiter holds finished and server by reference and must be joined before the
        // exception leaves; a joinable std::thread that is destroyed calls std::terminate.
        finished = true;
        waiter.join();
        throw;
    }
    finished = true;
    waiter.join();
}

}  // namespace http
