// The request guards and the reading of request bodies over real HTTP: JSON routes refuse
// other body types, a foreign Referer or a Host with anything after its port is refused, and
// the framing of a body (no length, two lengths, chunked, too large) sent byte by byte.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "db/db.h"
#include "http/guards.h"
#include "http/server.h"
#include "services/ledger/ledger.h"
#include "support/api_server.h"
#include "support/text.h"

namespace {

using testing_support::ApiTest;

// One reply read off a raw connection.
struct RawReply {
    int status = 0;  // 0 when no reply came before the wait ran out
    std::string head;
    std::string body;
};

class RequestGuards : public ApiTest {
protected:
    // Sends `bytes` as they are (from a second thread, so a server that answers before reading
    // everything is heard) and reads one reply. Our side is never closed first, so a server
    // that waits for more body does not answer before the wait of `wait_s` seconds runs out.
    RawReply raw(const std::string& bytes, int wait_s = 20) {
        RawReply reply;
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval limit{wait_s, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            return reply;
        }
        std::thread sender([&] {
            for (size_t sent = 0; sent < bytes.size();) {
                const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) return;
                sent += static_cast<size_t>(n);
            }
        });
        std::string in;
        size_t wanted = std::string::npos;
        char buffer[65536];
        while (wanted == std::string::npos || in.size() < wanted) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            in.append(buffer, static_cast<size_t>(n));
            const size_t end = in.find("\r\n\r\n");
            if (end != std::string::npos && wanted == std::string::npos) {
                reply.head = in.substr(0, end);
                const size_t at = text::lower(reply.head).find("content-length:");
                wanted = end + 4 + (at == std::string::npos ? 0 : std::stoul(reply.head.substr(at + 15)));
            }
        }
        shutdown(fd, SHUT_RDWR);
        sender.join();
        close(fd);
        if (reply.head.size() > 12) reply.status = std::stoi(reply.head.substr(9, 3));
        if (wanted != std::string::npos) reply.body = in.substr(reply.head.size() + 4, wanted - reply.head.size() - 4);
        return reply;
    }

    std::string request(const std::string& start, const std::string& headers, const std::string& body = "") {
        return start + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\n" + headers + "\r\n" + body;
    }

    static int64_t entries() { return db::scalar("SELECT COUNT(*) FROM transactions").get<int64_t>(); }
    static std::string entry_json() {
        const int64_t category = ledger::category_by_code("EXP-POSTAGE")["id"].get<int64_t>();
        return json({{"txn_date", "2025-03-14"},
                     {"description", "Satchels"},
                     {"amount_dollars", 12.5},
                     {"category_id", category}})
            .dump();
    }
};

TEST_F(RequestGuards, JsonRoutesTakeOnlyJsonBodies) {
    const std::string body = entry_json();
    const std::string form = "--b\r\nContent-Disposition: form-data; name=\"txn_date\"\r\n\r\n2025-03-14\r\n--b--\r\n";
    struct Case {
        const char* name;
        std::string content_type;
        std::string body;
        int status;
    };
    const Case cases[] = {
        {"plain text", "text/plain", body, 415},
        {"plain text with charset", "text/plain; charset=utf-8", body, 415},
        {"form encoded", "application/x-www-form-urlencoded", body, 415},
        {"multipart form", "multipart/form-data; boundary=b", form, 415},
        {"no type at all", "", body, 415},
        {"json", "application/json", body, 200},
        {"json with charset, any case", "Application/JSON; charset=utf-8", body, 200},
    };
    int64_t saved = 0;
    for (const auto& c : cases) {
        const std::string type = c.content_type.empty() ? "" : "Content-Type: " + c.content_type + "\r\n";
        auto r = raw(request("POST /api/transactions",
                             type + "Content-Length: " + std::to_string(c.body.size()) + "\r\n", c.body));
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.body;
        if (c.status == 415) {
            const json reply = json::parse(r.body, nullptr, false);
            EXPECT_EQ(reply["error"], "UnexpectedContentType") << c.name;
            EXPECT_EQ(reply["detail"], http::NOT_JSON_DETAIL) << c.name;
        } else {
            ++saved;
        }
        EXPECT_EQ(entries(), saved) << c.name;
    }

    auto twice = raw(request("POST /api/transactions",
                             "Content-Type: application/json\r\nContent-Type: text/plain\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n",
                             body));
    EXPECT_EQ(twice.status, 415) << "two content types are not one JSON type";
    auto patch = send("PATCH", "/api/transactions/1", R"({"description":"Tape"})", "text/plain");
    EXPECT_EQ(patch.status, 415);
    EXPECT_EQ(db::scalar("SELECT description FROM transactions WHERE id = 1"), "Satchels");
}

TEST_F(RequestGuards, AnEmptyBodyNeedsNoType) {
    auto backup = raw(request("POST /api/backup?to_docs=false", "Content-Length: 0\r\n"));
    EXPECT_EQ(backup.status, 200) << backup.body;
    auto bare = raw(request("POST /api/backup?to_docs=false", ""));
    EXPECT_EQ(bare.status, 200) << "no length and no type: an empty body, answered at once\n" << bare.body;
    auto required = raw(request("POST /api/transactions", ""));
    EXPECT_EQ(required.status, 422) << "a route that needs a body says so instead of waiting for one";
    EXPECT_NE(required.body.find("Field required"), std::string::npos) << required.body;
}

