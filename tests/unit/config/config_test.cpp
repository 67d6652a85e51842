// Paths and configuration: each case runs config::init() in a fresh temporary
// folder with only the environment variables it names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/dotenv.h"
#include "support/errors.h"

// The environment is walked whole because the LWK_ variables a case may leave behind are not a
// fixed list, unlike MANAGED.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Every variable a case may touch, saved before and put back after.
const char* const MANAGED[] = {
    "HOME", "USERPROFILE", "APPDATA", "XDG_DATA_HOME",
    "BRICKLINK_CONSUMER_KEY", "BRICKLINK_CONSUMER_SECRET", "BRICKLINK_TOKEN",
    "BRICKLINK_TOKEN_SECRET", "BRICKOWL_API_KEY", "STRIPE_API_KEY", "STRIPE_API_KEY_2",
    "STRIPE_API_KEY_3", "STRIPE_API_KEY_4", "STRIPE_API_KEY_5", "STRIPE_API_KEY_6",
    "SQUARE_ACCESS_TOKEN", "PAYPAL_CLIENT_ID", "PAYPAL_SECRET", "PAYPAL_ENV",
    "ANTHROPIC_API_KEY", "OPENROUTESERVICE_KEY",
};

// A fresh temporary folder with a home folder and a state folder inside, and an
// environment holding no LWK_* or credential variable; everything is put back after.
class Sandbox {
public:
    // Saves and clears every LWK_ variable and every MANAGED name, then points HOME and
    // LWK_STATE_DIR into a new folder. After construction config::init() sees only what the case
    // sets.
    Sandbox() {
        for (char** e = environ; e && *e; ++e) {
            std::string entry = *e;
            std::string name = entry.substr(0, entry.find('='));
            // rfind with position 0 is a prefix test: it is 0 only when the name starts with
            // "LWK_". getenv cannot be null here because the name was just read from environ.
            if (name.rfind("LWK_", 0) == 0) saved_[name] = std::getenv(name.c_str());
        }
        for (const char* name : MANAGED)
            if (const char* v = std::getenv(name)) saved_[name] = std::string(v);
            else saved_[name] = std::nullopt;
        // Clearing waits until both loops end, so environ is not changed while the first loop is
        // walking it. A MANAGED name that was unset is stored as nullopt, so the destructor unsets
        // it again instead of leaving the case's value.
        for (const auto& [name, value] : saved_) config::unset_env(name);

        std::random_device rd;
        // The random suffix keeps repeated or parallel runs from sharing a folder. The state
        // folder itself is not created here; the "defaults" case checks that init() makes it.
        dir_ = fs::temp_directory_path() / ("lwk-config-test-" + std::to_string(rd()));
        fs::create_directories(dir_ / "home");
        config::set_env("HOME", dir_.string() + "/home");
        config::set_env("LWK_STATE_DIR", dir_.string() + "/state");
    }
    // Variables are restored in two steps. LWK_ names that did not exist at construction are
    // removed. Then each saved name is set back to its old value or unset if it had none.
    ~Sandbox() {
        for (char** e = environ; e && *e; ++e) {
            std::string entry = *e;
            std::string name = entry.substr(0, entry.find('='));
            // Collecting names first and unsetting them after the loop keeps environ stable while
            // it is walked, the same order the constructor uses.
            if (name.rfind("LWK_", 0) == 0 && !saved_.count(name)) added_.push_back(name);
        }
        for (const auto& name : added_) config::unset_env(name);
        for (const auto& [name, value] : saved_) {
            if (value) config::set_env(name, *value);
            else config::unset_env(name);
        }
        // The error_code overload keeps cleanup from throwing out of a destructor when a file in
        // the folder cannot be removed.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    const fs::path& dir() const { return dir_; }
    fs::path home() const { return dir_ / "home"; }
    fs::path state() const { return dir_ / "state"; }
    fs::path documents() const { return home() / "Documents"; }
    // "{tmp}" in a value stands for the temporary folder.
    std::string expand(std::string value) const {
        // Every "{tmp}" is replaced, not just the first. For example, "{tmp}/a:{tmp}/b" becomes
        // two absolute paths under dir_.
        for (size_t p; (p = value.find("{tmp}")) != std::string::npos;)
            value.replace(p, 5, dir_.string());
        return value;
    }
    void set(const std::vector<std::pair<std::string, std::string>>& vars) const {
        for (const auto& [name, value] : vars) config::set_env(name, expand(value));
    }
    void write(const fs::path& file, const std::string& text) const {
        fs::create_directories(file.parent_path());
        // Parent folders are made first so cases can place folders.json or .env inside a state
        // folder that init() has not created yet. Binary mode writes the text byte for byte.
        std::ofstream(file, std::ios::binary) << text;
    }

private:
    fs::path dir_;
    // A name with nullopt was unset before the case. A name with a string had that value, possibly
    // empty.
    std::map<std::string, std::optional<std::string>> saved_;
    // Filled only in the destructor, with LWK_ names the case or config::init() added.
    std::vector<std::string> added_;
};

using Env = std::vector<std::pair<std::string, std::string>>;

struct FolderCase {
    const char* name;
    Env env;
    // May be null. When set, it runs after the environment is filled and before init(), so files
    // it lays out are seen at start.
    std::function<void(const Sandbox&)> prepare;  // files to lay out before init()
    // Runs after init() and is always called, so it must not be null.
    std::function<void(const Sandbox&)> check;
};

// The steps run in a fixed order: clean sandbox, then variables, then files, then init(), then
// checks. SCOPED_TRACE tags each failure with the case name, because all cases share one test.
void run_folder_case(const FolderCase& c) {
    SCOPED_TRACE(c.name);
    // A new Sandbox per case means no variable, file or saved folder choice leaks from one case
    // into the next.
    Sandbox box;
    box.set(c.env);
    if (c.prepare) c.prepare(box);
    config::init();
    c.check(box);
}

}  // namespace

