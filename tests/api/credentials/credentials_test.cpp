// Keys for outside services over HTTP: the services table and masked status, how a save
// rewrites the .env file (its own lines only, atomically, owner-only, with a backup), how
// a clear blanks lines and drops the backup, refusals that write nothing, keys from the
// process environment, and the demo, which never changes the file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/config.h"
#include "db/db.h"
#include "support/api_server.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ApiTest;
using testing_support::Response;

const std::string BULLETS8 = "••••••••";
const char* const LINE_BREAK_REFUSAL =
    "A key is one line of text. Check that nothing extra was pasted along with it.";

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buf;
    buf << in.rdbuf();
    return buf.str();
}

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

unsigned mode_of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

fs::path env_file() { return config::env_path(); }
fs::path backup_file() { return fs::path(config::env_path().string() + ".backup"); }

// The field of a status reply for an environment name (null when absent).
json field_of(const json& status, const std::string& env) {
    for (const auto& s : status["services"])
        for (const auto& f : s["fields"])
            if (f["env"] == env) return f;
    return nullptr;
}

json service_of(const json& status, const std::string& key) {
    for (const auto& s : status["services"])
        if (s["key"] == key) return s;
    return nullptr;
}

class CredentialsStore : public ApiTest {};

TEST_F(CredentialsStore, StatusDescribesEveryServiceAndFillsTheTaxWord) {
    auto r = get("/api/credentials");
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["env_path"], config::path_text(env_file()));
    EXPECT_EQ(r.body["env_exists"], false);

    std::vector<std::string> keys;
    for (const auto& s : r.body["services"]) keys.push_back(s["key"]);
    EXPECT_EQ(keys, (std::vector<std::string>{"anthropic", "bricklink", "brickowl", "stripe", "paypal", "square",
                                              "openrouteservice"}));

    const json stripe = service_of(r.body, "stripe");
    EXPECT_EQ(stripe["add_label"], "Add Another Stripe Account");
    ASSERT_EQ(stripe["fields"].size(), 6u);
    EXPECT_EQ(stripe["fields"][0], json({{"env", "STRIPE_API_KEY"}, {"label", "Restricted Key"}, {"secret", true},
                                         {"set", false}, {"hint", ""}}));
    EXPECT_EQ(stripe["fields"][5], json({{"env", "STRIPE_API_KEY_6"}, {"label", "Stripe Account 6 Restricted Key"},
                                         {"secret", true}, {"extra", true}, {"set", false}, {"hint", ""}}));
    EXPECT_EQ(stripe["configured"], false);

    const json ors = service_of(r.body, "openrouteservice");
    EXPECT_EQ(ors["name"], "Driving Distances");
    EXPECT_EQ(ors["optional"], true);
    EXPECT_EQ(ors["advanced"], true);
    EXPECT_FALSE(service_of(r.body, "brickowl").contains("warning"));
    EXPECT_EQ(service_of(r.body, "brickowl")["where"], "Your Brick Owl account → API settings");
    for (const auto& s : r.body["services"]) {
        const std::string where = s["where"];
        EXPECT_NE(where.find(" → "), std::string::npos) << s["key"];
    }

    struct Case {
        const char* setting;  // nullptr: unset
        const char* word;
    };
    const Case cases[] = {{nullptr, "sales tax"}, {"GST", "GST"}, {"Sales Tax", "sales Tax"}, {"vat", "vat"}};
    for (const auto& c : cases) {
        db::set_setting("tax_name", c.setting ? json(c.setting) : json(nullptr));
        const json blurb = service_of(get("/api/credentials").body, "anthropic")["blurb"];
        EXPECT_EQ(blurb, std::string("Reads the date, retailer, total and ") + c.word +
                             " from a receipt so you do not have to type them in yourself.")
            << (c.setting ? c.setting : "unset");
    }
}

