// Outgoing HTTP, percent-encoding, address clean-up, the crypto helpers and OAuth 1.0a signing.
// The HTTP client talks only to a cpp-httplib server on 127.0.0.1 started by the test.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "net/crypto.h"
#include "net/http_client.h"
#include "net/oauth1.h"

namespace {

// Turns each byte into two lower-case hex digits, high nibble first, so raw digests can be
// compared with printed hex; for example the byte 0xA7 becomes "a7", and an empty input gives an
// empty string.
std::string hex(const std::string& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    // Reading each char as unsigned char stops bytes of 0x80 and above from going negative, so b
    // >> 4 stays in 0..15 and always indexes inside digits.
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

TEST(NetEncoding, PercentEncodesAllButUnreservedCharacters) {
    struct Case {
        const char* name;
        std::string text, encoded;
    };
    // The rows expect letters, digits and "-._~" to pass through, and every other byte, including
    // '+', '%' and each byte of a multi-byte character, to become '%' and two upper-case hex
    // digits.
    const Case cases[] = {
        {"unreserved kept", "AZaz09-._~", "AZaz09-._~"},
        {"blank", "a b", "a%20b"},
        {"plus", "a+b", "a%2Bb"},
        {"reserved marks", "&=?/:#*", "%26%3D%3F%2F%3A%23%2A"},
        {"percent itself", "100%", "100%25"},
        {"UTF-8 bytes, upper-case hex", "\xC3\xA9", "%C3%A9"},
        {"empty", "", ""},
    };
    // The case name is streamed into each failure message so a failing row can be told apart
    // inside the loop.
    for (const auto& c : cases) EXPECT_EQ(net::percent_encode(c.text), c.encoded) << c.name;

    // Names and values are encoded separately and joined with '=' and '&' in the order given; an
    // empty value still keeps its '=', as in "k=".
    EXPECT_EQ(net::query_string({{"a b", "1&2"}, {"k", ""}, {"x", "y"}}), "a%20b=1%262&k=&x=y");
}

TEST(NetEncoding, CutsQueryStringsOutOfAddresses) {
    struct Case {
        const char* name;
        std::string text, cut;
    };
    // The rows expect the text from '?' to the end of each http or https address to go, in either
    // letter case, with the address ending at whitespace or a quote; a '?' outside any address is
    // kept.
    const Case cases[] = {
        {"middle of a sentence", "Could not reach https://api.example.com/v1/items?key=SECRET&x=1 in time",
         "Could not reach https://api.example.com/v1/items in time"},
        {"in double quotes", "url \"http://h/p?token=abc\" refused", "url \"http://h/p\" refused"},
        {"in single quotes", "url 'https://h:8443/p?a=b' refused", "url 'https://h:8443/p' refused"},
        {"several addresses", "http://a/x?1 then https://b/y?2\nand http://c/z",
         "http://a/x then https://b/y\nand http://c/z"},
        {"no query", "see https://example.com/path", "see https://example.com/path"},
        {"question mark outside an address stays", "why? http://h/p?q", "why? http://h/p"},
        {"upper-case scheme", "HTTPS://H/P?k=v", "HTTPS://H/P"},
        {"no address", "nothing?here", "nothing?here"},
    };
    for (const auto& c : cases) EXPECT_EQ(net::cut_query_strings(c.text), c.cut) << c.name;
}

TEST(NetCrypto, HmacSha1AndBase64MatchPublishedVectors) {
    // RFC 2202, test case 2.
    EXPECT_EQ(hex(net::hmac_sha1("Jefe", "what do ya want for nothing?")),
              "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    // RFC 4648, section 10.
    struct Case {
        std::string bytes, text;
    };
    // The rows cover every remainder of the length divided by three: no leftover bytes need no
    // padding, one needs "==" and two need "=", so "f" gives "Zg==" and "fo" gives "Zm8=".
    const Case cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                          {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) EXPECT_EQ(net::base64(c.bytes), c.text) << c.bytes;
}

TEST(NetCrypto, RandomHexIsFreshLowerCaseHex) {
    // Sixteen bytes are expected to give 32 hex characters, two per byte; the only freshness check
    // is that two calls differ.
    const std::string a = net::random_hex(16), b = net::random_hex(16);
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
    EXPECT_NE(a, b);
}

// The request of RFC 5849, section 3.4.1.1. Its form body ("c2&a3=2+q") is signed alongside
// the protocol parameters, so those two pairs are handed over with them.
const net::Pairs kRfcParams = {
    {"oauth_consumer_key", "9dagj38o78pch4q4"}, {"oauth_token", "kkg2d1bg8f75shh5"},
    {"oauth_signature_method", "HMAC-SHA1"},    {"oauth_timestamp", "137131201"},
    {"oauth_nonce", "7d8f3e4a"},                {"c2", ""},
    {"a3", "2 q"},
};
// The query already holds encoded pairs, so they must be decoded before being encoded again:
// "b5=%3D%253D" stays "b5=%3D%253D" in the parameter string and becomes "b5%3D%253D%25253D" in the
// base string.
const char* kRfcUrl = "http://example.com/request?b5=%3D%253D&a3=a&c%40=&a2=r%20b";

TEST(OAuth1, BaseStringOfTheRfcExample) {
    // Query pairs and the given pairs are merged and sorted by name, then by value for equal
    // names, so "a3=2%20q" comes before "a3=a"; the blank in "2 q" is written as %20, not '+'.
    EXPECT_EQ(net::oauth1::normalized_parameters(kRfcUrl, kRfcParams),
              "a2=r%20b&a3=2%20q&a3=a&b5=%3D%253D&c%40=&c2=&oauth_consumer_key=9dagj38o78pch4q4"
              "&oauth_nonce=7d8f3e4a&oauth_signature_method=HMAC-SHA1&oauth_timestamp=137131201"
              "&oauth_token=kkg2d1bg8f75shh5");
    // The method is upper-cased ("post" becomes "POST"), the address loses its query, and the
    // address and the parameter string are each encoded once more and joined with '&'.
    EXPECT_EQ(net::oauth1::base_string("post", kRfcUrl, kRfcParams),
              "POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q"
              "%26a3%3Da%26b5%3D%253D%25253D%26c%2540%3D%26c2%3D%26oauth_consumer_"
              "key%3D9dagj38o78pch4q4%26oauth_nonce%3D7d8f3e4a%26oauth_signature_m"
              "ethod%3DHMAC-SHA1%26oauth_timestamp%3D137131201%26oauth_token%3Dkkk"
              "9d7dh3k39sjv7");
}

TEST(OAuth1, BaseStringNormalisesTheAddress) {
    struct Case {
        const char* name;
        std::string url, base;
    };
    // The rows expect the scheme and host to be lower-cased while the path keeps its case. Port 80
    // for http and 443 for https is dropped, other ports are kept, the fragment goes and an empty
    // path becomes "/". With no parameters the base string ends in a bare '&', and a '+' in the
    // query is read as a blank, so it becomes %20 and then %2520.
    const Case cases[] = {
        {"case and default http port", "HTTP://EXAMPLE.COM:80/r%20v/X?id=123",
         "GET&http%3A%2F%2Fexample.com%2Fr%2520v%2FX&id%3D123"},
        {"other port kept", "https://www.example.net:8080/?q=1",
         "GET&https%3A%2F%2Fwww.example.net%3A8080%2F&q%3D1"},
        {"default https port and fragment dropped", "https://Api.Example.com:443/x#part",
         "GET&https%3A%2F%2Fapi.example.com%2Fx&"},
        {"empty path", "http://example.com", "GET&http%3A%2F%2Fexample.com%2F&"},
        {"plus in the query is a blank", "http://h/p?a=x+y", "GET&http%3A%2F%2Fh%2Fp&a%3Dx%2520y"},
    };
    for (const auto& c : cases) EXPECT_EQ(net::oauth1::base_string("GET", c.url, {}), c.base) << c.name;
}

TEST(OAuth1, SignaturesMatchPublishedExamples) {
    // RFC 5849, section 1.2 (sent without oauth_version).
    const std::string photos = "http://photos.example.net/photos?file=vacation.jpg&size=original";
    const net::Pairs section_1_2 = {
        {"oauth_consumer_key", "dpx95u4j0o4d8s18"}, {"oauth_token", "nnpp935s01sl7vtp"},
        {"oauth_signature_method", "HMAC-SHA1"},    {"oauth_timestamp", "137131202"},
        {"oauth_nonce", "chapoH"},
    };
    // The signature is taken over the base string with both secrets; with no oauth_version among
    // the pairs, none is signed.
    EXPECT_EQ(net::oauth1::signature(net::oauth1::base_string("GET", photos, section_1_2),
                                     "kd94hf93k423kf44", "pfkkdhi9sl3r4s00"),
              "MdpQcU8iPSUjWoN/UDMsK2sui9I=");

    // The same request as the OAuth Core 1.0 appendix signs it, as a whole header.
    const net::oauth1::Keys keys{"dpx95u4j0o4d8s18", "kd94hf93k423kf44", "nnpp935s01sl7vtp",
                                 "pfkkdhi9sl3r4s00"};
    // Keys is given consumer key, consumer secret, token and token secret in that order. Fixing
    // the nonce and timestamp makes the header repeatable; the test expects the pairs in this
    // fixed order, oauth_version="1.0" added, and the signature's '+', '/' and '=' written as %2B,
    // %2F and %3D.
    EXPECT_EQ(net::oauth1::authorization_header(keys, "GET", photos, "kllo9940pd9333jh", 1191242096),
              "OAuth oauth_consumer_key=\"dpx95u4j0o4d8s18\", oauth_token=\"nnpp935s01sl7vtp\", "
              "oauth_signature_method=\"HMAC-SHA1\", oauth_timestamp=\"1191242096\", "
              "oauth_nonce=\"kllo9940pd9333jh\", oauth_version=\"1.0\", "
              "oauth_signature=\"tR3%2BTy81lMeYAr%2FFid0kMTYa%2FWM%3D\"");
}

// Splits an Authorization header back into its decoded pairs.
net::Pairs header_pairs(std::string header) {
    net::Pairs out;
    // Expects the header to start with "OAuth " and to hold name="value" pairs separated by a
    // quote, a comma and a space, as authorization_header writes them.
    header = header.substr(std::string("OAuth ").size());
    size_t at = 0;
    while (at < header.size()) {
        // For a pair such as oauth_nonce="ab", eq points at '=' and close at the quote after "ab",
        // so the value is the close - eq - 2 characters after the opening quote.
        const size_t eq = header.find("=\"", at), close = header.find('"', eq + 2);
        std::string value = header.substr(eq + 2, close - eq - 2);
        // Each three-character escape is replaced with the byte it stands for, e.g. "%2B" with
        // '+', so the signature comes back as plain base64.
        for (size_t p; (p = value.find('%')) != std::string::npos;)
            value.replace(p, 3, 1, static_cast<char>(std::stoi(value.substr(p + 1, 2), nullptr, 16)));
        out.emplace_back(header.substr(at, eq - at), value);
        // Skips the closing quote, the comma and the space; after the last pair this goes past the
        // end and ends the loop.
        at = close + 3;  // past '", '
    }
    return out;
}

TEST(OAuth1, FreshHeaderCarriesANewNonceAndVerifies) {
    // The '&' in the consumer secret checks that the header is signed with the same key that
    // signature builds from the two secrets.
    const net::oauth1::Keys keys{"ck", "c secret&", "tok", "t secret"};
    const std::string url = "https://api.example.com/orders?status=N&direction=in";
    // Neither call gives a nonce or a timestamp, so each header is expected to carry a new nonce
    // and the current time.
    const net::Pairs first = header_pairs(net::oauth1::authorization_header(keys, "GET", url));
    const net::Pairs second = header_pairs(net::oauth1::authorization_header(keys, "GET", url));

    net::Pairs signed_params;
    std::string signature, nonce, second_nonce;
    int64_t timestamp = 0;
    // Every pair except oauth_signature is kept for re-signing; their order does not matter,
    // because the parameters are sorted before signing.
    for (const auto& [name, value] : first) {
        if (name == "oauth_signature") signature = value;
        else signed_params.emplace_back(name, value);
        if (name == "oauth_nonce") nonce = value;
        if (name == "oauth_timestamp") timestamp = std::stoll(value);
    }
    for (const auto& [name, value] : second)
        if (name == "oauth_nonce") second_nonce = value;

    EXPECT_EQ(nonce.size(), 32u);
    EXPECT_NE(nonce, second_nonce);
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // Allows five seconds either way between the header's timestamp and the test's own clock.
    EXPECT_LE(std::abs(now - timestamp), 5);
    // Re-signing the decoded pairs against the same URL must give the header's signature, which
    // only works because header_pairs undid the percent-encoding.
    EXPECT_EQ(signature, net::oauth1::signature(net::oauth1::base_string("GET", url, signed_params),
                                                keys.consumer_secret, keys.token_secret));
}

// A port on 127.0.0.1 with nothing listening on it.
int closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays 0 from address{}, so bind gets a free loopback port from the system;
    // getsockname reads which one, and closing the socket leaves nothing listening there.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // sin_port is in network byte order and is turned back into a plain port number.
    return ntohs(address.sin_port);
}

// Each test gets its own server on a free loopback port, run on a separate thread: /hello replies
// with a header and the name parameter, /echo returns the method, X-Key and body, /moved
// redirects, /missing answers 404, and /slow answers late.
class NetClient : public ::testing::Test {
protected:
    void SetUp() override {
        server_.Get("/hello", [](const httplib::Request& req, httplib::Response& res) {
            res.set_header("X-Thing", "yes");
            res.set_content("hi " + req.get_param_value("name"), "text/plain");
        });
        server_.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.method + "|" + req.get_header_value("X-Key") + "|" + req.body, "text/plain");
        });
        server_.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/hello");
        });
        server_.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("no such thing", "text/plain");
        });
        server_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            // Waits up to 60 steps of 50 ms, about three seconds, checking stopping_ at each step
            // so a stopping server need not wait the full time; a client with a short timeout
            // gives up before the reply.
            for (int i = 0; i < 60 && !stopping_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            res.set_content("late", "text/plain");
        });
        // ASSERT_GT ends SetUp if no port was bound, so the server thread is never started.
        port_ = server_.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        // listen_after_bind blocks, so it runs on thread_; the loop that follows waits until the
        // server is running so the first request does not race its start.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    void TearDown() override {
        // stopping_ is set before stop() so a /slow handler still waiting leaves its loop early;
        // join comes after stop because the listening thread only returns once the server stops.
        stopping_ = true;
        server_.stop();
        thread_.join();
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    httplib::Server server_;
    std::thread thread_;
    // Atomic because the test thread writes it while a handler on the server's thread reads it.
    std::atomic<bool> stopping_{false};
    int port_ = 0;
};

