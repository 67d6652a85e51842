// A stand-in for the Square API on 127.0.0.1 (ephemeral port) for tests: every request must
// carry the bearer token (401 in Square's error shape when not) and a Square-Version header
// (400 when missing). Serves GET /v2/locations and POST /v2/orders/search (location ids,
// created_at start, oldest first, cursor paging) from editable lists, and records every
// request. Lists may be changed from the test thread while it runs.
#pragma once
#include <httplib.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/json.h"

namespace fakes {

class FakeSquare {
public:
    explicit FakeSquare(std::string token = "EAAAl-square-test-token-5521");
    ~FakeSquare();
    FakeSquare(const FakeSquare&) = delete;
    FakeSquare& operator=(const FakeSquare&) = delete;

    std::string url() const;  // http://127.0.0.1:{port}
    const std::string& token() const { return token_; }

    void set_locations(const json& locations);  // the `locations` answered
    // Adds an order (it needs `location_id` and `created_at` to be found by a search).
    void put_order(const json& order);
    void set_page_size(size_t orders);  // orders per search page, at most the asked limit

    struct Request {
        std::string method, path, authorization, version, content_type;
        json body;  // null for a request without a JSON body
    };
    std::vector<Request> requests() const;

private:
    bool admitted(const httplib::Request& req, httplib::Response& res);
    void serve_locations(httplib::Response& res);
    void serve_search(const httplib::Request& req, httplib::Response& res);

    std::string token_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;
    json locations_ = json::array();
    std::vector<json> orders_;
    size_t page_size_ = 100;
    std::vector<Request> requests_;
};

}  // namespace fakes
