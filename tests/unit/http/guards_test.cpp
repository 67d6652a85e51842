// The foreign-host guard, the cross-site write guard and the cache rule, without a server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
        {"port running into a domain", "127.0.0.1:8420.evil.example", "127.0.0.1", false},
        {"userinfo before a domain", "127.0.0.1:8420@evil.example", "127.0.0.1", false},
        {"userinfo before loopback", "evil.example@127.0.0.1:8420", "127.0.0.1", false},
        {"path after the port", "127.0.0.1:8420/x", "127.0.0.1", false},
        {"path without a port", "localhost/evil.example", "127.0.0.1", false},
        {"space inside", "127.0.0.1 evil.example", "127.0.0.1", false},
        {"empty port", "127.0.0.1:", "127.0.0.1", false},
        {"port zero", "localhost:0", "127.0.0.1", false},
        {"port too large", "localhost:65536", "127.0.0.1", false},
        {"highest port", "localhost:65535", "127.0.0.1", true},
        {"signed port", "localhost:+8420", "127.0.0.1", false},
        {"two ports", "localhost:8420:8420", "127.0.0.1", false},
        {"junk after brackets", "[::1]evil.example", "127.0.0.1", false},
        {"domain in brackets", "[evil.example]:8420", "127.0.0.1", false},
        {"unclosed bracket", "[::1:8420", "127.0.0.1", false},
        {"bracketed ipv6 without port", "[::1]", "127.0.0.1", true},
        {"bare ipv6 with junk", "fe80::1/evil", "127.0.0.1", false},
        {".local with junk when opened up", "shopdesk.local:8420@evil.example", "0.0.0.0", false},
        {"percent escape", "localhost%2eevil.example", "127.0.0.1", false},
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
        {"origin scheme is dropped", "POST", {{"Origin", "https://127.0.0.1:8420"}, {"Host", "127.0.0.1:8420"}}, false},
        {"foreign referer without origin", "POST",
         {{"Referer", "http://evil.example/page"}, {"Host", "127.0.0.1:8420"}}, true},
        {"own referer without origin", "POST",
         {{"Referer", "http://127.0.0.1:8420/#/entries?x=1"}, {"Host", "127.0.0.1:8420"}}, false},
        {"own referer with query only", "POST",
         {{"Referer", "http://127.0.0.1:8420?x=1"}, {"Host", "127.0.0.1:8420"}}, false},
        {"referer on another port", "POST", {{"Referer", "http://127.0.0.1:9000/"}, {"Host", "127.0.0.1:8420"}}, true},
        {"referer with our host as userinfo", "DELETE",
         {{"Referer", "http://127.0.0.1:8420@evil.example/"}, {"Host", "127.0.0.1:8420"}}, true},
        {"referer with our host as a subdomain", "PUT",
         {{"Referer", "http://127.0.0.1.evil.example:8420/"}, {"Host", "127.0.0.1:8420"}}, true},
        {"origin decides before referer", "POST",
         {{"Origin", "http://127.0.0.1:8420"}, {"Referer", "http://evil.example/"}, {"Host", "127.0.0.1:8420"}}, false},
        {"same-origin decides before referer", "POST",
         {{"Sec-Fetch-Site", "same-origin"}, {"Referer", "http://evil.example/"}, {"Host", "127.0.0.1:8420"}}, false},
        {"GET with foreign referer", "GET", {{"Referer", "http://evil.example/"}, {"Host", "127.0.0.1:8420"}}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(http::is_cross_site_write(c.method, c.headers), c.refused) << c.name;
}

TEST(BodyType, OnlyJsonCountsAsJson) {
    struct Case {
        const char* content_type;
        bool json;
    };
    const Case cases[] = {
        {"application/json", true},
        {"Application/JSON", true},
        {"application/json; charset=utf-8", true},
        {" application/json ;charset=UTF-8", true},
        {"text/plain", false},
        {"text/plain; charset=application/json", false},
        {"application/x-www-form-urlencoded", false},
        {"multipart/form-data; boundary=x", false},
        {"application/jsonx", false},
        {"application/json-patch+json", false},
        {"application/json, text/plain", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(http::is_json_type(c.content_type), c.json) << c.content_type;
}

TEST(BodyFraming, ReadsLengthAndEncodingStrictly) {
    using http::Framing;
    struct Case {
        const char* name;
        std::vector<std::string> lengths;
        std::vector<std::string> encodings;
        Framing framing;
    };
    const Case cases[] = {
        {"neither header", {}, {}, Framing::None},
        {"zero length", {"0"}, {}, Framing::None},
        {"a length", {"42"}, {}, Framing::Present},
        {"the same length twice", {"42", "042"}, {}, Framing::Present},
        {"two different lengths", {"5", "30"}, {}, Framing::Malformed},
        {"zero and a length", {"0", "5"}, {}, Framing::Malformed},
        {"a list of lengths in one header", {"5, 5"}, {}, Framing::Malformed},
        {"negative length", {"-1"}, {}, Framing::Malformed},
        {"length with junk", {"5x"}, {}, Framing::Malformed},
        {"empty length", {""}, {}, Framing::Malformed},
        {"chunked", {}, {"chunked"}, Framing::Present},
        {"chunked any case", {}, {" Chunked "}, Framing::Present},
        {"chunked beside a length", {"5"}, {"chunked"}, Framing::Malformed},
        {"another encoding", {}, {"gzip"}, Framing::Malformed},
        {"a list of encodings", {}, {"gzip, chunked"}, Framing::Malformed},
        {"chunked twice", {}, {"chunked", "chunked"}, Framing::Malformed},
    };
    for (const auto& c : cases) EXPECT_EQ(http::body_framing(c.lengths, c.encodings), c.framing) << c.name;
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
