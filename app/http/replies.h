// Writing replies: JSON bodies, calling a declared route (422 on invalid input, the
// refusal statuses, 503 Busy, and the 500 unhandled-failure reply with its problem-log
// record), httplib's own error statuses, and static files from the web folder.
// Stateless; safe from any thread.
#pragma once
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "http/api.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace http {

void write_json(httplib::Response& res, int status, const json& body);
void call_route(const Route& route, const httplib::Request& req, httplib::Response& res,
                const std::vector<std::pair<std::string, std::string>>& captured);
// The reply for a failure that no handler turned into an HTTP error.
void write_unhandled(const httplib::Request& req, httplib::Response& res, std::exception_ptr failure);
// A JSON body for a status the server set by itself (413, 400, ...).
void write_error_reply(httplib::Response& res);
// Serves `path` (already decoded) from the web folder; refuses anything outside it.
void serve_static(const httplib::Request& req, httplib::Response& res, const std::string& path);

}  // namespace http
