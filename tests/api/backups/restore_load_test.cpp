// Restoring while other requests run: readers and writers keep going over HTTP while the
// books are replaced again and again. Every reply is 200 or 503, the books stay sound, and
// they end as the backup plus exactly the entries written after the last restore.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "db/db.h"
#include "db/gate.h"
#include "fy.h"
#include "support/api_server.h"
#include "support/busy.h"

namespace {

using testing_support::ApiTest;
using Clock = std::chrono::steady_clock;

// Rows in the backed-up books. Every successful restore must report exactly this many.
constexpr int BOOK_ENTRIES = 2000;
// How long restorers keep starting new restores. Readers and writers run until after the restorers
// finish.
constexpr auto LOAD_TIME = std::chrono::seconds(4);
// The cap shared by the two restorer threads, six each.
constexpr int MAX_RESTORES = 12;

// One request's record. The sent and answered times decide whether the last restore must have
// wiped a write or kept it.
struct Sent {
    std::string what;  // method and path, or the entry's description
    int status = 0;
    std::string text;
    Clock::time_point sent, answered;
};

class RestoreUnderLoad : public ApiTest {
protected:
    // Guards all three vectors, which several threads fill at once through keep.
    std::mutex mutex;
    std::vector<Sent> replies;  // every reply but the restores'
    std::vector<Sent> writes;   // POST /api/transactions, by description
    std::vector<Sent> restores;

    void keep(std::vector<Sent>& into, Sent s) {
        std::lock_guard lock(mutex);
        into.push_back(std::move(s));
    }

