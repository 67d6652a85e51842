// A stand-in for PayPal's REST service on 127.0.0.1 (ephemeral port) for tests. The token
// endpoint checks HTTP Basic authentication with the client id and secret; the transaction
// search checks the bearer token (401 otherwise), refuses a window longer than 31 days or
// without readable dates (400, as PayPal does), and pages through the transactions whose
// initiation date lies in the window. Every request is recorded. Transactions and switches
// may be changed from the test thread while it runs.
#pragma once
#include <httplib.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/json.h"

namespace fakes {

class FakePayPal {
public:
    FakePayPal(std::string client_id = "paypal-client-4471", std::string secret = "paypal-secret-8823");
    ~FakePayPal();
    FakePayPal(const FakePayPal&) = delete;
    FakePayPal& operator=(const FakePayPal&) = delete;

    std::string url() const;  // http://127.0.0.1:{port}
    const std::string& client_id() const { return client_id_; }
    const std::string& secret() const { return secret_; }
    const std::string& token() const { return token_; }

    // One item of `transaction_details`, served when its transaction_initiation_date is in
    // the window asked for (an item without a readable date is served in every window).
    void add(const json& item);
    // Every search answers this status (0: back to normal).
    void answer_searches_with(int status);
    // Searches whose window starts on or after this ISO date answer the status ("": none).
    void fail_windows_from(const std::string& iso_date, int status = 500);
    // The largest page served, whatever page_size asks for (PayPal's own limit is 500).
    void set_page_limit(int64_t size);

    struct Request {
        std::string method, path, authorization, body;
        std::map<std::string, std::string> query;
    };
    std::vector<Request> requests() const;
    std::vector<Request> searches() const;  // the transaction searches only

private:
    void serve_token(const httplib::Request& req, httplib::Response& res);
    void serve_search(const httplib::Request& req, httplib::Response& res);
    void note(const httplib::Request& req);

    std::string client_id_, secret_, token_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::vector<json> items_;
    int search_status_ = 0;
    std::string fail_from_;
    int fail_status_ = 500;
    int64_t page_limit_ = 500;
    std::vector<Request> requests_;
};

}  // namespace fakes
