// Replies for routes, failures and the server's own error statuses.
#include "http/replies.h"

#include <httplib.h>

#include "db/db.h"
#include "http/guards.h"
#include "http/server.h"
#include "support/errors.h"
#include "support/log.h"
#include "support/problems.h"

namespace http {
namespace {

// Headers are set first. A reply with a content type sends its raw content with that type;
// otherwise its JSON body is sent.
void write_reply(httplib::Response& res, const Reply& reply) {
    for (const auto& [name, value] : reply.headers) res.set_header(name.c_str(), value);
    if (!reply.content_type.empty()) {
        res.status = reply.status;
        res.set_content(reply.content, reply.content_type.c_str());
    } else {
        write_json(res, reply.status, reply.body);
    }
}

// Logs the trace and records the failure under the request's method and path, then replies. A
// database lock error becomes 503 Busy; anything else becomes 500, which names only the
// exception's type.
void unhandled(const httplib::Request& req, httplib::Response& res, const std::exception& e) {
    const std::string trace = support::describe_failure(e);
    support::log().error("Unhandled error on {}\n{}", req.path, trace);
    support::record(e, req.method + " " + req.path);
    const auto* failure = dynamic_cast<const db::Error*>(&e);
    if (failure && failure->locked()) {
        write_json(res, 503, {{"error", "Busy"}, {"detail", BUSY}});
        return;
    }
    write_json(res, 500, {{"error", support::type_name(e)}, {"detail", INTERNAL_DETAIL}});
}

// A body sent to a route that reads JSON must be JSON: the other types (plain text, forms)
// are ones a browser sends from any website without asking first.
bool refuses_body_type(const Route& route, const httplib::Request& req) {
    // Multipart routes and requests with no body or files are never refused. Otherwise exactly one
    // Content-Type header naming JSON is required, so a missing or repeated header is refused.
    if (route.is_multipart || (req.body.empty() && req.files.empty())) return false;
    return req.get_header_value_count("Content-Type") != 1 || !is_json_type(req.get_header_value("Content-Type"));
}

}  // namespace

void write_json(httplib::Response& res, int status, const json& body) {
    res.status = status;
    // Compact output with non-ASCII kept as is. Invalid UTF-8 is replaced with U+FFFD rather than
    // throwing mid-reply.
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void call_route(const Route& route, const httplib::Request& req, httplib::Response& res,
                const std::vector<std::pair<std::string, std::string>>& captured) {
    // The type check runs before validation, so a non-JSON body never reaches prepare_call.
    if (refuses_body_type(route, req)) {
        support::log().warn("Refused a {} body on {} {}", req.get_header_value("Content-Type"), req.method, req.path);
        write_json(res, 415, {{"error", "UnexpectedContentType"}, {"detail", NOT_JSON_DETAIL}});
        return;
    }
    json params, body;
    // prepare_call fills params and body; any problem stops the call before the handler runs.
    const auto problems = prepare_call(route, req, captured, params, body);
    if (!problems.empty()) {
        write_json(res, 422, {{"detail", problems_json(problems)}});
        return;
    }
    try {
        const Call call{req, std::move(params), std::move(body)};
        write_reply(res, route.handler(call));
    } catch (const Refusal& refusal) {
        // A Refusal carries its own status, and its message is sent as the detail.
        write_json(res, refusal.status, {{"detail", refusal.what()}});
    } catch (...) {
        write_unhandled(req, res, std::current_exception());
    }
}

// A null pointer becomes a runtime_error, so unhandled always receives a std::exception; a throw
// of any other kind gets a generic one.
void write_unhandled(const httplib::Request& req, httplib::Response& res, std::exception_ptr failure) {
    try {
        if (failure) std::rethrow_exception(failure);
        throw std::runtime_error("unknown failure");
    } catch (const std::exception& e) {
        unhandled(req, res, e);
    } catch (...) {
        unhandled(req, res, std::runtime_error("a failure of an unknown kind"));
    }
}

void write_error_reply(httplib::Response& res) {
    if (res.status == 413) {
        write_json(res, 413,
                   {{"detail", "That file is too large for Ledgerwick to take in one go (the limit is " +
                                   std::to_string(MAX_REQUEST_BYTES / (1024 * 1024)) +
                                   " MB). Nothing has been changed."}});
        return;
    }
    // Any other status keeps its code and gets a generic sentence.
    const char* text = res.status == 400   ? "Bad Request"
                       : res.status == 404 ? "Not Found"
                       : res.status == 405 ? "Method Not Allowed"
                       : res.status == 414 ? "URI Too Long"
                                           : "The request could not be handled.";
    write_json(res, res.status, {{"detail", text}});
}

}  // namespace http
