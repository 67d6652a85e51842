// The foreign-host guard, the cross-site write guard and the cache rule, without a server.
#include <gtest/gtest.h>

#include "http/guards.h"

namespace {

TEST(HostGuard, AcceptsWhatAPersonHereWouldType) {
    struct Case {
        const char* name;
        const char* host;
        const char* configured;
        bool allowed;
    };
    const Case cases[] = {
        {"loopback with port", "127.0.0.1:8420", "127.0.0.1", true},
        {"localhost", "localhost", "127.0.0.1", true},
        {"localhost any case", " LocalHost:8420 ", "127.0.0.1", true},
        {"bracketed ipv6", "[::1]:8420", "127.0.0.1", true},
        {"home network address", "192.168.1.20:8420", "127.0.0.1", true},
        {"bare ipv6", "fe80::1", "127.0.0.1", true},
        {"empty", "", "127.0.0.1", true},
        {"testserver", "testserver", "127.0.0.1", true},
        {"foreign domain", "evil.example", "127.0.0.1", false},
        {"foreign domain with port", "evil.example:8420", "127.0.0.1", false},
        {".local on default host", "shopdesk.local:8420", "127.0.0.1", false},
        {"own name on default host", "shopdesk", "127.0.0.1", false},
        {".local when opened up", "shopdesk.local:8420", "0.0.0.0", true},
        {"own name when opened up", "ShopDesk:8420", "0.0.0.0", true},
        {"configured name when opened up", "books.lan", "books.lan", true},
        {"foreign domain when opened up", "evil.example", "0.0.0.0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(http::host_allowed(c.host, c.configured, "shopdesk"), c.allowed) << c.name;
}

TEST(CrossSiteGuard, DecidesOnFetchSiteThenOrigin) {
    struct Case {
        const char* name;
        const char* method;
        http::Headers headers;
        bool refused;
    };
    const Case cases[] = {
        {"cross-site even when origin matches", "POST",
         {{"Sec-Fetch-Site", "cross-site"}, {"Origin", "http://127.0.0.1:8420"}, {"Host", "127.0.0.1:8420"}}, true},
        {"same-site", "DELETE", {{"sec-fetch-site", "same-site"}}, true},
        {"same-origin with foreign origin", "POST",
         {{"Sec-Fetch-Site", "same-origin"}, {"Origin", "https://evil.example"}, {"Host", "127.0.0.1:8420"}}, false},
        {"none", "PUT", {{"Sec-Fetch-Site", "none"}, {"Origin", "null"}}, false},
        {"neither header", "POST", {{"Host", "127.0.0.1:8420"}}, false},
        {"origin null", "POST", {{"Origin", "null"}, {"Host", "127.0.0.1:8420"}}, true},
        {"origin NULL any case", "POST", {{"Origin", "NULL"}}, true},
        {"origin matches host", "POST", {{"Origin", "http://127.0.0.1:8420"}, {"Host", "127.0.0.1:8420"}}, false},
        {"origin differs from host", "POST", {{"Origin", "http://127.0.0.1:8420"}, {"Host", "localhost:8420"}}, true},
        {"unknown fetch site falls to origin", "PATCH",
         {{"Sec-Fetch-Site", "weird"}, {"Origin", "http://evil.example"}, {"Host", "127.0.0.1:8420"}}, true},
        {"GET never refused", "GET", {{"Sec-Fetch-Site", "cross-site"}, {"Origin", "null"}}, false},
        {"HEAD never refused", "head", {{"Sec-Fetch-Site", "cross-site"}}, false},
        {"OPTIONS never refused", "OPTIONS", {{"Origin", "null"}}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(http::is_cross_site_write(c.method, c.headers), c.refused) << c.name;
}

TEST(CacheRule, CoversOnlyTheFrontEndsOwnFiles) {
    struct Case {
        const char* path;
        bool cached;
    };
    const Case cases[] = {{"/", true},           {"/js/app.js", true},    {"/css/app.css", true},
                          {"/assets/logo.svg", true}, {"/api/health", false}, {"/index.html", false},
                          {"/jsx", false}};
    for (const auto& c : cases) EXPECT_EQ(http::wants_cache_header(c.path), c.cached) << c.path;
}

TEST(NotFoundSentence, NamesThePath) {
    EXPECT_EQ(http::unknown_api_path_detail("nope"),
              "This copy of the program does not have '/api/nope'. If you have just updated it, close the "
              "Ledgerwick window and start it again - the running copy is still the old one.");
}

}  // namespace
