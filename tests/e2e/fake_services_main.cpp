// Stand-in outside services for the browser walks: starts a fake Brick Owl on 127.0.0.1 with
// a few orders from the last month (two paid, one awaiting payment, one cancelled) and a fake
// Anthropic Messages API that reads every receipt the same way, prints
// one line of JSON saying where it is and which key it takes, and serves until its input
// closes or it is asked to stop (SIGTERM, SIGINT).
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>

#include "fakes/fake_anthropic.h"
#include "fakes/fake_brickowl.h"

namespace {

volatile sig_atomic_t stop_asked = 0;

void on_signal(int) { stop_asked = 1; }

// The moment `days_ago` days before now, as Unix seconds.
long long days_ago(int days) {
    const auto now = std::chrono::system_clock::now() - std::chrono::hours(24 * days);
    return std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
}

std::string iso_utc(long long seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

json order(const std::string& id, int days, const std::string& status, const std::string& sub_total,
           const std::string& ship_total, const std::string& total, const std::string& buyer) {
    const long long at = days_ago(days);
    return {{"order_id", id},
            {"order_time", std::to_string(at)},
            {"iso_order_time", iso_utc(at)},
            {"status", status},
            {"base_currency", "AUD"},
            {"buyer_name", buyer},
            {"total_quantity", "12"},
            {"total_lots", "3"},
            {"sub_total", sub_total},
            {"ship_total", ship_total},
            {"base_order_total", total}};
}

// Waits until stdin reaches its end or a stop signal arrives.
void wait_for_stop() {
    char buffer[256];
    while (!stop_asked) {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&in, 1, 200);
        if (ready < 0 && errno != EINTR) return;
        if (ready > 0) {
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
        }
    }
}

}  // namespace

int main() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    fakes::FakeBrickOwl brickowl;
    brickowl.put_order(order("BO-51001", 3, "Shipped", "42.50", "7.50", "50.00", "Ada Brickley"));
    brickowl.put_order(order("BO-51002", 9, "Processed", "18.25", "6.00", "24.25", "Ben Studs"));
    brickowl.put_order(order("BO-51003", 2, "Payment Sent", "30.00", "5.00", "35.00", "Cara Plate"));
    brickowl.put_order(order("BO-51004", 12, "Cancelled", "12.00", "4.00", "16.00", "Dan Tile"));

    // The model service reads every receipt as the same printer-ink purchase.
    fakes::FakeAnthropic anthropic;

    const json where = {{"brickowl_url", brickowl.url()},
                        {"brickowl_key", brickowl.key()},
                        {"anthropic_url", anthropic.url()},
                        {"anthropic_key", anthropic.key()}};
    std::cout << where.dump() << std::endl;

    wait_for_stop();
    return 0;
}