    // Months cycle 1 to 9 and days 10 to 19, so every date is valid. For example, i = 23 gives
    // 2025-06-13.
    static void fill_books() {
        for (int i = 0; i < BOOK_ENTRIES; ++i) {
            const std::string date = "2025-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10);
            const auto d = *fy::Date::from_iso(date);
            db::insert("transactions", {{"txn_date", date}, {"description", "Sale " + std::to_string(i)},
                                        {"amount_cents", 100 + i}, {"fy", fy::fy_of(d)},
                                        {"quarter", fy::quarter_of(d)}, {"source", "manual"},
                                        {"status", "confirmed"}});
        }
        db::commit();
    }
};

TEST_F(RestoreUnderLoad, RequestsDuringRestoresAreAnsweredAndTheBooksStaySound) {
    fill_books();
    // The backup holds BOOK_ENTRIES rows. The 20 posts after it must disappear with every
    // successful restore.
    auto made = post("/api/backup?to_docs=false");
    ASSERT_EQ(made.status, 200) << made.text;
    const std::string backup = made.body["local"];
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(post("/api/transactions", {{"txn_date", "2025-10-01"}, {"description", "After the backup"},
                                             {"amount_dollars", 5}})
                      .status,
                  200);

    const auto until = Clock::now() + LOAD_TIME;
    std::atomic<bool> stop{false};
    std::vector<std::thread> load;
    // Three readers send GETs until stop is set.
    for (int r = 0; r < 3; ++r)
        load.emplace_back([&] {
            while (!stop) {
                const auto at = Clock::now();
                auto reply = get("/api/transactions?limit=100");
                keep(replies, {"GET /api/transactions", reply.status, reply.text, at, Clock::now()});
            }
        });
    for (int w = 0; w < 2; ++w)
        load.emplace_back([&, w] {
            for (int n = 0; !stop; ++n) {
                const std::string description = "Written under load " + std::to_string(w) + "-" + std::to_string(n);
                const auto at = Clock::now();
                auto reply = post("/api/transactions",
                                  {{"txn_date", "2025-11-01"}, {"description", description}, {"amount_dollars", 1}});
                keep(writes, {description, reply.status, reply.text, at, Clock::now()});
            }
        });
    std::vector<std::thread> restorers;
    for (int r = 0; r < 2; ++r)  // two restores may also run at once
        restorers.emplace_back([&, r] {
            // Each restorer stops after six restores or once LOAD_TIME has passed. Sleeps of 100
            // and 150 ms offset the two so their restores sometimes overlap.
            for (int n = 0; n < MAX_RESTORES / 2 && Clock::now() < until; ++n) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100 + 50 * r));
                const auto at = Clock::now();
                auto reply = post("/api/backup/restore", {{"path", backup}, {"confirm", true}});
                Sent s{"restore", reply.status, reply.text, at, Clock::now()};
                if (reply.status == 200) {
                    EXPECT_EQ(reply.body["transactions"], BOOK_ENTRIES) << "restore " << r << "-" << n;
                }
                keep(restores, std::move(s));
            }
        });
    for (auto& t : restorers) t.join();
    // Load continues 200 ms after the last restore, so some writes are asked for after it answered
    // and must survive.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // writes after the last restore
    stop = true;
    for (auto& t : load) t.join();

    int answered = 0;
    for (const auto* list : {&replies, &writes, &restores})
        for (const Sent& s : *list) {
            // 503 is the busy answer. Any other status fails, whether on a read, a write or a
            // restore.
            EXPECT_TRUE(s.status == 200 || s.status == 503) << s.what << " answered " << s.status << ": " << s.text;
            if (s.status == 200) ++answered;
        }
    EXPECT_GT(answered, 50) << "the load really ran";
    // Whichever order the swaps took, a write answered before the last restore was asked for
    // was wiped by it, and a write asked for after every restore had answered was kept.
    std::optional<Clock::time_point> last_asked, last_answered;
    // last_asked is the latest start of a successful restore and last_answered its latest end.
    // value_or makes the first successful restore compare against itself.
    for (const Sent& s : restores)
        if (s.status == 200) {
            last_asked = std::max(last_asked.value_or(s.sent), s.sent);
            last_answered = std::max(last_answered.value_or(s.answered), s.answered);
        }
    ASSERT_TRUE(last_asked) << "at least one restore went through";

    EXPECT_EQ(db::scalar("PRAGMA integrity_check"), "ok");
    std::set<std::string> stored;
    for (const auto& row : db::query("SELECT description FROM transactions WHERE description LIKE 'Written under load %'"))
        stored.insert(row["description"].get<std::string>());
    // Writes that overlap the last restore are not checked either way, since either outcome is
    // possible.
    for (const Sent& w : writes) {
        if (w.status != 200) continue;
        if (w.sent > *last_answered) {
            EXPECT_TRUE(stored.count(w.what)) << w.what << " was written after the last restore and is lost";
        }
        if (w.answered < *last_asked) {
            EXPECT_FALSE(stored.count(w.what)) << w.what << " was written before the last restore and survived it";
        }
    }
    // The total must equal the backup's rows plus the load writes found. This also proves the 20
    // posts made after the backup are gone.
    EXPECT_EQ(db::scalar("SELECT COUNT(*) FROM transactions"), BOOK_ENTRIES + static_cast<int64_t>(stored.size()))
        << "the restored books plus what was written since, nothing else";
}

TEST_F(RestoreUnderLoad, ARequestThatWaitsTooLongForASwapIsAnsweredBusy) {
    // A 300 ms busy timeout makes a blocked request give up quickly.
    db::set_busy_timeout(300);
    {
        // While this pass is held, the GET cannot reach the database; after the timeout it answers
        // 503 with the Busy error.
        const db::WholeFilePass swapping;  // as a restore holds it while the file is replaced
        auto waited = get("/api/transactions?limit=5");
        EXPECT_EQ(waited.status, 503) << waited.text;
        EXPECT_EQ(waited.body["error"], "Busy");
        EXPECT_EQ(waited.body["detail"], support::BUSY);
    }
    // The normal timeout comes back. The pass was released at the end of the block, so the same
    // request now succeeds.
    db::set_busy_timeout(30000);
    EXPECT_EQ(get("/api/transactions?limit=5").status, 200) << "nothing is left waiting";
}

}  // namespace