TEST_F(CredentialsStore, SavingRewritesOnlyTheLinesOfTheKeysGiven) {
    struct Case {
        const char* name;
        const char* before;
        json values;
        std::vector<std::string> saved;
        const char* after;
    };
    const Case cases[] = {
        {"a missing line is appended after exactly one line break", "# mine\nLWK_PORT=9000\n\n\n",
         {{"STRIPE_API_KEY_3", "rk_live_third"}}, {"STRIPE_API_KEY_3"},
         "# mine\nLWK_PORT=9000\nSTRIPE_API_KEY_3=rk_live_third\n"},
        {"spaces around = are replaced; the pasted value is trimmed", "A=1\nBRICKOWL_API_KEY  =  old-key\nB=2\n",
         {{"BRICKOWL_API_KEY", "  new-owl-key \r\n"}}, {"BRICKOWL_API_KEY"}, "A=1\nBRICKOWL_API_KEY=new-owl-key\nB=2\n"},
        {"PayPal alone leaves BrickLink untouched",
         "BRICKLINK_CONSUMER_KEY = ck \nBRICKLINK_TOKEN=\"tv\"\nPAYPAL_CLIENT_ID=\nPAYPAL_ENV=sandbox\n",
         {{"PAYPAL_CLIENT_ID", "client-abc"}, {"PAYPAL_SECRET", "secret-xyz"}, {"BRICKLINK_TOKEN", ""}},
         {"PAYPAL_CLIENT_ID", "PAYPAL_SECRET"},
         "BRICKLINK_CONSUMER_KEY = ck \nBRICKLINK_TOKEN=\"tv\"\nPAYPAL_CLIENT_ID=client-abc\nPAYPAL_ENV=sandbox\n"
         "PAYPAL_SECRET=secret-xyz\n"},
        {"comments and longer names do not count",
         "# STRIPE_API_KEY=old\nSTRIPE_API_KEY_2=second\nXSTRIPE_API_KEY=x", {{"STRIPE_API_KEY", "rk_first"}},
         {"STRIPE_API_KEY"},
         "# STRIPE_API_KEY=old\nSTRIPE_API_KEY_2=second\nXSTRIPE_API_KEY=x\nSTRIPE_API_KEY=rk_first\n"},
        {"every copy of a line is replaced, in request order",
         "SQUARE_ACCESS_TOKEN=a\r\nX=1\r\nSQUARE_ACCESS_TOKEN=b\r\n",
         {{"SQUARE_ACCESS_TOKEN", "EAAA-token"}, {"ANTHROPIC_API_KEY", "sk-ant-1"}},
         {"SQUARE_ACCESS_TOKEN", "ANTHROPIC_API_KEY"},
         "SQUARE_ACCESS_TOKEN=EAAA-token\r\nX=1\r\nSQUARE_ACCESS_TOKEN=EAAA-token\nANTHROPIC_API_KEY=sk-ant-1\n"},
    };
    for (const auto& c : cases) {
        write_file(env_file(), c.before);
        fs::remove(backup_file());
        auto r = put("/api/credentials", {{"values", c.values}});
        ASSERT_EQ(r.status, 200) << c.name << r.text;
        EXPECT_EQ(r.body["saved"], json(c.saved)) << c.name;
        EXPECT_EQ(r.body["count"], c.saved.size()) << c.name;
        EXPECT_EQ(r.body["env_exists"], true) << c.name;
        EXPECT_EQ(read_file(env_file()), c.after) << c.name;
        EXPECT_EQ(read_file(backup_file()), c.before) << c.name << ": the previous file is kept";
    }
}

