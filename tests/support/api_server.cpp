// The in-process server fixture.
#include "support/api_server.h"

#include <httplib.h>

#include <cstdlib>

#include "config/config.h"
#include "db/db.h"

namespace testing_support {
namespace {

// Turns an httplib result into a Response. A request that got no reply at all, such as a refused
// connection or a timeout, gives status -1 with an empty body and no headers, so a test can tell
// that apart from any HTTP status.
Response convert(const httplib::Result& result) {
    Response r;
    if (!result) {
        r.status = -1;
        return r;
    }
    r.status = result->status;
    r.text = result->body;
    for (const auto& [k, v] : result->headers) r.headers.emplace(k, v);
    // Parses without throwing. A body that is not JSON leaves `body` null, and `text` still holds
    // the raw bytes for such tests.
    r.body = json::parse(result->body, nullptr, false);
    if (r.body.is_discarded()) r.body = nullptr;
    return r;
}

// Copies the caller's headers into httplib's own map and adds nothing, so a request carries
// exactly the headers the test names.
httplib::Headers with_defaults(const RequestHeaders& headers) {
    httplib::Headers out(headers.begin(), headers.end());
    return out;
}

}  // namespace

// Names are compared case-insensitively, as HTTP header names are. The first match wins, and an
// absent header gives an empty string.
std::string Response::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    return "";
}

void ApiTest::SetUp() {
    // The books are made without migrating, so here only the temporary folders and their
    // environment variables are set up.
    books = std::make_unique<TempBooks>(false);
    setenv("LWK_HOST", "127.0.0.1", 1);
    // Port 0 lets the system choose a free port. The server reports it through bound_port once it
    // has started.
    setenv("LWK_PORT", "0", 1);
    // Runs after the fixture's own variables are set, so a subclass can override them, and before
    // config::init reads the environment.
    before_start();
    config::init();
    server = http::make_server([this](http::Api& api) { extra_routes(api); });
    // The server runs on its own thread. An exception escaping run is kept, so that it can be
    // rethrown on the test thread rather than ending the process.
    thread_ = std::thread([this] {
        try {
            server->run();
        } catch (...) {
            failure_ = std::current_exception();
        }
    });
    // If the server is not ready in 20 seconds, it is stopped and its thread joined before the
    // failure is reported, so no thread outlives the test. An exception the server threw is
    // reported in place of the generic message.
    const bool ready = server->wait_until_ready(std::chrono::seconds(20));
    if (!ready) {
        server->stop();
        thread_.join();
        if (failure_) std::rethrow_exception(failure_);
        FAIL() << "server did not start";
    }
    port_ = server->bound_port();
}

// Stop comes before join, since join waits for run to return. The server is released before the
// books, whose destructor closes every connection and removes the folders.
void ApiTest::TearDown() {
    if (server) server->stop();
    if (thread_.joinable()) thread_.join();
    server.reset();
    books.reset();
}

Response ApiTest::send(const std::string& method, const std::string& path, const std::string& body,
                       const std::string& content_type, const RequestHeaders& headers) {
    // Each request uses a fresh client on the loopback port, with a 60-second read timeout.
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(60, 0);
    httplib::Request req;
    req.method = method;
    req.path = path;
    req.headers = with_defaults(headers);
    // POST, PUT and PATCH always carry a body and a Content-Type, even an empty one. GET and
    // DELETE carry them only when a body is given.
    if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
        req.body = body;
        req.set_header("Content-Type", content_type);
    }
    return convert(client.send(req));
}

Response ApiTest::get(const std::string& path, const RequestHeaders& headers) {
    return send("GET", path, "", "", headers);
}

Response ApiTest::del(const std::string& path, const RequestHeaders& headers) {
    return send("DELETE", path, "", "", headers);
}

Response ApiTest::post(const std::string& path, const json& body, const RequestHeaders& headers) {
    return send("POST", path, body.dump(), "application/json", headers);
}

Response ApiTest::put(const std::string& path, const json& body, const RequestHeaders& headers) {
    return send("PUT", path, body.dump(), "application/json", headers);
}

Response ApiTest::patch(const std::string& path, const json& body, const RequestHeaders& headers) {
    return send("PATCH", path, body.dump(), "application/json", headers);
}

}  // namespace testing_support
