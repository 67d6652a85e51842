// The HTTP service end to end: health, guards over real HTTP, the catch-all, static
// files, validation, failure replies and request rollback.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "config/config.h"
#include "db/db.h"
#include "http/guards.h"
#include "support/api_server.h"
#include "support/errors.h"
#include "support/problems.h"

namespace {

using testing_support::ApiTest;

// The probe body model used by the validation and description tests. name is required and may have
// at most 5 characters. count defaults to 1 and must lie from 1 to 10. amount_dollars defaults to
// 0. The bounds are chosen so one request can break each rule: "toolongname" is too long, 11 is
// above count's maximum, and "x" is not a number.
const http::Model ProbeIn{"ProbeIn",
                          {http::str("name").required().max_len(5), http::integer("count").def(1).ge(1).le(10),
                           http::number("amount_dollars").def(0)}};

// Runs the shared API fixture with a few extra routes. Each one exposes a single behaviour of the
// service, such as echoing the body, writing and then failing, or refusing with a sentence.
class ServiceTest : public ApiTest {
protected:
    // Registers the routes under the "test" group, next to the real routes. The tests then reach
    // them over HTTP like any other endpoint.
    void extra_routes(http::Api& api) override {
        http::Group g(api, "test");
        // Echoes the validated body unchanged, so a test can see which defaults the model filled
        // in.
        g.post("/api/test/probe", [](const http::Call& c) { return http::Reply(c.body); }).body(ProbeIn);
        // id must be an integer of at least 1. full is a boolean query parameter that defaults to
        // false. The description test expects the path parameter to be listed before the query
        // parameter.
        g.get("/api/test/items/{id}", [](const http::Call& c) { return http::Reply(json{{"id", c.id()}}); })
            .path_param(http::integer("id").ge(1))
            .query({http::boolean("full").def(false)});
        // Inserts a contact without committing and then throws an exception the service does not
        // handle. This lets a test check that the open write is rolled back and that the failure
        // reaches the problem log.
        g.post("/api/test/half-write", [](const http::Call&) -> http::Reply {
            db::insert("contacts", {{"name", "Half"}, {"kind", "vendor"}});
            throw std::out_of_range("index past the end");
        });
        // Commits on its own, so a 200 from this route means a write really went through. The
        // guard and lock tests rely on it.
        g.post("/api/test/write", [](const http::Call&) {
            db::insert("contacts", {{"name", "Whole"}, {"kind", "vendor"}});
            db::commit();
            return http::Reply(json{{"ok", true}});
        });
        // BadValue carries the sentence the client should see, and the service answers it with a
        // 400.
        g.post("/api/test/refuse", [](const http::Call&) -> http::Reply { throw BadValue("That date is not real."); });
    }
};

// A fresh set of books has no transactions, so the health count is 0.
TEST_F(ServiceTest, HealthDescribesTheBooks) {
    auto r = get("/api/health");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body["ok"], true);
    EXPECT_EQ(r.body["platform"], "other");
    EXPECT_EQ(r.body["database"], config::db_path().string());
    EXPECT_EQ(r.body["docs_available"], true);
    EXPECT_EQ(r.body["receipts_root"], config::receipts_root().string());
    EXPECT_EQ(r.body["transactions"], 0);
    // Only the front-end files get the cache header. API replies carry no Cache-Control at all.
    EXPECT_EQ(r.header("Cache-Control"), "") << "API replies are not marked for revalidation";
}

