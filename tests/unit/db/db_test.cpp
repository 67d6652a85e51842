// The database access layer: query helpers, implicit transactions, settings, audit,
// connections across threads and the request-rollback wrapper.
#include <gtest/gtest.h>

#include <httplib.h>

#include <regex>
#include <thread>

#include "db/db.h"
#include "fy.h"
#include "http/api.h"
#include "support/temp_books.h"

namespace {

using testing_support::TempBooks;

TEST(Db, ScalarGivesTheDefaultOnlyForNoRowOrNull) {
    TempBooks books;
    // COUNT(*) always returns a row, so its 0 is returned rather than the default 42.
    EXPECT_EQ(db::scalar("SELECT COUNT(*) FROM contacts", {}, 42), 0);
    EXPECT_EQ(db::scalar("SELECT name FROM accounts WHERE id = ?", {999}, "none"), "none");
    EXPECT_EQ(db::scalar("SELECT NULL", {}, 7), 7);
    EXPECT_TRUE(db::one("SELECT * FROM accounts WHERE id = ?", {999}).is_null());
}

TEST(Db, InsertUpdateAndRowsKeepColumnOrder) {
    TempBooks books;
    const int64_t id = db::insert("accounts", {{"name", "Bank"}, {"kind", "bank"}, {"sort", 1}});
    // An empty change set must not fail, even though no statement is run.
    db::update("accounts", id, json::object());  // nothing to change: no statement
    db::update("accounts", id, {{"name", "Main bank"}, {"opening_balance_cents", 12345}});
    // The writes opened a transaction, so they are committed before being read back.
    db::commit();
    const json row = db::one("SELECT name, kind, opening_balance_cents FROM accounts WHERE id = ?", {id});
    // The dump shows that the row keeps the selected columns in SELECT order.
    EXPECT_EQ(row.dump(), R"({"name":"Main bank","kind":"bank","opening_balance_cents":12345})");
    // Table and column names are checked rather than pasted into SQL, so names with SQL in them
    // throw db::Error.
    EXPECT_THROW(db::insert("accounts; DROP TABLE accounts", {{"name", "x"}}), db::Error);
    EXPECT_THROW(db::update("accounts", id, {{"name = 'x' --", "y"}}), db::Error);
}

TEST(Db, WritesOpenATransactionThatOnlyCommitMakesPermanent) {
    TempBooks books;
    EXPECT_FALSE(db::in_transaction());
    db::query("SELECT 1");
    EXPECT_FALSE(db::in_transaction()) << "a read opens no transaction";
    // The first write starts an implicit transaction, which stays open until it is committed or
    // rolled back.
    db::insert("contacts", {{"name", "Cash"}, {"kind", "vendor"}});
    EXPECT_TRUE(db::in_transaction());
    db::rollback();
    EXPECT_EQ(db::scalar("SELECT COUNT(*) FROM contacts"), 0);
}

TEST(Db, SettingsDecodeJsonAndFallBackToText) {
    TempBooks books;
    db::set_setting("flag", true);
    db::set_setting("rate", 10.5);
    db::set_setting("list", json::array({1, "a"}));
    // The raw value 'abc' is not valid JSON, so setting returns it as plain text.
    db::execute("INSERT INTO settings (key, value, updated_at) VALUES ('odd', 'abc', 'x')");
    db::commit();
    EXPECT_EQ(db::setting("flag"), true);
    EXPECT_EQ(db::setting("rate"), 10.5);
    EXPECT_EQ(db::setting("list"), json::array({1, "a"}));
    EXPECT_EQ(db::setting("odd"), "abc");
    EXPECT_EQ(db::setting("missing", "dflt"), "dflt");
    EXPECT_EQ(db::all_settings()["odd"], "abc");
    EXPECT_FALSE(db::in_transaction()) << "writing a setting commits at once";
}

TEST(Db, WritingTheStartMonthForgetsTheCachedOne) {
    TempBooks books;
    // fy::start_month caches the value; writing this setting must drop the cache, or the second
    // read would still give 7.
    db::set_setting("fy_start_month", 7);
    EXPECT_EQ(fy::start_month(), 7);
    db::set_setting("fy_start_month", 1);
    EXPECT_EQ(fy::start_month(), 1);
}

TEST(Db, AuditIsUndoneWithTheCallersRollback) {
    TempBooks books;
    // Audit rows are written inside the caller's transaction: the committed one stays, and the one
    // rolled back is gone.
    db::audit("backup", 3, "created", {{"path", "/tmp/x"}});
    db::commit();
    db::audit("backup", std::nullopt, "deleted");
    db::rollback();
    const json rows = db::query("SELECT entity, entity_id, action, detail FROM audit_log");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["entity_id"], 3);
    // detail is stored as JSON text and has to be parsed to read its fields.
    EXPECT_EQ(json::parse(rows[0]["detail"].get<std::string>())["path"], "/tmp/x");
}

TEST(Db, NowIsoIsLocalTimeWithOffset) {
    EXPECT_TRUE(std::regex_match(db::now_iso(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")))
        << db::now_iso();
}

// The step handshake ensures that both threads hold a connection when close_all runs, and that the
// worker only reconnects afterwards.
TEST(Db, CloseAllMakesOtherThreadsReopen) {
    TempBooks books;
    std::mutex m;
    std::condition_variable cv;
    int step = 0;
    sqlite3* first = nullptr;
    sqlite3* second = nullptr;
    std::thread worker([&] {
        first = db::get();
        {
            std::unique_lock lock(m);
            step = 1;
            cv.notify_all();
            cv.wait(lock, [&] { return step == 2; });
        }
        // After close_all, get opens a fresh connection for this thread instead of returning the
        // closed one.
        second = db::get();
        db::scalar("SELECT COUNT(*) FROM settings");
    });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return step == 1; });
        db::get();
        // At least the worker's connection and this thread's connection are closed, which is two.
        EXPECT_GE(db::close_all(), 2);
        step = 2;
        cv.notify_all();
    }
    worker.join();
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(db::close_all(), 0) << "the worker's connection closed when its thread ended";
}

// safe_route rolls back the half-done insert and rethrows the handler's exception.
TEST(SafeRoute, AFailedHandlerLeavesNoRowAndNoOpenTransaction) {
    TempBooks books;
    auto handler = http::safe_route([](const http::Call&) -> http::Reply {
        db::insert("contacts", {{"name", "Half done"}, {"kind", "vendor"}});
        throw std::runtime_error("failed half way");
    });
    httplib::Request request;
    const http::Call call{request, json::object(), nullptr};
    EXPECT_THROW(handler(call), std::runtime_error);
    EXPECT_FALSE(db::in_transaction());
    EXPECT_EQ(db::scalar("SELECT COUNT(*) FROM contacts"), 0);
    // A writer on another thread does not have to wait for a lock.
    std::thread([] {
        // A short busy timeout makes the insert fail quickly, rather than wait, if the failed
        // handler had left a lock held.
        db::set_busy_timeout(100);
        db::insert("contacts", {{"name", "Next"}, {"kind", "vendor"}});
        db::commit();
        // Close this thread's connection before the thread ends.
        db::close_this_thread();
    }).join();
    // Put back the usual 30000 ms busy timeout for the remaining tests.
    db::set_busy_timeout(30000);
    EXPECT_EQ(db::scalar("SELECT COUNT(*) FROM contacts"), 1);
}

}  // namespace
