// The stand-in Brick Owl API.
#include "fakes/fake_brickowl.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace fakes {
namespace {

std::string id_text(const json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number()) return v.dump();
    return "";
}

// The entry's order_time as Unix seconds, when it has one.
std::optional<long long> listed_time(const json& entry) {
    if (!entry.contains("order_time")) return std::nullopt;
    const json& v = entry["order_time"];
    if (v.is_number()) return v.get<long long>();
    if (v.is_string() && !v.get<std::string>().empty()) {
        try {
            return std::stoll(v.get<std::string>());
        } catch (const std::exception&) {
        }
    }
    return std::nullopt;
}

void reply_json(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

}  // namespace

FakeBrickOwl::FakeBrickOwl(std::string key) : key_(std::move(key)) {
    auto checked = [this](void (FakeBrickOwl::*serve)(const httplib::Request&, httplib::Response&)) {
        return [this, serve](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex_);
                Request seen{req.path, {}};
                for (const auto& [name, value] : req.params) seen.query[name] = value;
                requests_.push_back(std::move(seen));
            }
            if (req.get_param_value("key") != key_) {
                reply_json(res, 401, {{"error", "Invalid key"}});
                return;
            }
            (this->*serve)(req, res);
        };
    };
    server_.Get("/v1/order/list", checked(&FakeBrickOwl::serve_list));
    server_.Get("/v1/order/view", checked(&FakeBrickOwl::serve_view));
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the fake Brick Owl could not bind a port");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeBrickOwl::~FakeBrickOwl() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

std::string FakeBrickOwl::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeBrickOwl::put_order(const json& list_entry, const json& detail) {
    const std::string id = id_text(list_entry.value("order_id", json()));
    std::lock_guard lock(mutex_);
    if (std::find(order_ids_.begin(), order_ids_.end(), id) == order_ids_.end()) order_ids_.push_back(id);
    listed_[id] = list_entry;
    details_[id] = detail.is_null() ? list_entry : detail;
}

void FakeBrickOwl::set_detail(const std::string& order_id, const json& detail) {
    std::lock_guard lock(mutex_);
    details_[order_id] = detail;
}

void FakeBrickOwl::set_status(const std::string& order_id, const std::string& status) {
    std::lock_guard lock(mutex_);
    listed_[order_id]["status"] = status;
    details_[order_id]["status"] = status;
}

void FakeBrickOwl::answer_list_with(std::optional<json> reply) {
    std::lock_guard lock(mutex_);
    list_reply_ = std::move(reply);
}

void FakeBrickOwl::fail_view(const std::string& order_id, int status) {
    std::lock_guard lock(mutex_);
    if (status == 0)
        failing_views_.erase(order_id);
    else
        failing_views_[order_id] = status;
}

std::vector<FakeBrickOwl::Request> FakeBrickOwl::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

size_t FakeBrickOwl::view_count(const std::string& order_id) const {
    std::lock_guard lock(mutex_);
    return std::count_if(requests_.begin(), requests_.end(), [&](const Request& r) {
        auto it = r.query.find("order_id");
        return r.path == "/v1/order/view" && it != r.query.end() && it->second == order_id;
    });
}

void FakeBrickOwl::serve_list(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    if (list_reply_) {
        res.status = 200;
        res.set_content(list_reply_->is_string() ? list_reply_->get<std::string>() : list_reply_->dump(),
                        "application/json");
        return;
    }
    const size_t limit = req.has_param("limit") ? std::stoul(req.get_param_value("limit")) : 100;
    std::optional<long long> from;
    if (req.has_param("order_time")) from = std::stoll(req.get_param_value("order_time"));
    json rows = json::array();
    for (const std::string& id : order_ids_) {
        if (rows.size() >= limit) break;
        const json& entry = listed_[id];
        const auto at = listed_time(entry);
        if (from && at && *at < *from) continue;
        rows.push_back(entry);
    }
    reply_json(res, 200, rows);
}

void FakeBrickOwl::serve_view(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    const std::string id = req.get_param_value("order_id");
    if (auto failing = failing_views_.find(id); failing != failing_views_.end()) {
        reply_json(res, failing->second, {{"error", "Something went wrong"}});
        return;
    }
    auto it = details_.find(id);
    if (it == details_.end()) {
        reply_json(res, 404, {{"error", "Order not found"}});
        return;
    }
    reply_json(res, 200, it->second);
}

}  // namespace fakes