TEST(Config, FoldersFollowTheEnvironmentAndTheSavedChoice) {
    const FolderCase cases[] = {
        {"defaults", {}, nullptr,
         [](const Sandbox& b) {
             EXPECT_FALSE(config::demo());
             // When demo is off, demo_dir() is an empty path, not a folder.
             EXPECT_TRUE(config::demo_dir().empty());
             EXPECT_EQ(config::state_dir(), b.state());
             // init() creates the state folder; the sandbox only made its home folder.
             EXPECT_TRUE(fs::is_directory(b.state()));
             EXPECT_EQ(config::env_path(), b.state() / ".env");
             EXPECT_EQ(config::folders_file(), b.state() / "folders.json");
             EXPECT_EQ(config::data_dir(), b.state() / "data");
             EXPECT_EQ(config::db_path(), b.state() / "data" / "ledgerwick.db");
             EXPECT_EQ(config::local_backup_dir(), b.state() / "data" / "backups");
             EXPECT_EQ(config::local_inbox(), b.state() / "receipts_inbox");
             fs::path docs = b.documents() / "Ledgerwick Documents";
             EXPECT_EQ(config::docs_root(), docs);
             EXPECT_EQ(config::receipts_root(), docs / "Receipts");
             EXPECT_EQ(config::registers_root(), docs / "Imports");
             EXPECT_EQ(config::backup_dir(), docs / "Backups");
             // The variable flag is false because the documents root came from the default under
             // the sandboxed home.
             EXPECT_FALSE(config::docs_root_from_env());
             EXPECT_FALSE(config::frozen());
             // When frozen() is false, bundle() is the same path as root(), and web and
             // .env.example are looked up under it.
             EXPECT_EQ(config::bundle(), config::root());
             EXPECT_EQ(config::web_dir(), config::root() / "web");
             EXPECT_EQ(config::env_example(), config::root() / ".env.example");
             // Expected value for this test build's platform. Port 8420, 300 seconds and 15
             // seconds are the fallbacks that later cases expect whenever a variable is missing or
             // bad.
             EXPECT_EQ(config::platform(), "other");
             EXPECT_EQ(config::host(), "127.0.0.1");
             EXPECT_EQ(config::port(), 8420);
             EXPECT_EQ(config::ocr_model(), "claude-sonnet-5");
             EXPECT_EQ(config::autoclose_seconds(), 300);
             EXPECT_EQ(config::autoclose_check_seconds(), 15);
             EXPECT_EQ(config::paypal().env, "live");
             EXPECT_FALSE(config::allow_local_updates());
         }},
        {"demo replaces the folders even when LWK_DB_PATH is set",
         {{"LWK_DEMO", "  Yes "}, {"LWK_DB_PATH", "{tmp}/real.db"}, {"LWK_DATA_DIR", "{tmp}/d"},
          {"LWK_DOCS_ROOT", "{tmp}/docs"}, {"LWK_RECEIPTS_ROOT", "{tmp}/r"}},
         [](const Sandbox& b) { b.write(b.state() / "folders.json", R"({"docs_root": "/x"})"); },
         [](const Sandbox& b) {
             // "  Yes " turns demo on, so the word is matched after trimming and without regard to
             // case. The "no" case below shows that other words leave it off.
             ASSERT_TRUE(config::demo());
             fs::path demo = config::demo_dir();
             // Each demo folder gets a name with a fixed prefix and a varying tail. Only the
             // prefix is checked.
             EXPECT_EQ(demo.filename().string().rfind("tallycrate-demo-", 0), 0u);
             EXPECT_TRUE(fs::is_directory(demo));
             EXPECT_EQ(config::data_dir(), demo / "data");
             // Demo mode ignores LWK_DB_PATH, LWK_DATA_DIR, the LWK_DOCS_ROOT and
             // LWK_RECEIPTS_ROOT variables and folders.json. Every path below is built under the
             // demo folder.
             EXPECT_EQ(config::db_path(), demo / "data" / "demo.db");
             EXPECT_EQ(config::local_inbox(), demo / "inbox");
             EXPECT_EQ(config::docs_root(), demo / "documents");
             EXPECT_EQ(config::receipts_root(), demo / "documents" / "Receipts");
             EXPECT_EQ(config::registers_root(), demo / "documents" / "Imports");
             EXPECT_EQ(config::backup_dir(), demo / "documents" / "Backups");
             // The sandbox removes only its own folder, so the demo folder is removed here.
             fs::remove_all(demo);
         }},
        {"demo off for other words", {{"LWK_DEMO", "no"}}, nullptr,
         [](const Sandbox&) { EXPECT_FALSE(config::demo()); }},
        {"path variables, ~ and empty values",
         {{"LWK_DATA_DIR", "~/books"}, {"LWK_DB_PATH", ""}, {"LWK_REGISTERS_ROOT", "{tmp}/reg"},
          {"LWK_BACKUP_DIR", "{tmp}/bk"}},
         nullptr,
         [](const Sandbox& b) {
             // A leading "~" expands to the sandboxed HOME.
             EXPECT_EQ(config::data_dir(), b.home() / "books");
             // An empty LWK_DB_PATH counts as unset, so the database falls back to ledgerwick.db
             // inside the data folder.
             EXPECT_EQ(config::db_path(), b.home() / "books" / "ledgerwick.db");
             EXPECT_EQ(config::registers_root(), b.dir() / "reg");
             EXPECT_EQ(config::backup_dir(), b.dir() / "bk");
             // Setting the registers and backup roots separately leaves receipts under the default
             // documents root.
             EXPECT_EQ(config::receipts_root(),
                       b.documents() / "Ledgerwick Documents" / "Receipts");
         }},
        {"LWK_DOCS_ROOT wins over folders.json; apply_docs_root moves receipts",
         {{"LWK_DOCS_ROOT", "{tmp}/envdocs"}},
         [](const Sandbox& b) {
             b.write(b.state() / "folders.json", R"({"docs_root": "/saved/docs"})");
         },
         [](const Sandbox& b) {
             // The variable wins over the saved /saved/docs choice, and the flag records that it
             // did.
             EXPECT_TRUE(config::docs_root_from_env());
             EXPECT_EQ(config::docs_root(), b.dir() / "envdocs");
             EXPECT_EQ(config::receipts_root(), b.dir() / "envdocs" / "Receipts");
             // apply_docs_root rebuilds Receipts, Imports and Backups under the new root. It does
             // so even though the first root came from a variable.
             config::apply_docs_root(b.dir() / "moved");
             EXPECT_EQ(config::docs_root(), b.dir() / "moved");
             EXPECT_EQ(config::receipts_root(), b.dir() / "moved" / "Receipts");
             EXPECT_EQ(config::registers_root(), b.dir() / "moved" / "Imports");
             EXPECT_EQ(config::backup_dir(), b.dir() / "moved" / "Backups");
         }},
        {"apply_docs_root keeps a receipts folder set by LWK_RECEIPTS_ROOT",
         {{"LWK_DOCS_ROOT", "{tmp}/envdocs"}, {"LWK_RECEIPTS_ROOT", "{tmp}/myreceipts"}}, nullptr,
         [](const Sandbox& b) {
             // A receipts folder set by its own variable is not placed under the documents root.
             EXPECT_EQ(config::receipts_root(), b.dir() / "myreceipts");
             config::apply_docs_root(b.dir() / "moved");
             EXPECT_EQ(config::docs_root(), b.dir() / "moved");
             // It stays put after apply_docs_root, while Backups still moves under the new root.
             EXPECT_EQ(config::receipts_root(), b.dir() / "myreceipts");
             EXPECT_EQ(config::backup_dir(), b.dir() / "moved" / "Backups");
         }},
        {"saved choice is trimmed", {},
         [](const Sandbox& b) {
             // The saved value holds leading spaces and an escaped newline, and the expected path
             // drops both. Spaces inside the name are kept.
             b.write(b.state() / "folders.json", "{\"docs_root\": \"  /saved/My Docs \\n\"}");
         },
         [](const Sandbox&) {
             EXPECT_EQ(config::docs_root(), fs::path("/saved/My Docs"));
             EXPECT_EQ(config::receipts_root(), fs::path("/saved/My Docs/Receipts"));
         }},
        {"blank saved choice means the default", {},
         [](const Sandbox& b) { b.write(b.state() / "folders.json", R"({"docs_root": "   "})"); },
         [](const Sandbox& b) {
             // A saved value of only spaces is treated like having no saved value.
             EXPECT_EQ(config::docs_root(), b.documents() / "Ledgerwick Documents");
         }},
        {"folders.json that is not JSON means the default", {},
         [](const Sandbox& b) { b.write(b.state() / "folders.json", "docs_root = /x {"); },
         [](const Sandbox& b) {
             EXPECT_EQ(config::docs_root(), b.documents() / "Ledgerwick Documents");
         }},
        {"folders.json of another shape means the default", {},
         [](const Sandbox& b) { b.write(b.state() / "folders.json", R"({"docs_root": 7})"); },
         [](const Sandbox& b) {
             // A docs_root that is not a string, here the number 7, is ignored like unreadable
             // JSON, and init() does not throw.
             EXPECT_EQ(config::docs_root(), b.documents() / "Ledgerwick Documents");
         }},
        {"older Ledgerwick folder with Receipts is used", {},
         [](const Sandbox& b) { fs::create_directories(b.documents() / "Ledgerwick" / "Receipts"); },
         [](const Sandbox& b) { EXPECT_EQ(config::docs_root(), b.documents() / "Ledgerwick"); }},
        {"older Ledgerwick folder with Backups is used", {},
         [](const Sandbox& b) { fs::create_directories(b.documents() / "Ledgerwick" / "Backups"); },
         [](const Sandbox& b) { EXPECT_EQ(config::docs_root(), b.documents() / "Ledgerwick"); }},
        {"older Ledgerwick folder without Receipts or Backups is not used", {},
         [](const Sandbox& b) { fs::create_directories(b.documents() / "Ledgerwick" / "data"); },
         [](const Sandbox& b) {
             // An older "Ledgerwick" folder counts only if it holds Receipts or Backups. A data
             // subfolder alone is not enough.
             EXPECT_EQ(config::docs_root(), b.documents() / "Ledgerwick Documents");
         }},
        {"Ledgerwick Documents, once it exists, wins over the older folder", {},
         [](const Sandbox& b) {
             fs::create_directories(b.documents() / "Ledgerwick" / "Receipts");
             fs::create_directories(b.documents() / "Ledgerwick Documents");
         },
         [](const Sandbox& b) {
             // Once "Ledgerwick Documents" exists it is chosen over an older folder that
             // qualifies, and default_docs_root() reports the same path.
             EXPECT_EQ(config::docs_root(), b.documents() / "Ledgerwick Documents");
             EXPECT_EQ(config::default_docs_root(), b.documents() / "Ledgerwick Documents");
         }},
        {".env fills the environment without replacing what is set",
         {{"LWK_HOST", "0.0.0.0"}},
         [](const Sandbox& b) {
             // The .env file is read from the state folder. It uses a comment line, a blank line,
             // an export prefix, and double and single quotes.
             b.write(b.state() / ".env",
                     b.expand("# settings\n\nexport LWK_DATA_DIR=\"{tmp}/fromenv\"\n"
                              "LWK_HOST=192.168.1.9\nLWK_OCR_MODEL='other-model'\n"));
         },
         [](const Sandbox& b) {
             EXPECT_EQ(config::data_dir(), b.dir() / "fromenv");
             // A variable already in the process environment is kept. The file's LWK_HOST value is
             // used only for names not already set.
             EXPECT_EQ(config::host(), "0.0.0.0");
             EXPECT_EQ(config::ocr_model(), "other-model");
         }},
        {"tunables", {{"LWK_AUTOCLOSE_SECONDS", "60"}, {"LWK_AUTOCLOSE_CHECK_SECONDS", "x"},
                      {"LWK_ALLOW_LOCAL_UPDATES", "1"}, {"LWK_UPDATE_URL", "http://127.0.0.1:9/v.json"},
                      {"LWK_REPORT_URL", "http://127.0.0.1:9/r"}},
         nullptr,
         [](const Sandbox&) {
             EXPECT_EQ(config::autoclose_seconds(), 60);
             // The non-numeric "x" falls back to 15, while the valid "60" is used as is.
             EXPECT_EQ(config::autoclose_check_seconds(), 15);
             EXPECT_TRUE(config::allow_local_updates());
             EXPECT_EQ(config::update_url_override(), "http://127.0.0.1:9/v.json");
             EXPECT_EQ(config::report_url_override(), "http://127.0.0.1:9/r");
         }},
    };
    for (const auto& c : cases) run_folder_case(c);
}

