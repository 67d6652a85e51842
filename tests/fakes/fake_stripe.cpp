// The stand-in Stripe balance transactions API.
#include "fakes/fake_stripe.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace fakes {
namespace {

// Sets the status and the JSON content together for every answer.
void reply_json(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

// Stripe's error shape: {"error":{"type":...,"message":...}}.
json stripe_error(const std::string& type, const std::string& message) {
    return {{"error", {{"type", type}, {"message", message}}}};
}

}  // namespace

// The constructor returns only once the listener thread reports it is running.
FakeStripe::FakeStripe() {
    server_.Get("/v1/balance_transactions",
                [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the fake Stripe could not bind a port");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeStripe::~FakeStripe() {
    // stop comes first so that listen_after_bind returns and the join can finish.
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

std::string FakeStripe::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeStripe::add(const std::string& key, const std::vector<json>& rows) {
    std::lock_guard lock(mutex_);
    // operator[] creates an empty account for a new key, so add(key) alone makes the key known.
    auto& list = accounts_[key];
    list.insert(list.end(), rows.begin(), rows.end());
}

void FakeStripe::revoke(const std::string& key) {
    std::lock_guard lock(mutex_);
    // The key's rows go with it; a later add starts from an empty list.
    accounts_.erase(key);
}

void FakeStripe::fail_after(int ok_requests, int status) {
    std::lock_guard lock(mutex_);
    // -1 means no countdown. Example: fail_after(2, 503) answers the next two requests normally
    // and every later one 503.
    ok_left_ = status == 0 ? -1 : ok_requests;
    fail_status_ = status;
}

void FakeStripe::answer_with(const std::string& body) {
    std::lock_guard lock(mutex_);
    raw_body_ = body;
}

std::vector<FakeStripe::Request> FakeStripe::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void FakeStripe::serve(const httplib::Request& req, httplib::Response& res) {
    // The whole request is handled under the lock, and it is recorded before anything can refuse
    // it.
    std::lock_guard lock(mutex_);
    Request seen{req.path, req.get_header_value("Authorization"), {}};
    for (const auto& [name, value] : req.params) seen.query[name] = value;
    requests_.push_back(seen);

    // The countdown is checked before the key, so once it reaches zero even unknown keys get
    // fail_status_, and a request refused 401 still used up a count.
    if (ok_left_ == 0) {
        reply_json(res, fail_status_, stripe_error("api_error", "Something went wrong."));
        return;
    }
    // Only positive counts go down; -1 stays off.
    if (ok_left_ > 0) --ok_left_;

    const std::string prefix = "Bearer ";
    const std::string& auth = seen.authorization;
    // rfind(prefix, 0) is 0 only when the header starts with "Bearer "; the rest is the key looked
    // up.
    auto account = auth.rfind(prefix, 0) == 0 ? accounts_.find(auth.substr(prefix.size())) : accounts_.end();
    if (account == accounts_.end()) {
        reply_json(res, 401, stripe_error("invalid_request_error", "Invalid API Key provided."));
        return;
    }

    // The raw body is served only after the key is accepted.
    if (!raw_body_.empty()) {
        res.status = 200;
        res.set_content(raw_body_, "application/json");
        return;
    }

    // limit defaults to 10 and created[gte] to 0; a row without `created` reads as 0.
    const size_t limit = req.has_param("limit") ? std::stoul(req.get_param_value("limit")) : 10;
    const long long from = req.has_param("created[gte]") ? std::stoll(req.get_param_value("created[gte]")) : 0;
    std::vector<json> rows;
    for (const json& row : account->second)
        if (row.value("created", 0LL) >= from) rows.push_back(row);
    auto start = rows.begin();
    if (req.has_param("starting_after")) {
        const std::string after = req.get_param_value("starting_after");
        // starting_after is looked up among the rows left after the created filter; an id not
        // found there is a 400.
        start = std::find_if(rows.begin(), rows.end(), [&](const json& r) { return r.value("id", "") == after; });
        if (start == rows.end()) {
            reply_json(res, 400, stripe_error("invalid_request_error", "No such balance transaction: " + after));
            return;
        }
        ++start;
    }
    json data = json::array();
    for (auto it = start; it != rows.end() && data.size() < limit; ++it) data.push_back(*it);
    // Example: 25 rows, limit 10, starting_after the 20th id: 5 rows are served and has_more is
    // false.
    const bool more = static_cast<size_t>(rows.end() - start) > data.size();
    reply_json(res, 200,
               {{"object", "list"}, {"url", "/v1/balance_transactions"}, {"has_more", more}, {"data", data}});
}

}  // namespace fakes
