// The stand-in PayPal REST service.
#include "fakes/fake_paypal.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>

#include "fy.h"
#include "net/crypto.h"

namespace fakes {
namespace {

constexpr int64_t LONGEST_WINDOW = 31 * 86400;

int digits(const std::string& s, size_t at, size_t count) {
    int n = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (i >= s.size() || s[i] < '0' || s[i] > '9') return -1;
        n = n * 10 + (s[i] - '0');
    }
    return n;
}

// Unix seconds of "YYYY-MM-DDTHH:MM:SS" followed by "Z", "+HH:MM" or "+HHMM".
std::optional<int64_t> instant(const std::string& s) {
    const auto date = fy::Date::from_iso(s.substr(0, 10));
    if (!date || s.size() < 20 || s[10] != 'T') return std::nullopt;
    const int h = digits(s, 11, 2), m = digits(s, 14, 2), sec = digits(s, 17, 2);
    if (h < 0 || m < 0 || sec < 0) return std::nullopt;
    int64_t offset = 0;
    const std::string zone = s.substr(19);
    if (zone != "Z") {
        if (zone.size() < 5 || (zone[0] != '+' && zone[0] != '-')) return std::nullopt;
        const int oh = digits(zone, 1, 2);
        const int om = digits(zone, zone[3] == ':' ? 4 : 3, 2);
        if (oh < 0 || om < 0) return std::nullopt;
        offset = (zone[0] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
    }
    return date->days() * 86400 + h * 3600 + m * 60 + sec - offset;
}

void reply_json(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

int64_t number_param(const httplib::Request& req, const char* name, int64_t fallback) {
    try {
        return req.has_param(name) ? std::stoll(req.get_param_value(name)) : fallback;
    } catch (const std::exception&) {
        return fallback;
    }
}

}  // namespace

FakePayPal::FakePayPal(std::string client_id, std::string secret)
    : client_id_(std::move(client_id)), secret_(std::move(secret)), token_("A21AAF-fake-access-token-5150") {
    server_.Post("/v1/oauth2/token", [this](const httplib::Request& req, httplib::Response& res) {
        note(req);
        serve_token(req, res);
    });
    server_.Get("/v1/reporting/transactions", [this](const httplib::Request& req, httplib::Response& res) {
        note(req);
        serve_search(req, res);
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the fake PayPal could not bind a port");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakePayPal::~FakePayPal() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

std::string FakePayPal::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakePayPal::add(const json& item) {
    std::lock_guard lock(mutex_);
    items_.push_back(item);
}

void FakePayPal::answer_searches_with(int status) {
    std::lock_guard lock(mutex_);
    search_status_ = status;
}

void FakePayPal::fail_windows_from(const std::string& iso_date, int status) {
    std::lock_guard lock(mutex_);
    fail_from_ = iso_date;
    fail_status_ = status;
}

void FakePayPal::set_page_limit(int64_t size) {
    std::lock_guard lock(mutex_);
    page_limit_ = size;
}

std::vector<FakePayPal::Request> FakePayPal::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<FakePayPal::Request> FakePayPal::searches() const {
    std::vector<Request> out;
    for (const Request& r : requests())
        if (r.path == "/v1/reporting/transactions") out.push_back(r);
    return out;
}

void FakePayPal::note(const httplib::Request& req) {
    Request seen{req.method, req.path, req.get_header_value("Authorization"), req.body, {}};
    for (const auto& [name, value] : req.params) seen.query[name] = value;
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(seen));
}

void FakePayPal::serve_token(const httplib::Request& req, httplib::Response& res) {
    const bool basic = req.get_header_value("Authorization") == "Basic " + net::base64(client_id_ + ":" + secret_);
    if (!basic) {
        reply_json(res, 401, {{"error", "invalid_client"}, {"error_description", "Client Authentication failed"}});
        return;
    }
    if (req.get_param_value("grant_type") != "client_credentials") {
        reply_json(res, 400, {{"error", "unsupported_grant_type"}});
        return;
    }
    reply_json(res, 200, {{"scope", "https://uri.paypal.com/services/reporting/search/read"},
                          {"access_token", token_},
                          {"token_type", "Bearer"},
                          {"expires_in", 32400}});
}

void FakePayPal::serve_search(const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Authorization") != "Bearer " + token_) {
        reply_json(res, 401, {{"error", "invalid_token"}});
        return;
    }
    const std::string start_text = req.get_param_value("start_date");
    const auto start = instant(start_text);
    const auto end = instant(req.get_param_value("end_date"));
    if (!start || !end || *end < *start || *end - *start > LONGEST_WINDOW) {
        reply_json(res, 400, {{"name", "INVALID_REQUEST"}, {"message", "Request is not well-formed, syntactically "
                                                                       "incorrect, or violates schema."}});
        return;
    }
    std::lock_guard lock(mutex_);
    if (search_status_ != 0) {
        reply_json(res, search_status_, {{"name", "NOT_AUTHORIZED"}});
        return;
    }
    if (!fail_from_.empty() && start_text.substr(0, 10) >= fail_from_) {
        reply_json(res, fail_status_, {{"name", "INTERNAL_SERVICE_ERROR"}});
        return;
    }
    std::vector<json> in_window;
    for (const json& item : items_) {
        const json& info = item.value("transaction_info", json::object());
        const auto at = instant(info.value("transaction_initiation_date", ""));
        if (!at || (*at >= *start && *at <= *end)) in_window.push_back(item);
    }
    const int64_t size = std::max<int64_t>(1, std::min(number_param(req, "page_size", 100), page_limit_));
    const int64_t page = std::max<int64_t>(1, number_param(req, "page", 1));
    const int64_t total = static_cast<int64_t>(in_window.size());
    json details = json::array();
    for (int64_t i = (page - 1) * size; i < total && i < page * size; ++i) details.push_back(in_window[i]);
    reply_json(res, 200, {{"transaction_details", details},
                          {"account_number", "FAKE0ACCOUNT"},
                          {"start_date", start_text},
                          {"end_date", req.get_param_value("end_date")},
                          {"page", page},
                          {"total_items", total},
                          {"total_pages", std::max<int64_t>(1, (total + size - 1) / size)}});
}

}  // namespace fakes
