// The books gate: a whole-file pass waits for every thread inside the books and is
// preferred over new arrivals, a thread inside can take the whole file without blocking
// itself, and a wait longer than the busy timeout fails as a locked database.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "db/db.h"
#include "db/gate.h"

namespace {

using namespace std::chrono_literals;

// Events in the order they happened, across threads.
struct Events {
    std::mutex mutex;
    std::vector<std::string> seen;
    void add(const std::string& what) {
        std::lock_guard lock(mutex);
        seen.push_back(what);
    }
};

// Restores the usual busy timeout when a test that shortened it ends.
struct ShortBusyTimeout {
    explicit ShortBusyTimeout(int ms) { db::set_busy_timeout(ms); }
    ~ShortBusyTimeout() { db::set_busy_timeout(30000); }
};

TEST(BooksGate, AWaitingWholeFilePassGoesBeforeNewArrivals) {
    Events events;
    std::promise<void> release_first;
    std::promise<void> first_inside;
    std::thread first([&] {
        db::SharedPass pass;
        first_inside.set_value();
        release_first.get_future().wait();
        events.add("first leaves");
    });
    first_inside.get_future().wait();
    std::thread whole([&] {
        db::WholeFilePass pass;
        events.add("whole file");
    });
    std::this_thread::sleep_for(200ms);  // the whole-file pass is waiting on the first request
    std::atomic<bool> late_inside{false};
    std::thread late([&] {
        db::SharedPass pass;
        late_inside = true;
        events.add("late arrival");
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(late_inside) << "a request arriving while a whole-file operation waits waits behind it";
    release_first.set_value();
    first.join();
    whole.join();
    late.join();
    EXPECT_EQ(events.seen, (std::vector<std::string>{"first leaves", "whole file", "late arrival"}));
}

TEST(BooksGate, ThreadsInsideTheBooksCanTakeTheWholeFile) {
    struct Case {
        const char* name;
        int threads;  // each inside the books, each asking for the whole file
    };
    const Case cases[] = {{"one request", 1}, {"two requests at once", 2}, {"four requests at once", 4}};
    for (const auto& c : cases) {
        ShortBusyTimeout limit(10000);
        std::atomic<int> inside{0}, done{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < c.threads; ++i)
            threads.emplace_back([&] {
                db::SharedPass request;
                ++inside;
                while (inside < c.threads) std::this_thread::yield();  // every one is inside first
                {
                    db::WholeFilePass whole;
                    db::SharedPass nested;  // a request's own work within the swap
                }
                ++done;
            });
        for (auto& t : threads) t.join();
        EXPECT_EQ(done, c.threads) << c.name << ": every whole-file pass was had, none timed out";

        // Each thread was back inside after its swap: a whole-file pass has to wait for it.
        std::promise<void> back_inside, leave;
        std::thread request([&] {
            db::SharedPass pass;
            { db::WholeFilePass whole; }
            back_inside.set_value();
            leave.get_future().wait();
        });
        back_inside.get_future().wait();
        std::atomic<bool> swapped{false};
        std::thread other([&] {
            db::WholeFilePass whole;
            swapped = true;
        });
        std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(swapped) << c.name << ": the swapping request is inside the books again";
        leave.set_value();
        request.join();
        other.join();
        EXPECT_TRUE(swapped) << c.name;
    }
}

TEST(BooksGate, AWaitLongerThanTheBusyTimeoutFailsAsLocked) {
    struct Case {
        const char* name;
        bool holder_whole;  // what the other thread holds
        bool waiter_whole;  // what this thread asks for
    };
    const Case cases[] = {
        {"a request while the file is being replaced", true, false},
        {"a restore while a request does not end", false, true},
    };
    for (const auto& c : cases) {
        ShortBusyTimeout limit(150);
        std::promise<void> holding, release;
        std::thread holder([&] {
            std::optional<db::SharedPass> shared;
            std::optional<db::WholeFilePass> whole;
            if (c.holder_whole) {
                whole.emplace();
            } else {
                shared.emplace();
            }
            holding.set_value();
            release.get_future().wait();
        });
        holding.get_future().wait();
        try {
            std::optional<db::SharedPass> shared;
            std::optional<db::WholeFilePass> whole;
            if (c.waiter_whole) {
                whole.emplace();
            } else {
                shared.emplace();
            }
            ADD_FAILURE() << c.name << ": the pass was had";
        } catch (const db::Error& e) {
            EXPECT_TRUE(e.locked()) << c.name << ": " << e.what();
        }
        release.set_value();
        holder.join();
        // Nothing is left held: both kinds of pass can be had at once again.
        { db::WholeFilePass whole; }
        { db::SharedPass shared; }
    }
}

TEST(BooksGate, ARequestThatGaveUpOnTheWholeFileIsStillInside) {
    ShortBusyTimeout limit(150);
    std::promise<void> holding, release;
    std::thread other_request([&] {
        db::SharedPass pass;
        holding.set_value();
        release.get_future().wait();
    });
    holding.get_future().wait();
    std::optional<db::SharedPass> request(std::in_place);
    EXPECT_THROW(db::WholeFilePass{}, db::Error) << "the other request does not end in time";
    release.set_value();
    other_request.join();

    std::atomic<bool> swapped{false};
    std::thread restore([&] {
        db::set_busy_timeout(10000);
        db::WholeFilePass whole;
        swapped = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(swapped) << "the request that gave up is still counted inside the books";
    request.reset();
    restore.join();
    EXPECT_TRUE(swapped);
}

}  // namespace
