// The BrickLink stand-in: signature check first, then the store API's few read paths.
#include "fakes/fake_bricklink.h"

#include <chrono>
#include <cstdlib>

namespace fakes {
namespace {

constexpr const char* PREFIX = "/api/store/v1";

std::string percent_decode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::strtol(std::string(s.substr(i + 1, 2)).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return std::string(s);
}

// The name="value" pairs of an "OAuth ..." Authorization header, values decoded.
std::map<std::string, std::string> oauth_fields(const std::string& header) {
    std::map<std::string, std::string> out;
    if (header.rfind("OAuth ", 0) != 0) return out;
    std::string_view rest = std::string_view(header).substr(6);
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string item = trimmed(rest.substr(0, comma));
        if (const size_t eq = item.find('='); eq != std::string::npos) {
            std::string value = item.substr(eq + 1);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
            out[item.substr(0, eq)] = percent_decode(value);
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return out;
}

json reply(const json& data) {
    return {{"meta", {{"description", "OK"}, {"message", "OK"}, {"code", 200}}}, {"data", data}};
}

}  // namespace

FakeBrickLink::FakeBrickLink()
    : keys{"0123456789ABCDEF0123456789ABCDEF", "FEDCBA9876543210FEDCBA9876543210",
           "00112233445566778899AABBCCDDEEFF", "AABBCCDDEEFF00112233445566778899"} {
    server_.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
}

FakeBrickLink::~FakeBrickLink() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

std::string FakeBrickLink::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeBrickLink::use_in_environment() const {
    setenv("LWK_BRICKLINK_URL", url().c_str(), 1);
    setenv("BRICKLINK_CONSUMER_KEY", keys.consumer_key.c_str(), 1);
    setenv("BRICKLINK_CONSUMER_SECRET", keys.consumer_secret.c_str(), 1);
    setenv("BRICKLINK_TOKEN", keys.token.c_str(), 1);
    setenv("BRICKLINK_TOKEN_SECRET", keys.token_secret.c_str(), 1);
}

json FakeBrickLink::order(int64_t id, const std::string& status, const json& cost, const json& payment,
                          const std::string& date_ordered) {
    json full_cost = {{"currency_code", "AUD"}, {"subtotal", "0.0000"}, {"grand_total", "0.0000"},
                      {"shipping", "0.0000"}, {"etc1", "0.0000"},      {"etc2", "0.0000"},
                      {"insurance", "0.0000"}, {"coupon", "0.0000"},   {"credit", "0.0000"},
                      {"salesTax_collected_by_BL", "0.0000"}};
    for (const auto& [key, value] : cost.items()) full_cost[key] = value;
    return {{"order_id", id},           {"date_ordered", date_ordered}, {"seller_name", "brickshed"},
            {"store_name", "Brick Shed"}, {"buyer_name", "minifan"},   {"total_count", 12},
            {"unique_count", 3},        {"status", status},             {"payment", payment},
            {"cost", full_cost}};
}

void FakeBrickLink::put(const json& order, Lists lists) {
    std::lock_guard lock(mutex_);
    const int64_t id = order["order_id"].get<int64_t>();
    for (auto& [known, entry] : orders_)
        if (known == id) {
            entry.order = order;
            entry.lists = lists;
            return;
        }
    orders_.push_back({id, Entry{order, lists, std::nullopt}});
}

void FakeBrickLink::set_detail(int64_t id, const json& data) {
    std::lock_guard lock(mutex_);
    for (auto& [known, entry] : orders_)
        if (known == id) entry.detail = data;
}

void FakeBrickLink::clear_orders() {
    std::lock_guard lock(mutex_);
    orders_.clear();
}

void FakeBrickLink::answer_lists_with(std::optional<json> data) {
    std::lock_guard lock(mutex_);
    list_data_ = std::move(data);
}

std::vector<FakeBrickLink::Seen> FakeBrickLink::requests() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

size_t FakeBrickLink::request_count() const {
    std::lock_guard lock(mutex_);
    return seen_.size();
}

void FakeBrickLink::forget_requests() {
    std::lock_guard lock(mutex_);
    seen_.clear();
}

std::string FakeBrickLink::check_signature(const httplib::Request& req) const {
    auto fields = oauth_fields(req.get_header_value("Authorization"));
    if (fields.empty() || !fields.count("oauth_signature")) return "PARAMETER_MISSING_OR_INVALID";
    if (fields["oauth_consumer_key"] != keys.consumer_key) return "CONSUMER_KEY_UNKNOWN";
    if (fields["oauth_token"] != keys.token) return "TOKEN_VALUE_UNKNOWN";
    if (fields["oauth_signature_method"] != "HMAC-SHA1") return "PARAMETER_MISSING_OR_INVALID";
    net::Pairs query(req.params.begin(), req.params.end());
    std::string signed_url = url() + req.path;
    if (!query.empty()) signed_url += "?" + net::query_string(query);
    net::Pairs oauth;
    for (const auto& [name, value] : fields)
        if (name != "oauth_signature") oauth.emplace_back(name, value);
    const std::string expected = net::oauth1::signature(net::oauth1::base_string(req.method, signed_url, oauth),
                                                        keys.consumer_secret, keys.token_secret);
    return expected == fields["oauth_signature"] ? "" : "SIGNATURE_INVALID: the signature does not match";
}

json FakeBrickLink::orders_list(bool filed) const {
    std::lock_guard lock(mutex_);
    if (list_data_) return *list_data_;
    json out = json::array();
    for (const auto& [id, entry] : orders_) {
        const bool in = entry.lists == Lists::Both || (entry.lists == Lists::Filed) == filed;
        if (in) out.push_back(entry.order);
    }
    return out;
}

void FakeBrickLink::answer(const httplib::Request& req, httplib::Response& res) {
    const std::string problem = check_signature(req);
    size_t call = 0;
    {
        std::lock_guard lock(mutex_);
        seen_.push_back({req.path, {req.params.begin(), req.params.end()}, problem.empty()});
        call = seen_.size();
    }
    if (const int ms = delay_ms.load(); ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    if (const int from = fail_from_call.load(); from > 0 && call >= static_cast<size_t>(from)) {
        res.status = 500;
        res.set_content("Internal Server Error", "text/plain");
        return;
    }
    if (!problem.empty()) {
        const json refusal = {{"meta", {{"description", problem}, {"message", "BAD_OAUTH_REQUEST"}, {"code", 401}}},
                              {"data", json::array()}};
        res.status = refuse_with_http_401 ? 401 : 200;
        res.set_content(refusal.dump(), "application/json");
        return;
    }

    const std::string path = req.path.rfind(PREFIX, 0) == 0 ? req.path.substr(std::string(PREFIX).size()) : "";
    json body;
    if (path == "/colors") {
        json colours_list = json::array();
        for (int i = 1; i <= colours; ++i) colours_list.push_back({{"color_id", i}, {"color_name", "Colour " + std::to_string(i)}});
        body = reply(colours_list);
    } else if (path == "/orders" && req.get_param_value("direction") == "in") {
        body = reply(orders_list(req.get_param_value("filed") == "true"));
    } else if (path.rfind("/orders/", 0) == 0) {
        const std::string wanted = path.substr(8);
        std::lock_guard lock(mutex_);
        for (const auto& [id, entry] : orders_)
            if (std::to_string(id) == wanted) body = reply(entry.detail ? *entry.detail : entry.order);
    }
    if (body.is_null())
        body = {{"meta", {{"description", "The resource does not exist"}, {"message", "RESOURCE_NOT_FOUND"}, {"code", 404}}},
                {"data", json::object()}};
    res.status = 200;
    res.set_content(body.dump(), "application/json");
}

}  // namespace fakes