// Every method and path under /api that no route answers gets a 404. Its detail sentence names
// what follows "/api/".
TEST_F(ServiceTest, UnknownApiPathsAndMethodsGetTheCatchAllSentence) {
    struct Case {
        const char* method;
        const char* path;
        const char* named;
    };
    // Each case pairs a request with the name the sentence should quote. "/api/a/b" quotes "a/b"
    // and "/api/" quotes the empty string. DELETE on /api/health shows that a known path with an
    // unknown method also falls to the catch-all.
    const Case cases[] = {{"GET", "/api/nope", "nope"},
                          {"DELETE", "/api/health", "health"},
                          {"POST", "/api/a/b", "a/b"},
                          {"PATCH", "/api/", ""}};
    for (const auto& c : cases) {
        auto r = send(c.method, c.path, "", "application/json");
        EXPECT_EQ(r.status, 404) << c.path;
        EXPECT_EQ(r.body["detail"], http::unknown_api_path_detail(c.named)) << c.method << " " << c.path;
    }
}

TEST_F(ServiceTest, FrontEndFilesAreServedAndRevalidated) {
    auto index = get("/");
    ASSERT_EQ(index.status, 200);
    EXPECT_NE(index.text.find("<html"), std::string::npos);
    EXPECT_EQ(index.header("Cache-Control"), http::CACHE_CONTROL);
    auto script = get("/js/app.js");
    EXPECT_EQ(script.status, 200);
    EXPECT_EQ(script.header("Cache-Control"), http::CACHE_CONTROL);
    EXPECT_NE(script.header("Content-Type").find("javascript"), std::string::npos);
    // Sending back the ETag from the first reply must produce a 304, not the file again.
    auto again = get("/js/app.js", {{"If-None-Match", script.header("ETag")}});
    EXPECT_EQ(again.status, 304);
    EXPECT_EQ(get("/js/missing.js").status, 404);
}

// Raw, percent-encoded and mixed traversal paths must all fail. The checks look both at the status
// and at the reply text, so a wrong status that still leaks a file would also be caught.
TEST_F(ServiceTest, PathsOutsideTheWebFolderAreRefused) {
    for (const char* path : {"/../CMakeLists.txt", "/%2e%2e/%2e%2e/etc/passwd", "/js/../../CMakeLists.txt",
                             "/..%2fCMakeLists.txt", "/%2fetc%2fpasswd"}) {
        auto r = get(path);
        EXPECT_NE(r.status, 200) << path;
        EXPECT_EQ(r.text.find("cmake_minimum_required"), std::string::npos) << path;
        EXPECT_EQ(r.text.find("root:"), std::string::npos) << path;
    }
}

// The host guard applies to the page and the API alike. Its refusal on / still carries the
// front-end cache header.
TEST_F(ServiceTest, GuardsRefuseForeignHostsAndCrossSiteWrites) {
    auto foreign = get("/", {{"Host", "evil.example:8420"}});
    EXPECT_EQ(foreign.status, 403);
    EXPECT_EQ(foreign.body["error"], "UnexpectedAddress");
    EXPECT_EQ(foreign.body["detail"], http::UNEXPECTED_ADDRESS_DETAIL);
    EXPECT_EQ(foreign.header("Cache-Control"), http::CACHE_CONTROL) << "a refusal on / keeps the cache header";
    EXPECT_EQ(get("/api/health", {{"Host", "evil.example"}}).status, 403);

    // An Origin of "null" on a write counts as cross-site.
    auto cross = post("/api/test/write", json::object(), {{"Origin", "null"}});
    EXPECT_EQ(cross.status, 403);
    EXPECT_EQ(cross.body["error"], "CrossSiteRequest");
    EXPECT_EQ(cross.body["detail"], http::CROSS_SITE_DETAIL);
    // When a request fails both the host guard and the cross-site guard, only the cross-site reply
    // is given.
    auto both = post("/api/test/write", json::object(), {{"Sec-Fetch-Site", "cross-site"}, {"Host", "evil.example"}});
    EXPECT_EQ(both.body["error"], "CrossSiteRequest") << "failing both guards gives the cross-site reply";
    // Neither refused write reached the handler, so no contact row exists.
    EXPECT_EQ(db::scalar("SELECT COUNT(*) FROM contacts"), 0);

    // The same route passes when Sec-Fetch-Site says same-origin, so the earlier refusals came
    // from the guards and not from the route.
    auto same = post("/api/test/write", json::object(), {{"Sec-Fetch-Site", "same-origin"}});
    EXPECT_EQ(same.status, 200);
}

