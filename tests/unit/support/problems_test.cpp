// The local problem log: record format, trimming, reading back, scrubbing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/dotenv.h"
#include "support/errors.h"
#include "support/problems.h"

namespace fs = std::filesystem;

namespace lwk_problems_test {
struct ReceiptTrouble : std::runtime_error {
    using std::runtime_error::runtime_error;
};
}  // namespace lwk_problems_test

namespace {

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ProblemLog : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : VARS) {
            const char* v = std::getenv(name);
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
            config::unset_env(name);
        }
        std::random_device rd;
        dir_ = fs::temp_directory_path() / ("lwk-problems-test-" + std::to_string(rd()));
        fs::create_directories(dir_);
        config::set_env("HOME", (dir_ / "home").string());
        config::set_env("LWK_STATE_DIR", (dir_ / "state").string());
        config::set_env("LWK_DATA_DIR", (dir_ / "data").string());
        config::init();
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) config::set_env(name, *value);
            else config::unset_env(name);
        }
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path log() const { return dir_ / "data" / "problems.log"; }

    static constexpr const char* VARS[] = {"HOME", "USERPROFILE", "USER", "USERNAME",
                                           "LWK_STATE_DIR", "LWK_DATA_DIR", "LWK_DEMO"};
    fs::path dir_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace

TEST_F(ProblemLog, RecordAppendsOneScrubbedEntry) {
    EXPECT_EQ(support::problem_log_path(), log());
    std::string path = support::record(
        lwk_problems_test::ReceiptTrouble("cannot read " + (dir_ / "home").string() +
                                          "/Documents/scan.pdf"),
        "POST /api/receipts");
    EXPECT_EQ(path, log().string());
    std::string text = read_file(log());
    std::regex shape(
        "\n={70}\n"
        "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d  version 1\\.3\\.0  "
        "POST /api/receipts\n"
        "ReceiptTrouble: cannot read <home>/Documents/<file>");
    EXPECT_TRUE(std::regex_match(text, shape)) << text;

    support::record(BadValue("second"), "startup");
    text = read_file(log());
    EXPECT_NE(text.find("  startup\nBadValue: second"), std::string::npos) << text;
}

TEST_F(ProblemLog, ProblemsAreNewestFirst) {
    json none = support::problems(20);
    EXPECT_EQ(none["path"], log().string());
    EXPECT_EQ(none["count"], 0);
    EXPECT_EQ(none["entries"], json::array());

    for (const char* what : {"first", "second", "third"})
        support::record(std::runtime_error(what), "GET /api/x");
    json two = support::problems(2);
    EXPECT_EQ(two["count"], 3);
    ASSERT_EQ(two["entries"].size(), 2u);
    std::regex entry(
        "\\d{4}-[^\n]*  version 1\\.3\\.0  GET /api/x\nruntime_error: (\\w+)");
    std::smatch m;
    std::string newest = two["entries"][0], next = two["entries"][1];
    ASSERT_TRUE(std::regex_match(newest, m, entry)) << newest;
    EXPECT_EQ(m[1], "third");
    ASSERT_TRUE(std::regex_match(next, m, entry)) << next;
    EXPECT_EQ(m[1], "second");
    EXPECT_EQ(support::problems(100)["entries"].size(), 3u);
    EXPECT_EQ(support::problems(0)["entries"].size(), 0u);

    support::clear_problems();
    EXPECT_FALSE(fs::exists(log()));
    EXPECT_EQ(support::problems(20)["count"], 0);
}

TEST_F(ProblemLog, LargeLogKeepsItsLast256000Characters) {
    // 600,000 bytes: 300,000 one-byte characters, then 150,000 two-byte ones.
    std::string ascii(300000, 'a');
    std::string accents;
    for (int i = 0; i < 150000; ++i) accents += "\xC3\xA9";
    fs::create_directories(log().parent_path());
    std::ofstream(log(), std::ios::binary) << ascii << accents;
    ASSERT_EQ(fs::file_size(log()), 600000u);

    support::record(std::runtime_error("after"), "startup");
    std::string text = read_file(log());
    std::string kept = std::string(106000, 'a') + accents;  // 256,000 characters
    ASSERT_GE(text.size(), kept.size());
    EXPECT_EQ(text.substr(0, kept.size()), kept);
    EXPECT_EQ(text.substr(kept.size(), 72), "\n" + std::string(70, '=') + "\n");
    EXPECT_NE(text.find("runtime_error: after"), std::string::npos);

    // Under the limit nothing is cut.
    std::string before = read_file(log());
    support::record(std::runtime_error("again"), "startup");
    EXPECT_EQ(read_file(log()).substr(0, before.size()), before);
}

