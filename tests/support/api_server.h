// Test fixture for API tests: fresh temporary books and the real server started
// in-process on an ephemeral loopback port, spoken to over HTTP. Each request helper
// returns the status, the parsed JSON body (null when not JSON) and the headers.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "http/server.h"
#include "support/json.h"
#include "support/temp_books.h"

namespace testing_support {

struct Response {
    int status = 0;
    json body;
    std::string text;
    std::multimap<std::string, std::string> headers;
    std::string header(const std::string& name) const;
};

using RequestHeaders = std::multimap<std::string, std::string>;

class ApiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Called before the server starts: set environment variables for the run here.
    virtual void before_start() {}
    // Routes a test adds after the program's own (for failure paths).
    virtual void extra_routes(http::Api&) {}

    Response get(const std::string& path, const RequestHeaders& headers = {});
    Response del(const std::string& path, const RequestHeaders& headers = {});
    Response post(const std::string& path, const json& body = json::object(), const RequestHeaders& headers = {});
    Response put(const std::string& path, const json& body, const RequestHeaders& headers = {});
    Response patch(const std::string& path, const json& body, const RequestHeaders& headers = {});
    // A request with any method and a raw body.
    Response send(const std::string& method, const std::string& path, const std::string& body,
                  const std::string& content_type, const RequestHeaders& headers = {});

    int port() const { return port_; }

    std::unique_ptr<TempBooks> books;
    std::unique_ptr<http::AppServer> server;

private:
    std::thread thread_;
    std::exception_ptr failure_;
    int port_ = 0;
};

}  // namespace testing_support