// One request breaks three rules. The reply lists them in the model's field order, each with a loc
// path and a type.
TEST_F(ServiceTest, InvalidInputGets422WithOneItemPerFailure) {
    auto r = post("/api/test/probe", {{"name", "toolongname"}, {"count", 11}, {"amount_dollars", "x"}});
    ASSERT_EQ(r.status, 422);
    ASSERT_EQ(r.body["detail"].size(), 3u) << r.text;
    EXPECT_EQ(r.body["detail"][0]["loc"], json::array({"body", "name"}));
    EXPECT_EQ(r.body["detail"][0]["type"], "string_too_long");
    EXPECT_EQ(r.body["detail"][1]["type"], "less_than_equal");
    EXPECT_EQ(r.body["detail"][2]["type"], "float_type");

    auto missing = post("/api/test/probe", json::object());
    EXPECT_EQ(missing.body["detail"][0]["msg"], "Field required");
    // A body that is not JSON is also answered with 422, not with 400.
    EXPECT_EQ(send("POST", "/api/test/probe", "{not json", "application/json").status, 422);

    auto ok = post("/api/test/probe", {{"name", "Bricks"}});
    EXPECT_EQ(ok.status, 422) << "six characters is over the bound";
    ok = post("/api/test/probe", {{"name", "Brick"}, {"amount_dollars", 12.5}});
    ASSERT_EQ(ok.status, 200);
    // count was left out, so the echo shows its default of 1. amount_dollars comes back as it was
    // sent.
    EXPECT_EQ(ok.body, json({{"name", "Brick"}, {"count", 1}, {"amount_dollars", 12.5}})) << "defaults filled";

    EXPECT_EQ(get("/api/test/items/5?full=true").body["id"], 5);
    // Both the path parameter and the query parameter are invalid here. Both are reported, with
    // the path item first.
    auto bad = get("/api/test/items/abc?full=maybe");
    ASSERT_EQ(bad.status, 422);
    EXPECT_EQ(bad.body["detail"][0]["loc"], json::array({"path", "id"}));
    EXPECT_EQ(bad.body["detail"][1]["loc"], json::array({"query", "full"}));
}

// The BadValue sentence is the whole body: a single detail field and nothing else.
TEST_F(ServiceTest, RefusalsCarryTheServicesSentence) {
    auto r = post("/api/test/refuse");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, json({{"detail", "That date is not real."}}));
}

// The client sees the exception's kind and a generic sentence. The exception's own message appears
// only in the problem log, together with the method and path.
TEST_F(ServiceTest, AnUnhandledFailureRollsBackAndIsWrittenDown) {
    auto r = post("/api/test/half-write");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body["error"], "out_of_range");
    EXPECT_EQ(r.body["detail"], http::INTERNAL_DETAIL);
    EXPECT_EQ(db::scalar("SELECT COUNT(*) FROM contacts"), 0) << "the half-written row was rolled back";
    auto log = support::problems(5);
    ASSERT_EQ(log["count"], 1);
    EXPECT_NE(log["entries"][0].get<std::string>().find("POST /api/test/half-write"), std::string::npos);
    EXPECT_NE(log["entries"][0].get<std::string>().find("index past the end"), std::string::npos);
    // The failed request's connection holds no lock: the next write goes straight through.
    EXPECT_EQ(post("/api/test/write").status, 200);
}

