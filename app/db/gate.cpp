// The books gate: a counter of threads inside the books and one whole-file holder, under
// one mutex, with a wait that gives way to whole-file operations.
#include "db/gate.h"

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "db/db.h"

namespace db {
namespace {

std::mutex gate_mutex;
std::condition_variable gate_changed;
int threads_inside = 0;  // threads holding a shared pass (a whole-file holder not counted)
int whole_waiting = 0;
bool whole_held = false;

// This thread's passes: nested passes only count here.
struct Held {
    int shared = 0;
    int whole = 0;
};
thread_local Held held;

std::chrono::steady_clock::time_point deadline() {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(busy_timeout_ms());
}

[[noreturn]] void waited_too_long() {
    throw Error(SQLITE_BUSY, "the books were being replaced for longer than the busy timeout");
}

}  // namespace

SharedPass::SharedPass() {
    if (held.shared > 0 || held.whole > 0) {
        ++held.shared;
        return;
    }
    std::unique_lock lock(gate_mutex);
    if (!gate_changed.wait_until(lock, deadline(), [] { return !whole_held && whole_waiting == 0; }))
        waited_too_long();
    ++threads_inside;
    held.shared = 1;
}

SharedPass::~SharedPass() {
    if (--held.shared > 0 || held.whole > 0) return;
    std::lock_guard lock(gate_mutex);
    --threads_inside;
    gate_changed.notify_all();
}

WholeFilePass::WholeFilePass() {
    if (held.whole > 0) {
        ++held.whole;
        return;
    }
    std::unique_lock lock(gate_mutex);
    const bool inside = held.shared > 0;
    if (inside) {
        --threads_inside;
        gate_changed.notify_all();
    }
    ++whole_waiting;
    const bool got =
        gate_changed.wait_until(lock, deadline(), [] { return !whole_held && threads_inside == 0; });
    --whole_waiting;
    if (!got) {
        gate_changed.notify_all();
        if (inside) {
            // Back in as before; another whole-file holder, if any, finishes first.
            gate_changed.wait(lock, [] { return !whole_held; });
            ++threads_inside;
        }
        waited_too_long();
    }
    whole_held = true;
    held.whole = 1;
}

WholeFilePass::~WholeFilePass() {
    if (--held.whole > 0) return;
    std::lock_guard lock(gate_mutex);
    whole_held = false;
    if (held.shared > 0) ++threads_inside;
    gate_changed.notify_all();
}

}  // namespace db