TEST(Config, SaveDocsRootIsReadBackAtTheNextStart) {
    Sandbox box;
    config::init();
    // The state folder is removed after init() to prove that save_docs_root creates it again.
    fs::remove_all(box.state());  // save_docs_root makes the state folder when needed
    // The é in the name checks that non-ASCII text survives the save and the next read.
    config::save_docs_root(box.dir() / "Chosen Folder é");
    std::ifstream in(box.state() / "folders.json");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The expected file is a single-key JSON object with two-space indent and a trailing newline.
    // The é is written as raw bytes, not escaped.
    EXPECT_EQ(text, "{\n  \"docs_root\": \"" + box.dir().string() + "/Chosen Folder é\"\n}\n");
    // A folders.json.tmp file must not be left behind after the save.
    EXPECT_FALSE(fs::exists(box.state() / "folders.json.tmp"));
    // A second init() reads the saved choice back, because no variable overrides it.
    config::init();
    EXPECT_EQ(config::docs_root(), box.dir() / "Chosen Folder é");
    EXPECT_EQ(config::saved_docs_root(), box.dir() / "Chosen Folder é");
}

TEST(Config, PortAndServiceAddresses) {
    struct Case {
        const char* port;
        int expected;
    };
    // LWK_PORT is trimmed and must be all digits. "0" is accepted. Empty, non-numeric, partly
    // numeric, negative and 70000 all fall back to 8420.
    for (const Case& c : {Case{nullptr, 8420}, Case{"", 8420}, Case{"0", 0}, Case{"9001", 9001},
                          Case{" 9002 ", 9002}, Case{"abc", 8420}, Case{"80x", 8420},
                          Case{"70000", 8420}, Case{"-1", 8420}}) {
        SCOPED_TRACE(c.port ? c.port : "(unset)");
        Sandbox box;
        if (c.port) config::set_env("LWK_PORT", c.port);
        config::init();
        EXPECT_EQ(config::port(), c.expected);
    }

    using S = config::Service;
    struct UrlCase {
        S service;
        const char* expected_default;
        const char* variable;
    };
    const UrlCase urls[] = {
        {S::BrickLink, "https://api.bricklink.com", "LWK_BRICKLINK_URL"},
        {S::BrickOwl, "https://api.brickowl.com", "LWK_BRICKOWL_URL"},
        {S::Stripe, "https://api.stripe.com", "LWK_STRIPE_URL"},
        {S::PayPalLive, "https://api-m.paypal.com", "LWK_PAYPAL_URL"},
        {S::PayPalSandbox, "https://api-m.sandbox.paypal.com", "LWK_PAYPAL_URL"},
        {S::Square, "https://connect.squareup.com", "LWK_SQUARE_URL"},
        {S::Anthropic, "https://api.anthropic.com", "LWK_ANTHROPIC_URL"},
        {S::Nominatim, "https://nominatim.openstreetmap.org", "LWK_NOMINATIM_URL"},
        {S::Osrm, "https://router.project-osrm.org", "LWK_OSRM_URL"},
        {S::Ors, "https://api.openrouteservice.org", "LWK_ORS_URL"},
    };
    // Each service gets its default address first. After its variable is set and init() runs
    // again, it uses the override. Both PayPal entries read LWK_PAYPAL_URL.
    for (const auto& u : urls) {
        SCOPED_TRACE(u.variable);
        Sandbox box;
        config::init();
        EXPECT_EQ(config::service_url(u.service), u.expected_default);
        config::set_env(u.variable, "http://127.0.0.1:5123/");
        config::init();
        EXPECT_EQ(config::service_url(u.service), "http://127.0.0.1:5123");
    }
}

