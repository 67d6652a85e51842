// The stand-in Anthropic Messages API.
#include "fakes/fake_anthropic.h"

#include <cctype>
#include <stdexcept>

namespace fakes {
namespace {

void reply_json(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

json error_body(const std::string& type, const std::string& message) {
    return {{"type", "error"}, {"error", {{"type", type}, {"message", message}}}};
}

json text_block(const std::string& text) { return {{"type", "text"}, {"text", text}}; }

bool is_base64(const std::string& s) {
    if (s.empty() || s.size() % 4 != 0) return false;
    for (const char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=')) return false;
    return true;
}

// What is wrong with the request's body, or "" when it has the shape the service wants.
std::string body_problem(const json& body, const std::string& model, std::string& media_type,
                         std::string& instructions) {
    if (!body.is_object()) return "body is not a JSON object";
    if (body.value("model", "") != model) return "model: expected " + model;
    if (body.value("max_tokens", 0) != 1024) return "max_tokens: expected 1024";
    const json messages = body.value("messages", json());
    if (!messages.is_array() || messages.size() != 1) return "messages: expected one message";
    const json& message = messages[0];
    if (message.value("role", "") != "user") return "messages.0.role: expected user";
    const json content = message.value("content", json());
    if (!content.is_array() || content.size() != 2) return "messages.0.content: expected two blocks";
    const json& document = content[0];
    const json source = document.value("source", json());
    if (!source.is_object() || source.value("type", "") != "base64") return "content.0.source: expected base64";
    media_type = source.value("media_type", "");
    const std::string type = document.value("type", "");
    if (type == "image") {
        if (media_type != "image/jpeg") return "content.0: image media_type must be image/jpeg here";
    } else if (type == "document") {
        if (media_type != "application/pdf") return "content.0: document media_type must be application/pdf";
    } else {
        return "content.0.type: expected image or document";
    }
    if (!source.contains("data") || !source["data"].is_string() || !is_base64(source["data"].get<std::string>()))
        return "content.0.source.data: expected base64 text";
    const json& text = content[1];
    if (text.value("type", "") != "text" || !text.contains("text") || !text["text"].is_string() ||
        text["text"].get<std::string>().empty())
        return "content.1: expected a text block";
    instructions = text["text"].get<std::string>();
    return "";
}

}  // namespace

FakeAnthropic::FakeAnthropic(std::string key, std::string model)
    : key_(std::move(key)), model_(std::move(model)), fields_(default_fields()) {
    server_.Post("/v1/messages", [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the fake Anthropic API could not bind a port");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeAnthropic::~FakeAnthropic() {
    stopping_ = true;
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

std::string FakeAnthropic::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

json FakeAnthropic::default_fields() {
    return {{"vendor", "Officeworks Richmond"},
            {"tax_number", "ABN 36 004 763 526"},
            {"document_date", "2026-08-25"},
            {"reference", "A1 B2C"},
            {"total", 54.99},
            {"tax", 5.0},
            {"is_tax_invoice", true},
            {"currency", "AUD"},
            {"payment_method", "Visa ending 1234"},
            {"summary", "Printer ink cartridges"},
            {"category_hint", "EXP-PRINT"},
            {"confidence", 0.92}};
}

void FakeAnthropic::set_mode(Mode mode, std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    mode_ = mode;
    delay_ = delay;
}

void FakeAnthropic::set_fields(const json& fields) {
    std::lock_guard lock(mutex_);
    fields_ = fields;
}

std::vector<FakeAnthropic::Request> FakeAnthropic::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

size_t FakeAnthropic::request_count() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

void FakeAnthropic::serve(const httplib::Request& req, httplib::Response& res) {
    Request seen;
    seen.api_key = req.get_header_value("x-api-key");
    seen.version = req.get_header_value("anthropic-version");
    seen.content_type = req.get_header_value("content-type");
    seen.body = json::parse(req.body, nullptr, false);
    if (seen.body.is_discarded()) seen.body = nullptr;
    Mode mode;
    std::chrono::milliseconds delay;
    json fields;
    {
        std::lock_guard lock(mutex_);
        mode = mode_;
        delay = delay_;
        fields = fields_;
    }

    if (seen.api_key != key_) {
        seen.problem = "x-api-key";
    } else if (seen.version != "2023-06-01") {
        seen.problem = "anthropic-version";
    } else if (seen.content_type.rfind("application/json", 0) != 0) {
        seen.problem = "content-type";
    } else {
        seen.problem = body_problem(seen.body, model_, seen.media_type, seen.instructions);
    }
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(seen);
    }
    if (seen.problem == "x-api-key") {
        reply_json(res, 401, error_body("authentication_error", "invalid x-api-key"));
        return;
    }
    if (!seen.problem.empty()) {
        reply_json(res, 400, error_body("invalid_request_error", seen.problem));
        return;
    }

    switch (mode) {
        case Mode::Unauthorized:
            reply_json(res, 401, error_body("authentication_error", "invalid x-api-key"));
            return;
        case Mode::RateLimited:
            reply_json(res, 429, error_body("rate_limit_error", "Number of request tokens has exceeded your rate limit."));
            return;
        case Mode::ServerError:
            reply_json(res, 500, error_body("api_error", "Internal server error"));
            return;
        case Mode::Overloaded:
            reply_json(res, 529, error_body("overloaded_error", "Overloaded"));
            return;
        case Mode::Html:
            res.status = 200;
            res.set_content("<!DOCTYPE html><html><body><h1>Service unavailable</h1></body></html>", "text/html");
            return;
        case Mode::Slow:
            for (auto waited = std::chrono::milliseconds(0); waited < delay && !stopping_;
                 waited += std::chrono::milliseconds(20))
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            break;
        default:
            break;
    }

    json content = json::array();
    const std::string text = fields.dump(2);
    if (mode == Mode::Fenced) {
        content.push_back(text_block("Here is the data from the receipt:\n```json\n" + text + "\n```"));
    } else if (mode == Mode::Split) {
        const size_t half = text.size() / 2;
        content.push_back(text_block(text.substr(0, half)));
        content.push_back(text_block(text.substr(half)));
    } else if (mode == Mode::Malformed) {
        content.push_back(text_block("I'm sorry, I cannot make out this document."));
    } else {
        content.push_back(text_block(text));
    }
    reply_json(res, 200,
               {{"id", "msg_fake_" + std::to_string(request_count())},
                {"type", "message"},
                {"role", "assistant"},
                {"model", model_},
                {"content", content},
                {"stop_reason", "end_turn"},
                {"stop_sequence", nullptr},
                {"usage", {{"input_tokens", 1520}, {"output_tokens", 180}}}});
}

}  // namespace fakes