TEST_F(ProblemLog, RecordNeverThrows) {
    std::ofstream(dir_ / "afile") << "x";
    config::set_env("LWK_DATA_DIR", (dir_ / "afile" / "data").string());
    config::init();
    std::string path;
    EXPECT_NO_THROW(path = support::record(std::runtime_error("lost"), "startup"));
    EXPECT_EQ(path, "");
}

TEST(ProblemScrub, Steps) {
    struct Case {
        const char* text;
        std::vector<std::string> homes;
        std::vector<std::string> users;
        const char* expected;
    };
    const std::vector<std::string> win_home = {"C:\\Users\\jsmith"};
    const std::vector<std::string> unix_home = {"/home/jsmith"};
    const std::vector<std::string> jsmith = {"jsmith"};
    const Case cases[] = {
        {"C:\\Users\\jsmith\\Documents\\Receipts\\inv.pdf", win_home, jsmith,
         "<home>\\Documents\\Receipts\\<file>"},
        {"open c:/users/JSMITH/Documents/x.txt", win_home, {}, "open <home>/Documents/x.txt"},
        {"/home/jsmith/Ledgerwick Documents/Imports/Sales 2024.XLSX: bad sheet", unix_home, {},
         "<home>/Ledgerwick Documents/Imports/<file>: bad sheet"},
        {"/home/jsmith/a.b/books.db and /home/jsmith/notes.txt", unix_home, {},
         "<home>/a.b/<file> and <home>/notes.txt"},
        {"/tmp/x.pdf stays", unix_home, {}, "/tmp/x.pdf stays"},
        {"/home/jsmithson/x.pdf", unix_home, {}, "/home/jsmithson/x.pdf"},
        {"owner jsmith; JSmith, jsmithson", {}, jsmith, "owner <user>; <user>, jsmithson"},
        {"al was here", {}, {"al"}, "al was here"},
        {"home <home> user", {}, {"home"}, "<user> <home> user"},
        {"GET https://api.example.com/v1/orders?key=abc&x=1 failed", {}, {},
         "GET https://api.example.com/v1/orders?<removed> failed"},
        {"see https://example.com/page#top", {}, {}, "see https://example.com/page#top"},
        {"\"http://x.io/a?token=1\"", {}, {}, "\"http://x.io/a?<removed>\""},
        {"key sk-ant-api03-AbC_d-9 end", {}, {}, "key <key> end"},
        {"from jo.smith+x@mail.example.co.uk today", {}, {}, "from <email> today"},
        {"a@b.c is too short; x@host.com9", {}, {}, "a@b.c is too short; <email>9"},
        {"sk_live_51HxYz rk_test_abc pk_live_Q1 sk_live_", {}, {},
         "<key> <key> <key> sk_live_"},
        {"id=0123456789abcdef0123456789ABCDEF end", {}, {}, "id=<hex> end"},
        {"0123456789abcdef0123456789abcde short", {}, {}, "0123456789abcdef0123456789abcde short"},
        {"x0123456789abcdef0123456789abcdefg", {}, {}, "x0123456789abcdef0123456789abcdefg"},
        {"password: hunter2", {}, {}, "password=<removed>"},
        {"Password = 'my secret' ok", {}, {}, "Password=<removed> ok"},
        {"{\"api_key\": \"abc\", \"apiKey\":\"d\"}", {}, {},
         "{\"api_key=<removed>, \"apiKey=<removed>}"},
        {"token=abc&Secret=def;API-KEY:ghi", {}, {},
         "token=<removed>&Secret=<removed>;API-KEY=<removed>"},
        {"password:\nnext line", {}, {}, "password:\nnext line"},
        {"the secretary: Bob", {}, {}, "the secretary: Bob"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(support::scrub_with(c.text, c.homes, c.users), c.expected);
    }
}

TEST(ProblemScrub, ReadsTheEnvironment) {
    const char* vars[] = {"HOME", "USER", "USERNAME", "USERPROFILE"};
    std::vector<std::optional<std::string>> saved;
    for (const char* v : vars) {
        const char* x = std::getenv(v);
        saved.push_back(x ? std::optional<std::string>(x) : std::nullopt);
        config::unset_env(v);
    }
    config::set_env("HOME", "/home/pat.example");
    config::set_env("USER", "patx");
    EXPECT_EQ(support::scrub("/home/pat.example/Receipts/r.jpg by patx and pat.example"),
              "<home>/Receipts/<file> by <user> and <user>");
    for (size_t i = 0; i < saved.size(); ++i) {
        if (saved[i]) config::set_env(vars[i], *saved[i]);
        else config::unset_env(vars[i]);
    }
}

TEST(ProblemScrub, DescribeFailure) {
    EXPECT_EQ(support::describe_failure(lwk_problems_test::ReceiptTrouble("bad scan")),
              "ReceiptTrouble: bad scan");
    EXPECT_EQ(support::type_name(std::out_of_range("x")), "out_of_range");
    EXPECT_EQ(support::type_name(StorageUnavailable("x")), "StorageUnavailable");
}