TEST(Config, Credentials) {
    struct Case {
        const char* name;
        Env env;
        std::vector<std::pair<int, std::string>> stripe;
    };
    // Stripe accounts are numbered 1 to 6, with the unsuffixed key as account 1. The list has only
    // non-empty keys, in number order.
    const Case cases[] = {
        {"no keys", {}, {}},
        {"accounts 1 and 4", {{"STRIPE_API_KEY", "rk_1"}, {"STRIPE_API_KEY_4", "rk_4"}},
         {{1, "rk_1"}, {4, "rk_4"}}},
        {"empty keys are left out",
         {{"STRIPE_API_KEY", ""}, {"STRIPE_API_KEY_2", "rk_2"}, {"STRIPE_API_KEY_6", "rk_6"}},
         {{2, "rk_2"}, {6, "rk_6"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        box.set(c.env);
        config::init();
        EXPECT_EQ(config::stripe_accounts(), c.stripe);
    }

    Sandbox box;
    box.set({{"BRICKLINK_CONSUMER_KEY", "ck"}, {"BRICKLINK_CONSUMER_SECRET", "cs"},
             {"BRICKLINK_TOKEN", "t"}, {"BRICKLINK_TOKEN_SECRET", "ts"},
             {"BRICKOWL_API_KEY", "bo"}, {"STRIPE_API_KEY_3", "rk_3"},
             {"SQUARE_ACCESS_TOKEN", "sq"}, {"PAYPAL_CLIENT_ID", "pid"},
             {"PAYPAL_SECRET", "psec"}, {"PAYPAL_ENV", "sandbox"},
             {"ANTHROPIC_API_KEY", "an"}, {"OPENROUTESERVICE_KEY", "ors"}});
    config::init();
    EXPECT_EQ(config::bricklink().token_secret, "ts");
    EXPECT_EQ(config::stripe_key(3), "rk_3");
    // An account number with no key, here 7 and beyond the six variables, gives an empty string
    // rather than throwing.
    EXPECT_EQ(config::stripe_key(7), "");
    EXPECT_EQ(config::paypal().secret, "psec");

    // demo_guard blanks every credential read after it. The PayPal env setting is not a secret, so
    // it keeps "sandbox".
    config::demo_guard();
    auto bl = config::bricklink();
    EXPECT_EQ(bl.consumer_key + bl.consumer_secret + bl.token + bl.token_secret, "");
    EXPECT_TRUE(config::stripe_accounts().empty());
    EXPECT_EQ(config::brickowl_api_key() + config::square_access_token() +
                  config::anthropic_api_key() + config::openrouteservice_key() +
                  config::paypal().client_id + config::paypal().secret,
              "");
    EXPECT_EQ(config::paypal().env, "sandbox");
}

TEST(Config, ReloadLetsTheEnvFileReplaceValues) {
    Sandbox box;
    box.set({{"STRIPE_API_KEY", "from-process"}});
    box.write(box.state() / ".env", "STRIPE_API_KEY=from-file\nANTHROPIC_API_KEY=an-1\n");
    // At first start the process value of STRIPE_API_KEY wins over the file, while
    // ANTHROPIC_API_KEY, set only in the file, is loaded from it.
    config::init();
    EXPECT_EQ(config::stripe_key(1), "from-process");
    EXPECT_EQ(config::anthropic_api_key(), "an-1");

    box.write(box.state() / ".env", "STRIPE_API_KEY=from-file\nANTHROPIC_API_KEY=an-2\n");
    // reload() differs from init(): values in the file now replace ones already set. So
    // STRIPE_API_KEY switches to the file's value and the rewritten Anthropic key is read.
    config::reload();
    EXPECT_EQ(config::stripe_key(1), "from-file");
    EXPECT_EQ(config::anthropic_api_key(), "an-2");
}

TEST(Config, EnvFileFormat) {
    struct Case {
        const char* text;
        config::EnvPairs expected;
    };
    // Keys and values are trimmed. Blank lines, comments and lines without "=" or a key are
    // skipped. Matching outer quotes are removed, and unmatched ones stay in the value. "#" inside
    // a value is kept, and a trailing CR is dropped.
    const Case cases[] = {
        {"A=1\nB = two words \n", {{"A", "1"}, {"B", "two words"}}},
        {"# comment\n\n   \n  #indented comment\nC=3", {{"C", "3"}}},
        {"export D=4\nexport  E='five'\nF=\"six\"\n", {{"D", "4"}, {"E", "five"}, {"F", "six"}}},
        {"G=\"unbalanced\nH='x\"\nI=\"\"\n", {{"G", "\"unbalanced"}, {"H", "'x\""}, {"I", ""}}},
        {"J=a=b#c\r\nnot a pair\n=novalue\n", {{"J", "a=b#c"}}},
        {"\xEF\xBB\xBFK=bom", {{"K", "bom"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // parse_dotenv works on text alone, so no Sandbox is needed.
        EXPECT_EQ(config::parse_dotenv(c.text), c.expected);
    }
}

TEST(Config, EnsureDirs) {
    struct Case {
        const char* name;
        Env env;
        const char* failing_folder;  // nullptr: ensure_dirs succeeds
    };
    // In the second case the documents folder sits under a file. ensure_dirs still succeeds and
    // reports it through docs_available(). A data folder under a file throws StorageUnavailable
    // instead.
    const Case cases[] = {
        {"all writable", {{"LWK_DOCS_ROOT", "{tmp}/docs"}}, nullptr},
        {"documents folder cannot be made",
         {{"LWK_DOCS_ROOT", "{tmp}/afile/docs"}}, nullptr},
        {"data folder cannot be made",
         {{"LWK_DATA_DIR", "{tmp}/afile/data"}, {"LWK_DOCS_ROOT", "{tmp}/docs"}},
         "{tmp}/afile/data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        // A plain file named afile makes any folder path under it impossible to create.
        box.write(box.dir() / "afile", "a file where a folder would go");
        box.set(c.env);
        config::init();
        if (c.failing_folder) {
            try {
                config::ensure_dirs();
                ADD_FAILURE() << "ensure_dirs did not fail";
            } catch (const StorageUnavailable& e) {
                // The message names the folder, gives the system's reason in parentheses, then
                // adds advice. The whole text is compared, so any change in wording must be made
                // here too.
                EXPECT_EQ(std::string(e.what()),
                          "Ledgerwick cannot write to:\n    " + box.expand(c.failing_folder) +
                              "\n\n(Not a directory)\n\nYour books are kept there. This usually "
                              "means the program was put somewhere it is not allowed to write, "
                              "such as Program Files. Move the Ledgerwick Software folder into "
                              "your Documents and open it again - nothing has been lost.");
            }
            continue;
        }
        EXPECT_NO_THROW(config::ensure_dirs());
        EXPECT_TRUE(fs::is_directory(config::data_dir()));
        EXPECT_TRUE(fs::is_directory(config::local_backup_dir()));
        EXPECT_TRUE(fs::is_directory(config::local_inbox()));
        // Only the "docs" folder under the sandbox stands for a usable documents root. For the
        // afile case it is missing, so docs_available() must be false and the checks below are
        // skipped.
        bool docs_ok = fs::is_directory(box.dir() / "docs");
        EXPECT_EQ(config::docs_available(), docs_ok);
        if (docs_ok) {
            EXPECT_TRUE(fs::is_directory(config::receipts_root() / "Receipts Inbox"));
            EXPECT_TRUE(fs::is_directory(config::backup_dir()));
        }
    }
}

TEST(Config, UncreatableStateFolderStopsStart) {
    Sandbox box;
    box.write(box.dir() / "afile", "x");
    box.set({{"LWK_STATE_DIR", "{tmp}/afile/state"}});
    // Unlike a documents folder, a state folder that cannot be made stops init() with an
    // exception.
    EXPECT_THROW(config::init(), std::runtime_error);
}

TEST(Config, Lookups) {
    // The extension lookup ignores case and takes the leading dot as optional. An unknown
    // extension gives an empty string.
    EXPECT_EQ(config::receipt_media_type(".PDF"), "application/pdf");
    EXPECT_EQ(config::receipt_media_type(".jpeg"), "image/jpeg");
    EXPECT_EQ(config::receipt_media_type("heic"), "image/heic");
    EXPECT_EQ(config::receipt_media_type(".txt"), "");
    // An unknown brand name gives an empty string.
    EXPECT_EQ(config::brand("gold"), "#ffc61a");
    EXPECT_EQ(config::brand("nope"), "");
}