TEST_F(CredentialsStore, ASavedKeyIsUsedAtOnceAndOnlyItsHintIsSent) {
    const fs::path env = env_file();
    write_file(env, "BRICKOWL_API_KEY=old-owl\n");
    fs::permissions(env, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                             fs::perms::others_read);
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(50);
    fs::last_write_time(env, old_time);

    const std::string twelve = "bo-key-7QX9z";  // 12 characters
    const std::string six = "ab12cd";
    auto r = put("/api/credentials", {{"values", {{"BRICKOWL_API_KEY", twelve}, {"ANTHROPIC_API_KEY", six}}}});
    ASSERT_EQ(r.status, 200) << r.text;

    struct Case {
        const char* env;
        std::string hint;
    };
    const Case expected[] = {{"BRICKOWL_API_KEY", BULLETS8 + "QX9z"}, {"ANTHROPIC_API_KEY", "••••••"}};
    const Response replies[] = {r, get("/api/credentials")};
    for (const auto& reply : replies) {
        for (const auto& c : expected) {
            EXPECT_EQ(field_of(reply.body, c.env)["set"], true) << c.env;
            EXPECT_EQ(field_of(reply.body, c.env)["hint"], c.hint) << c.env;
        }
        EXPECT_EQ(service_of(reply.body, "brickowl")["configured"], true);
        EXPECT_EQ(reply.text.find(twelve), std::string::npos) << "a key is never sent back";
        EXPECT_EQ(reply.text.find(six), std::string::npos) << "a key is never sent back";
    }

    EXPECT_EQ(config::brickowl_api_key(), twelve) << "the running program uses the new key at once";
    EXPECT_EQ(config::anthropic_api_key(), six);
    EXPECT_EQ(mode_of(env), 0600u);
    EXPECT_EQ(mode_of(backup_file()), 0600u);
    EXPECT_EQ(read_file(backup_file()), "BRICKOWL_API_KEY=old-owl\n");
    EXPECT_EQ(fs::last_write_time(backup_file()), old_time) << "the backup keeps the old file's times";
    for (const auto& entry : fs::directory_iterator(env.parent_path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << "no temporary file left";

    const json audit = db::query("SELECT entity_id, action, detail FROM audit_log WHERE entity = 'credentials'");
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_TRUE(audit[0]["entity_id"].is_null());
    EXPECT_EQ(audit[0]["action"], "saved");
    EXPECT_EQ(json::parse(audit[0]["detail"].get<std::string>()),
              json({{"keys", {"BRICKOWL_API_KEY", "ANTHROPIC_API_KEY"}}}));
}

TEST_F(CredentialsStore, RefusalsAndEmptyRequestsWriteNothing) {
    const std::string before = "BRICKOWL_API_KEY=kept\n";
    struct Case {
        const char* name;
        std::string body;
        int status;
        json reply;  // the expected `detail`, or `saved` for a 200
    };
    const Case cases[] = {
        {"line feed inside a value", R"({"values": {"ANTHROPIC_API_KEY": "good-key", "SQUARE_ACCESS_TOKEN": "EAAA\nmore"}})",
         400, LINE_BREAK_REFUSAL},
        {"carriage return inside a value", R"({"values": {"STRIPE_API_KEY": "rk_1\r2"}})", 400, LINE_BREAK_REFUSAL},
        {"unknown names and empty values", R"({"values": {"NOPE": "x", "PAYPAL_ENV": "sandbox", "BRICKOWL_API_KEY": "  "}})",
         200, json::array()},
        {"no values", R"({"values": {}})", 200, json::array()},
        {"values missing", R"({})", 422, nullptr},
        {"values not an object", R"({"values": ["BRICKOWL_API_KEY"]})", 422, nullptr},
        {"a value that is not text", R"({"values": {"BRICKOWL_API_KEY": 12345678901}})", 422, nullptr},
    };
    for (const auto& c : cases) {
        write_file(env_file(), before);
        auto r = send("PUT", "/api/credentials", c.body, "application/json");
        EXPECT_EQ(r.status, c.status) << c.name << r.text;
        if (c.status == 400) {
            EXPECT_EQ(r.body["detail"], c.reply) << c.name;
        }
        if (c.status == 200) {
            EXPECT_EQ(r.body["saved"], c.reply) << c.name;
            EXPECT_EQ(r.body["count"], 0) << c.name;
        }
        if (c.status == 422) {
            EXPECT_TRUE(r.body["detail"].is_array()) << c.name;
        }
        EXPECT_EQ(read_file(env_file()), before) << c.name;
        EXPECT_FALSE(fs::exists(backup_file())) << c.name;
        EXPECT_EQ(config::anthropic_api_key(), "") << c.name;
    }
    EXPECT_EQ(post("/api/credentials/clear", json::object()).status, 422);
    EXPECT_EQ(db::scalar("SELECT COUNT(*) FROM audit_log WHERE entity = 'credentials'"), 0);
}

TEST_F(CredentialsStore, ClearingBlanksLinesAndRemovesTheBackup) {
    write_file(env_file(), "# keys\nBRICKOWL_API_KEY = old-owl\nSQUARE_ACCESS_TOKEN=EAAA-keep\n");
    ASSERT_EQ(put("/api/credentials", {{"values", {{"BRICKOWL_API_KEY", "new-owl-key-1"}}}}).status, 200);
    ASSERT_TRUE(fs::exists(backup_file()));

    auto r = post("/api/credentials/clear",
                  {{"names", {"BRICKOWL_API_KEY", "STRIPE_API_KEY_5", "PAYPAL_ENV", "NOPE", "BRICKOWL_API_KEY"}}});
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["cleared"], json({"BRICKOWL_API_KEY"})) << "names without a line, or unknown, are ignored";
    EXPECT_EQ(read_file(env_file()), "# keys\nBRICKOWL_API_KEY=\nSQUARE_ACCESS_TOKEN=EAAA-keep\n");
    EXPECT_FALSE(fs::exists(backup_file())) << "the old key must not live on in the backup";
    EXPECT_EQ(mode_of(env_file()), 0600u);
    EXPECT_EQ(field_of(r.body, "BRICKOWL_API_KEY")["set"], false);
    EXPECT_EQ(field_of(r.body, "SQUARE_ACCESS_TOKEN")["set"], true);
    EXPECT_EQ(config::brickowl_api_key(), "");
    EXPECT_EQ(config::square_access_token(), "EAAA-keep");
    EXPECT_EQ(r.text.find("EAAA-keep"), std::string::npos);

    const json audit = db::one("SELECT action, detail FROM audit_log WHERE entity = 'credentials' ORDER BY id DESC");
    EXPECT_EQ(audit["action"], "cleared");
    EXPECT_EQ(json::parse(audit["detail"].get<std::string>()), json({{"keys", {"BRICKOWL_API_KEY"}}}));

    auto none = post("/api/credentials/clear", {{"names", {"STRIPE_API_KEY_5"}}});
    EXPECT_EQ(none.body["cleared"], json::array());
}

TEST_F(CredentialsStore, WithoutAFileASaveStartsFromTheShippedExample) {
    ASSERT_FALSE(fs::exists(env_file()));
    ASSERT_EQ(put("/api/credentials", {{"values", {{"OPENROUTESERVICE_KEY", "ors-key-123"}}}}).status, 200);
    std::string example = read_file(config::env_example());
    ASSERT_NE(example.find("\n# OPENROUTESERVICE_KEY=\n"), std::string::npos) << "the example shows the name";
    while (!example.empty() && example.back() == '\n') example.pop_back();
    EXPECT_EQ(read_file(env_file()), example + "\nOPENROUTESERVICE_KEY=ors-key-123\n");
    EXPECT_FALSE(fs::exists(backup_file())) << "there was no file to keep";
    EXPECT_EQ(config::openrouteservice_key(), "ors-key-123");
}

// A key given to the process itself, not written in the file.
class CredentialsStoreFromEnvironment : public ApiTest {
protected:
    void before_start() override { setenv("SQUARE_ACCESS_TOKEN", "EAAA-from-environment", 1); }
};

TEST_F(CredentialsStoreFromEnvironment, ShowsAsSetUntilTheFileSaysOtherwise) {
    auto r = get("/api/credentials");
    EXPECT_EQ(r.body["env_exists"], false);
    EXPECT_EQ(field_of(r.body, "SQUARE_ACCESS_TOKEN")["set"], true);
    EXPECT_EQ(field_of(r.body, "SQUARE_ACCESS_TOKEN")["hint"], BULLETS8 + "ment");
    EXPECT_EQ(service_of(r.body, "square")["configured"], true);
    EXPECT_EQ(r.text.find("EAAA-from-environment"), std::string::npos);

    // Saving another key writes the file from the example, which blanks nothing.
    ASSERT_EQ(put("/api/credentials", {{"values", {{"BRICKOWL_API_KEY", "owl-key-77"}}}}).status, 200);
    EXPECT_EQ(config::square_access_token(), "EAAA-from-environment");

    // A saved key replaces the one the process started with.
    ASSERT_EQ(put("/api/credentials", {{"values", {{"SQUARE_ACCESS_TOKEN", "EAAA-saved-later"}}}}).status, 200);
    EXPECT_EQ(config::square_access_token(), "EAAA-saved-later");
}

// The demo blanks every key for its run and never changes the key file.
class CredentialsStoreInDemo : public ApiTest {
protected:
    void before_start() override {
        setenv("LWK_DEMO", "1", 1);
        write_file(books->state / ".env", "BRICKOWL_API_KEY=real-owl-key\n");
    }
    void TearDown() override {
        const fs::path demo = config::demo_dir();
        ApiTest::TearDown();
        std::error_code ignored;
        if (!demo.empty()) fs::remove_all(demo, ignored);
    }
};

TEST_F(CredentialsStoreInDemo, KeysStayHiddenAndTheFileUnchanged) {
    auto r = get("/api/credentials");
    EXPECT_EQ(field_of(r.body, "BRICKOWL_API_KEY")["set"], false);

    const Response replies[] = {
        put("/api/credentials", {{"values", {{"ANTHROPIC_API_KEY", "sk-ant-demo"}}}}),
        post("/api/credentials/clear", {{"names", {"BRICKOWL_API_KEY"}}}),
    };
    for (const auto& reply : replies) {
        EXPECT_EQ(reply.status, 400) << reply.text;
        EXPECT_TRUE(reply.body["detail"].is_string());
    }
    EXPECT_EQ(read_file(books->state / ".env"), "BRICKOWL_API_KEY=real-owl-key\n");
    EXPECT_EQ(config::brickowl_api_key(), "") << "the demo never uses a real key";
    EXPECT_EQ(config::anthropic_api_key(), "");
}

}  // namespace