TEST_F(ServiceTest, ALockedDatabaseAnswersBusy) {
    // A short busy timeout makes the request give up after 200 ms instead of waiting. The usual
    // 30000 is restored afterwards.
    db::set_busy_timeout(200);
    // Closes the database connections opened through db before a separate raw connection takes the
    // lock.
    db::close_all();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(config::db_path().c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock on the other connection and keeps it while the request
    // below runs.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO accounts (name, kind) VALUES ('x', 'bank')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    auto r = post("/api/test/write");
    // The lock is released and the timeout restored before any check. Later tests therefore start
    // unlocked whatever this test finds.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    db::set_busy_timeout(30000);
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.body["error"], "Busy");
    EXPECT_EQ(r.body["detail"], http::BUSY);
}

// The generated description reflects the routes registered above. That includes the test group's
// parameter bounds and the ProbeIn model.
TEST_F(ServiceTest, TheApiDescribesItsOwnRoutes) {
    auto description = get("/api/openapi.json");
    ASSERT_EQ(description.status, 200);
    EXPECT_EQ(description.body["info"]["title"], "Ledgerwick");
    EXPECT_EQ(description.body["info"]["version"], "1.3.0");
    EXPECT_TRUE(description.body["paths"].contains("/api/health"));
    const json& item = description.body["paths"]["/api/test/items/{id}"]["get"];
    EXPECT_EQ(item["parameters"][0]["in"], "path");
    EXPECT_EQ(item["parameters"][0]["schema"]["minimum"], 1);
    EXPECT_EQ(item["parameters"][1]["schema"]["default"], false);
    const json& model = description.body["components"]["schemas"]["ProbeIn"];
    // Only name appears in required, because count and amount_dollars both have defaults.
    EXPECT_EQ(model["required"], json::array({"name"}));
    EXPECT_EQ(model["properties"]["name"]["maxLength"], 5);
    EXPECT_EQ(model["properties"]["count"]["default"], 1);
    EXPECT_EQ(model["properties"]["count"]["maximum"], 10);

    auto docs = get("/api/docs");
    EXPECT_EQ(docs.status, 200);
    EXPECT_NE(docs.text.find("<html"), std::string::npos);
}

// Uses the plain API fixture without extra routes, to check what start-up itself leaves behind.
class StartupTest : public ApiTest {};

TEST_F(StartupTest, RecordsTheStartAndMakesTheFolders) {
    EXPECT_TRUE(std::filesystem::is_directory(config::receipts_root() / config::INBOX_FOLDER));
    EXPECT_TRUE(std::filesystem::is_directory(config::local_backup_dir()));
    EXPECT_TRUE(db::setting("last_started_at").is_string());
}

}  // namespace

namespace {

// Uses a bare gtest fixture instead of ApiTest, because this test builds and runs its own server.
class UnwritableDataFolder : public ::testing::Test {};

TEST_F(UnwritableDataFolder, StopsStartUpWithThePlainSentence) {
    testing_support::TempBooks books(false);
    // A regular file stands where a folder is needed, so the data folder beneath it can never be
    // created.
    const auto blocker = books.root / "a-file";
    { std::ofstream(blocker) << "x"; }
    // Both variables are set before config::init, so the configuration picks up the blocked
    // folder. A port of 0 is passed as well.
    setenv("LWK_DATA_DIR", (blocker / "data").c_str(), 1);
    setenv("LWK_PORT", "0", 1);
    config::init();
    auto server = http::make_server();
    try {
        // run is expected to throw StorageUnavailable. If it returns, the test fails.
        server->run();
        FAIL() << "start-up should have failed";
    } catch (const StorageUnavailable& e) {
        const std::string text = e.what();
        // rfind with a start position of 0 only matches at the very beginning, so this checks that
        // the text starts with that prefix.
        EXPECT_EQ(text.rfind("Ledgerwick cannot write to:\n    " + (blocker / "data").string() + "\n\n(", 0), 0u)
            << text;
        EXPECT_NE(text.find("Move the Ledgerwick Software folder into your Documents and open it again - nothing "
                            "has been lost."),
                  std::string::npos);
    }
}

}  // namespace