TEST_F(NetClient, ReturnsStatusBodyAndHeaders) {
    const net::Response hello = net::get(url("/hello?name=Ann"));
    EXPECT_EQ(hello.status, 200);
    EXPECT_EQ(hello.body, "hi Ann");
    // Header names are matched without regard to case, and an absent header gives an empty string.
    EXPECT_EQ(hello.header("x-THING"), "yes");
    EXPECT_EQ(hello.header("X-Absent"), "");
    // address is expected to be the requested URL without its query.
    EXPECT_EQ(hello.address, url("/hello"));
    EXPECT_NO_THROW(net::expect_success(hello));

    net::Request post;
    post.method = "POST";
    post.url = url("/echo");
    post.headers = {{"X-Key", "k1"}, {"Content-Type", "application/json"}};
    post.body = R"({"a":1})";
    EXPECT_EQ(net::send(post).body, R"(POST|k1|{"a":1})");

    // Redirects are handed back, not followed.
    const net::Response moved = net::get(url("/moved"));
    EXPECT_EQ(moved.status, 302);
    EXPECT_EQ(moved.header("Location"), "/hello");
}

TEST_F(NetClient, FailuresAreClassifiedAndNeverShowTheQuery) {
    const std::string closed = "http://127.0.0.1:" + std::to_string(closed_port());
    struct Case {
        const char* name;
        std::string url;
        net::Failure kind;
        std::string address;
    };
    // Each row causes a different failure: a 404, a reply later than the timeout, and a port with
    // nothing listening. For each, the message must name the address but neither the query's value
    // nor "key=".
    const Case cases[] = {
        {"HTTP status", url("/missing?key=SECRET"), net::Failure::HttpStatus, url("/missing")},
        {"slow reply", url("/slow?key=SECRET"), net::Failure::Timeout, url("/slow")},
        {"closed port", closed + "/x?key=SECRET", net::Failure::CannotConnect, closed + "/x"},
    };
    for (const auto& c : cases) {
        try {
            // The third argument is the timeout given to get; the NetError may come from either
            // call, and the catch handles both.
            net::expect_success(net::get(c.url, {}, 1));
            // Reached only if nothing threw; ADD_FAILURE records the failure and lets the
            // remaining rows run.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const net::NetError& e) {
            const std::string text = e.what();
            EXPECT_EQ(e.kind, c.kind) << c.name << ": " << text;
            EXPECT_NE(text.find(c.address), std::string::npos) << c.name << ": " << text;
            EXPECT_EQ(text.find("SECRET"), std::string::npos) << c.name << ": " << text;
            EXPECT_EQ(text.find("key="), std::string::npos) << c.name << ": " << text;
        }
    }
}

TEST_F(NetClient, HttpStatusErrorCarriesStatusAndBody) {
    const net::Response missing = net::get(url("/missing?key=SECRET"));
    EXPECT_EQ(missing.status, 404);
    try {
        net::expect_success(missing);
        ADD_FAILURE() << "no error";
    } catch (const net::NetError& e) {
        EXPECT_EQ(e.kind, net::Failure::HttpStatus);
        EXPECT_EQ(e.status, 404);
        EXPECT_EQ(e.body, "no such thing");
        // The message is "HTTP", the status and the address with its query cut off.
        EXPECT_EQ(std::string(e.what()), "HTTP 404 from " + url("/missing"));
    }
}

}  // namespace
