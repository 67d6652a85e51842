// A stand-in for the Anthropic Messages API on 127.0.0.1 (ephemeral port) for tests. Serves
// POST /v1/messages: checks the x-api-key, anthropic-version and content-type headers, the
// model, max_tokens and the one user message with its two blocks (a base64 image/jpeg or
// application/pdf document first, then the instruction text), and answers as the real
// service does: a message whose text block holds the fields as JSON, with `usage` and
// `model`. A failed check answers 400 with the service's error shape. A mode makes it
// answer in one of the ways a real service can go wrong. Every request is recorded.
// Switches may be changed from the test thread while it runs.
#pragma once
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/json.h"

namespace fakes {

class FakeAnthropic {
public:
    enum class Mode {
        Normal,      // 200 with the fields as plain JSON text
        Fenced,      // 200 with the fields inside a ```json fence and a sentence before it
        Split,       // 200 with the JSON cut across two text blocks
        Malformed,   // 200 with text that holds no JSON object
        Html,        // 200 with an HTML page instead of a message
        Unauthorized,  // 401
        RateLimited,   // 429
        ServerError,   // 500
        Overloaded,    // 529
        Slow,        // waits `delay` before answering normally
    };

    explicit FakeAnthropic(std::string key = "sk-ant-test-7310", std::string model = "claude-sonnet-5");
    ~FakeAnthropic();
    FakeAnthropic(const FakeAnthropic&) = delete;
    FakeAnthropic& operator=(const FakeAnthropic&) = delete;

    std::string url() const;  // http://127.0.0.1:{port}
    const std::string& key() const { return key_; }
    const std::string& model() const { return model_; }

    void set_mode(Mode mode, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    // The field object the model "reads" from every document (replaces the default one).
    void set_fields(const json& fields);
    static json default_fields();

    struct Request {
        std::string api_key;
        std::string version;
        std::string content_type;
        json body;               // null when the body was not JSON
        std::string media_type;  // of the first block's source
        std::string instructions;  // the second block's text
        std::string problem;     // why the request was refused ("" when it was accepted)
    };
    std::vector<Request> requests() const;
    size_t request_count() const;

private:
    void serve(const httplib::Request& req, httplib::Response& res);

    std::string key_, model_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};

    mutable std::mutex mutex_;
    Mode mode_ = Mode::Normal;
    std::chrono::milliseconds delay_{0};
    json fields_;
    std::vector<Request> requests_;
};

}  // namespace fakes
