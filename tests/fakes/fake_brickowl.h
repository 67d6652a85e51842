// A stand-in for the Brick Owl API on 127.0.0.1 (ephemeral port) for tests: checks the
// `key` query parameter on every request (401 when wrong), serves /v1/order/list (honouring
// `limit` and `order_time`) and /v1/order/view from an editable set of orders, and records
// every request. Orders and switches may be changed from the test thread while it runs.
#pragma once
#include <httplib.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/json.h"

namespace fakes {

class FakeBrickOwl {
public:
    explicit FakeBrickOwl(std::string key = "owl-secret-key-9931");
    ~FakeBrickOwl();
    FakeBrickOwl(const FakeBrickOwl&) = delete;
    FakeBrickOwl& operator=(const FakeBrickOwl&) = delete;

    std::string url() const;  // http://127.0.0.1:{port}
    const std::string& key() const { return key_; }

    // An order as listed, and the richer object /order/view answers for it (the list entry
    // itself when no detail is given). Adding an order id again replaces both.
    void put_order(const json& list_entry, const json& detail = nullptr);
    void set_detail(const std::string& order_id, const json& detail);
    void set_status(const std::string& order_id, const std::string& status);
    // The list answers this JSON instead of the orders (nullopt: back to the orders).
    void answer_list_with(std::optional<json> reply);
    // The view of this order answers the status (0: back to normal).
    void fail_view(const std::string& order_id, int status = 500);

    struct Request {
        std::string path;
        std::map<std::string, std::string> query;
    };
    std::vector<Request> requests() const;
    size_t view_count(const std::string& order_id) const;

private:
    void serve_list(const httplib::Request& req, httplib::Response& res);
    void serve_view(const httplib::Request& req, httplib::Response& res);

    std::string key_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::vector<std::string> order_ids_;  // list order
    std::map<std::string, json> listed_, details_;
    std::map<std::string, int> failing_views_;
    std::optional<json> list_reply_;
    std::vector<Request> requests_;
};

}  // namespace fakes
