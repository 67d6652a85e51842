// The stand-in Square API.
#include "fakes/fake_square.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace fakes {
namespace {

// Every answer goes through here, so the status and the JSON content type are always set together;
// the body is serialized with dump.
void reply_json(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

// Builds Square's error envelope: an `errors` array holding one object, e.g. a bad token gives
// {"errors":[{"category":"AUTHENTICATION_ERROR","code":"UNAUTHORIZED","detail":...}]}.
void reply_error(httplib::Response& res, int status, const char* category, const char* code, const char* detail) {
    reply_json(res, status, {{"errors", json::array({{{"category", category}, {"code", code}, {"detail", detail}}})}});
}

// Gives "" when the path is absent or holds a non-string, so a missing filter reads the same as no
// filter.
std::string text_at(const json& object, const json::json_pointer& at) {
    return object.contains(at) && object[at].is_string() ? object[at].get<std::string>() : "";
}

}  // namespace

FakeSquare::FakeSquare(std::string token) : token_(std::move(token)) {
    // Routes are registered before binding, so both are in place before the listener thread
    // accepts anything; each handler first passes through admitted.
    server_.Get("/v2/locations", [this](const httplib::Request& req, httplib::Response& res) {
        if (admitted(req, res)) serve_locations(res);
    });
    server_.Post("/v2/orders/search", [this](const httplib::Request& req, httplib::Response& res) {
        if (admitted(req, res)) serve_search(req, res);
    });
    // A free port on the loopback address is chosen here and kept for url().
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the fake Square could not bind a port");
    // The constructor then polls every millisecond until is_running is true, so a test may send
    // its first request right after construction.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeSquare::~FakeSquare() {
    // stop makes listen_after_bind return, which is what lets the join finish; joining first would
    // wait forever.
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

std::string FakeSquare::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

// Replaces the whole list answered by GET /v2/locations; the lock keeps the server thread from
// reading it while it changes.
void FakeSquare::set_locations(const json& locations) {
    std::lock_guard lock(mutex_);
    locations_ = locations;
}

// Orders are kept in the order added; serve_search sorts its own copy.
void FakeSquare::put_order(const json& order) {
    std::lock_guard lock(mutex_);
    orders_.push_back(order);
}

void FakeSquare::set_page_size(size_t orders) {
    std::lock_guard lock(mutex_);
    // Clamped to at least 1, so set_page_size(0) serves one order per page and the cursor still
    // advances.
    page_size_ = std::max<size_t>(1, orders);
}

// Returns a copy taken under the lock, so the test can read it while the server keeps appending.
std::vector<FakeSquare::Request> FakeSquare::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Records the request, then checks the token and the version header as Square does.
bool FakeSquare::admitted(const httplib::Request& req, httplib::Response& res) {
    {
        // The request is recorded before any check, so rejected requests appear too; the lock is
        // dropped before the checks, which read only token_.
        std::lock_guard lock(mutex_);
        // With exceptions off, an empty or non-JSON body parses to a discarded value, which is
        // stored as null.
        json body = json::parse(req.body, nullptr, false);
        requests_.push_back({req.method, req.path, req.get_header_value("Authorization"),
                             req.get_header_value("Square-Version"), req.get_header_value("Content-Type"),
                             body.is_discarded() ? json(nullptr) : body});
    }
    // The header must equal "Bearer " plus the token exactly; a missing header reads as "" and is
    // refused.
    if (req.get_header_value("Authorization") != "Bearer " + token_) {
        reply_error(res, 401, "AUTHENTICATION_ERROR", "UNAUTHORIZED", "This request could not be authorized.");
        return false;
    }
    // Only presence is checked; any non-empty version passes.
    if (req.get_header_value("Square-Version").empty()) {
        reply_error(res, 400, "INVALID_REQUEST_ERROR", "INVALID_VALUE", "Missing Square-Version header.");
        return false;
    }
    return true;
}

// An unset list answers {"locations":[]}.
void FakeSquare::serve_locations(httplib::Response& res) {
    std::lock_guard lock(mutex_);
    reply_json(res, 200, {{"locations", locations_}});
}

// Orders of the named locations created at or after start_at, oldest first; the cursor is
// the position of the next order in that list.
void FakeSquare::serve_search(const httplib::Request& req, httplib::Response& res) {
    const json body = json::parse(req.body, nullptr, false);
    // location_ids is the only field required; everything else is optional.
    if (body.is_discarded() || !body.is_object() || !body.contains("location_ids")) {
        reply_error(res, 400, "INVALID_REQUEST_ERROR", "BAD_REQUEST", "Invalid request body.");
        return;
    }
    const auto& wanted = body["location_ids"];
    const std::string start = text_at(body, json::json_pointer("/query/filter/date_time_filter/created_at/start_at"));
    std::lock_guard lock(mutex_);
    std::vector<json> found;
    // The lock is held until the reply is built, so the orders and page size seen stay the same
    // for the whole page.
    for (const json& order : orders_) {
        const std::string location = order.value("location_id", "");
        // An order without location_id reads as "" here and matches only when "" was asked for.
        if (std::find(wanted.begin(), wanted.end(), location) == wanted.end()) continue;
        // The timestamps are compared as plain text.
        if (!start.empty() && order.value("created_at", "") < start) continue;
        found.push_back(order);
    }
    // stable_sort keeps the order of addition among orders with equal created_at, so repeated
    // searches page the same way.
    std::stable_sort(found.begin(), found.end(), [](const json& a, const json& b) {
        return a.value("created_at", "") < b.value("created_at", "");
    });
    const size_t from = body.contains("cursor") ? std::stoul(body["cursor"].get<std::string>()) : 0;
    // The page is the smaller of the set page size and the asked limit (500 when absent); page
    // size 100 with limit 30 gives 30.
    const size_t size = std::min<size_t>(page_size_, body.value("limit", 500));
    json reply = {{"orders", json::array()}};
    // Example: 250 found, page size 100: no cursor serves 0..99 and returns "100"; cursor "200"
    // serves 200..249 and returns no cursor.
    for (size_t i = from; i < found.size() && i < from + size; ++i) reply["orders"].push_back(found[i]);
    if (from + size < found.size()) reply["cursor"] = std::to_string(from + size);
    if (reply["orders"].empty()) reply.erase("orders");  // Square leaves out an empty list
    reply_json(res, 200, reply);
}

}  // namespace fakes