TEST_F(RequestGuards, BodyFramingIsReadStrictly) {
    const std::string body = entry_json();
    const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
    const std::string json_type = "Content-Type: application/json\r\n";
    std::string chunked;
    for (size_t at = 0; at < body.size(); at += 16) {
        const std::string piece = body.substr(at, 16);
        char size[16];
        std::snprintf(size, sizeof size, "%zx", piece.size());
        chunked += std::string(size) + "\r\n" + piece + "\r\n";
    }
    chunked += "0\r\n\r\n";
    struct Case {
        const char* name;
        std::string request;
        int status;
    };
    const Case cases[] = {
        {"two different lengths", request("POST /api/transactions", json_type + length + "Content-Length: 3\r\n", body),
         400},
        {"a list of lengths", request("POST /api/transactions", json_type + "Content-Length: 3, 3\r\n", body), 400},
        {"a length that is not a number", request("POST /api/transactions", json_type + "Content-Length: 1x\r\n", body),
         400},
        {"a length beside chunked", request("POST /api/transactions", json_type + length + "Transfer-Encoding: chunked\r\n",
                                            chunked),
         400},
        {"an encoding other than chunked",
         request("POST /api/transactions", json_type + "Transfer-Encoding: gzip, chunked\r\n", chunked), 400},
        {"two host headers",
         request("POST /api/transactions", json_type + length + "Host: evil.example\r\n", body), 400},
        {"a body on a read", request("GET /api/health", "Content-Length: 5\r\n", "hello"), 400},
        {"the same length twice", request("POST /api/transactions", json_type + length + length, body), 200},
        {"chunked", request("POST /api/transactions", json_type + "Transfer-Encoding: chunked\r\n", chunked), 200},
    };
    int64_t saved = 0;
    for (const auto& c : cases) {
        auto r = raw(c.request);
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.body;
        if (c.status == 400) {
            const json reply = json::parse(r.body, nullptr, false);
            EXPECT_EQ(reply["detail"], http::BAD_FRAMING_DETAIL) << c.name;
            EXPECT_NE(text::lower(r.head).find("connection: close"), std::string::npos) << c.name;
        } else {
            ++saved;
        }
        EXPECT_EQ(entries(), saved) << c.name;
    }
}

TEST_F(RequestGuards, AChunkedUploadOverTheLimitIsRefused) {
    const std::string body = "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"bank.csv\"\r\n\r\n" +
                             std::string(http::MAX_REQUEST_BYTES + (1 << 20), 'a');
    std::string chunked;
    for (size_t at = 0; at < body.size(); at += 1 << 20) {
        const std::string piece = body.substr(at, 1 << 20);
        char size[16];
        std::snprintf(size, sizeof size, "%zx", piece.size());
        chunked += std::string(size) + "\r\n" + piece + "\r\n";
    }
    chunked += "0\r\n\r\n";
    auto r = raw(request("POST /api/import/csv/preview",
                         "Content-Type: multipart/form-data; boundary=b\r\nTransfer-Encoding: chunked\r\n",
                         chunked));
    EXPECT_EQ(r.status, 413) << r.body.substr(0, 200);
    const json reply = json::parse(r.body, nullptr, false);
    EXPECT_EQ(reply["detail"],
              "That file is too large for Ledgerwick to take in one go (the limit is 64 MB). Nothing has been "
              "changed.");
}

TEST_F(RequestGuards, HostIsReadExactly) {
    const std::string port_text = std::to_string(port());
    struct Case {
        const char* name;
        std::string host_line;  // the whole Host line, or none
        int status;
    };
    const Case cases[] = {
        {"own address", "Host: 127.0.0.1:" + port_text + "\r\n", 200},
        {"empty host", "Host: \r\n", 200},
        {"no host", "", 200},
        {"port running into a domain", "Host: 127.0.0.1:" + port_text + ".evil.example\r\n", 403},
        {"userinfo before a domain", "Host: 127.0.0.1:" + port_text + "@evil.example\r\n", 403},
        {"path after the port", "Host: localhost:" + port_text + "/evil\r\n", 403},
    };
    for (const auto& c : cases) {
        auto r = raw("GET /api/health HTTP/1.1\r\n" + c.host_line + "\r\n");
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.body;
        if (c.status == 403)
            EXPECT_EQ(json::parse(r.body, nullptr, false)["error"], "UnexpectedAddress") << c.name;
    }
}

TEST_F(RequestGuards, AForeignRefererIsACrossSiteWrite) {
    const std::string own = "127.0.0.1:" + std::to_string(port());
    auto foreign = post("/api/transactions", json::parse(entry_json()), {{"Referer", "http://evil.example/shop"}});
    EXPECT_EQ(foreign.status, 403);
    EXPECT_EQ(foreign.body["error"], "CrossSiteRequest");
    auto lookalike = post("/api/transactions", json::parse(entry_json()), {{"Referer", "http://" + own + "@evil.example/"}});
    EXPECT_EQ(lookalike.status, 403);
    EXPECT_EQ(entries(), 0);

    auto ours = post("/api/transactions", json::parse(entry_json()), {{"Referer", "http://" + own + "/#/entries"}});
    EXPECT_EQ(ours.status, 200) << ours.text;
    auto other_scheme = post("/api/transactions", json::parse(entry_json()), {{"Origin", "https://" + own}});
    EXPECT_EQ(other_scheme.status, 200) << "the origin's scheme is not compared, only its host and port";
}

}  // namespace
