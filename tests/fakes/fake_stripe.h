// A stand-in for Stripe's balance transactions API on 127.0.0.1 (ephemeral port) for tests:
// each known key is one Stripe account with its own rows; a request whose bearer key is not
// known is answered 401 in Stripe's error shape. Serves /v1/balance_transactions with `limit`,
// `starting_after`, `created[gte]` and `has_more`, and records every request. Rows, keys and
// failures may be changed from the test thread while it runs.
#pragma once
#include <httplib.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/json.h"

namespace fakes {

class FakeStripe {
public:
    FakeStripe();
    ~FakeStripe();
    FakeStripe(const FakeStripe&) = delete;
    FakeStripe& operator=(const FakeStripe&) = delete;

    std::string url() const;  // http://127.0.0.1:{port}

    // Makes the key known (an account with no rows yet) and appends rows to its list, which
    // is served in the order given.
    void add(const std::string& key, const std::vector<json>& rows = {});
    void revoke(const std::string& key);  // the key is answered 401 from now on
    // Requests after the first `ok_requests` (counted from now) are answered `status`; 0 stops it.
    void fail_after(int ok_requests, int status);
    // Every request with a known key is answered 200 with exactly this body; "" stops it.
    void answer_with(const std::string& body);

    struct Request {
        std::string path, authorization;
        std::map<std::string, std::string> query;
    };
    std::vector<Request> requests() const;

private:
    void serve(const httplib::Request& req, httplib::Response& res);

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::map<std::string, std::vector<json>> accounts_;  // key -> rows
    int ok_left_ = -1, fail_status_ = 0;
    std::string raw_body_;
    std::vector<Request> requests_;
};

}  // namespace fakes
