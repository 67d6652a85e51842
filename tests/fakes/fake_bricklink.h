// A stand-in for BrickLink's store API on 127.0.0.1 (an ephemeral port) for tests.
// It checks every request's OAuth 1.0a HMAC-SHA1 signature against its own copy of the
// four keys and refuses as BrickLink does (HTTP 200 with meta.code 401, or HTTP 401);
// serves /colors, the unfiled and filed order lists and each order's detail from an
// editable set of orders; records requests; can be slowed down or made to fail from a
// given call on. Safe to edit from the test thread while the server answers.
#pragma once
#include <httplib.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/oauth1.h"
#include "support/json.h"

namespace fakes {

class FakeBrickLink {
public:
    enum class Lists { Unfiled, Filed, Both };
    struct Seen {
        std::string path;  // without the query
        std::map<std::string, std::string> query;
        bool signed_ok = false;
    };

    FakeBrickLink();
    ~FakeBrickLink();
    FakeBrickLink(const FakeBrickLink&) = delete;
    FakeBrickLink& operator=(const FakeBrickLink&) = delete;

    std::string url() const;  // http://127.0.0.1:{port}
    // Sets LWK_BRICKLINK_URL and the four BRICKLINK_* variables to this fake and its keys.
    void use_in_environment() const;

    // An order in BrickLink's shape; amounts as text, as BrickLink writes them.
    static json order(int64_t id, const std::string& status, const json& cost, const json& payment,
                      const std::string& date_ordered = "2026-03-01T10:00:00.000Z");
    // Lists the order (its summary and its detail are the same object).
    void put(const json& order, Lists lists = Lists::Unfiled);
    // Answers this order's detail with `data` in place of the listed object.
    void set_detail(int64_t id, const json& data);
    void clear_orders();
    // Answers both order lists with `data` in place of the listed orders (nullopt: the orders).
    void answer_lists_with(std::optional<json> data);

    std::vector<Seen> requests() const;
    size_t request_count() const;
    void forget_requests();  // also restarts the call numbering of fail_from_call

    net::oauth1::Keys keys;            // the keys the fake accepts; 32 hex digits each
    int colours = 3;                   // how many colours /colors lists
    std::atomic<int> delay_ms{0};      // wait this long before answering
    std::atomic<int> fail_from_call{0};  // from this call on (1-based) answer HTTP 500; 0 never
    std::atomic<bool> refuse_with_http_401{false};  // a refusal as HTTP 401 instead of 200

private:
    struct Entry {
        json order;
        Lists lists;
        std::optional<json> detail;
    };
    void answer(const httplib::Request& req, httplib::Response& res);
    // The refusal description when the request is not signed with the fake's keys, or "".
    std::string check_signature(const httplib::Request& req) const;
    json orders_list(bool filed) const;

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::pair<int64_t, Entry>> orders_;
    std::optional<json> list_data_;
    std::vector<Seen> seen_;
};

}  // namespace fakes
