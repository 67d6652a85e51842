// The application server: every request passes the cache rule, the cross-site write
// guard and the foreign-host guard, then reaches a declared route, the API description,
// the front end's index, the catch-all for unknown /api paths, or a static file.
#include "http/server.h"

#include <httplib.h>

#include <optional>
#include <thread>

#include "config/config.h"
#include "db/db.h"
#include "db/gate.h"
#include "http/guards.h"
#include "http/replies.h"
#include "routers/mount.h"
#include "support/log.h"
#include "support/version.h"

namespace http {
namespace {

Headers request_headers(const httplib::Request& req) {
    Headers out;
    for (const auto& [name, value] : req.headers) out.emplace(name, value);
    return out;
}

bool is_api_path(const std::string& path) { return path == "/api" || path.rfind("/api/", 0) == 0; }

bool takes_catch_all(const std::string& method) {
    return method == "GET" || method == "HEAD" || method == "POST" || method == "PUT" ||
           method == "PATCH" || method == "DELETE";
}

// A multipart form with more parts than this is not one the program's own pages send.
constexpr size_t MAX_FORM_PARTS = 256;

std::vector<std::string> header_values(const httplib::Request& req, const char* name) {
    std::vector<std::string> values;
    for (size_t i = 0, n = req.get_header_value_count(name); i < n; ++i)
        values.push_back(req.get_header_value(name, i));
    return values;
}

// How the request's body is framed; two Host headers make it as unreadable as two lengths.
Framing framing_of(const httplib::Request& req) {
    if (req.get_header_value_count("Host") > 1) return Framing::Malformed;
    return body_framing(header_values(req, "Content-Length"), header_values(req, "Transfer-Encoding"));
}

// Refuses a request whose body cannot be read, and closes the connection: what follows on it
// cannot be told apart from the body.
void refuse_unreadable(httplib::Response& res, int status) {
    if (status == 413) {
        res.status = 413;
        write_error_reply(res);
    } else {
        write_json(res, 400, {{"error", "MalformedRequest"}, {"detail", BAD_FRAMING_DETAIL}});
    }
    res.set_header("Connection", "close");
}

// Reads the body into `into`: a multipart form into its files, anything else as text. The
// server's payload limit caps a body with a length; the same limit is counted here for a
// chunked one. False when it cannot be read, with `res.status` saying why.
bool read_body(const httplib::ContentReader& reader, httplib::Request& into, httplib::Response& res) {
    size_t taken = 0;
    bool too_large = false, too_many_parts = false;
    const auto take = [&](size_t n) {
        taken += n;
        too_large = taken > MAX_REQUEST_BYTES;
        return !too_large;
    };
    bool read = false;
    if (into.is_multipart_form_data()) {
        httplib::MultipartFormDataMap::iterator part = into.files.end();
        read = reader(
            [&](const httplib::MultipartFormData& header) {
                too_many_parts = into.files.size() >= MAX_FORM_PARTS;
                if (!too_many_parts) part = into.files.emplace(header.name, header);
                return !too_many_parts;
            },
            [&](const char* data, size_t n) {
                if (!take(n) || part == into.files.end()) return false;
                part->second.content.append(data, n);
                return true;
            });
    } else {
        read = reader([&](const char* data, size_t n) {
            if (!take(n)) return false;
            into.body.append(data, n);
            return true;
        });
    }
    if (too_large) res.status = 413;
    else if (too_many_parts || (!read && res.status != 413)) res.status = 400;
    return read;
}

}  // namespace

AppServer::AppServer(const std::function<void(Api&)>& extra_routes)
    : server_(std::make_unique<httplib::Server>()) {
    routers::mount_all(api_);
    if (extra_routes) extra_routes(api_);
    if (!std::filesystem::is_directory(config::web_dir()))
        throw std::runtime_error("The front end's folder is missing: " + config::web_dir().string());

    // Methods without a body: one that arrives with a body anyway is refused, since the bytes
    // after it would be taken for the next request.
    const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        if (framing_of(req) != Framing::None) return refuse_unreadable(res, 400);
        dispatch(req, res);
    };
    // Methods with a body are handed over before the server reads anything, so that the
    // framing is checked first and a request with neither a length nor chunked encoding is
    // answered at once as having no body, instead of waiting for the client to close.
    const auto reading_handler = [this](const httplib::Request& req, httplib::Response& res,
                                        const httplib::ContentReader& reader) {
        const Framing framing = framing_of(req);
        if (framing == Framing::Malformed) return refuse_unreadable(res, 400);
        if (framing == Framing::None) return dispatch(req, res);
        httplib::Request whole = req;
        if (!read_body(reader, whole, res)) return refuse_unreadable(res, res.status);
        dispatch(whole, res);
    };
    const std::string every = "(.*)";
    server_->Get(every, handler);
    server_->Post(every, reading_handler);
    server_->Put(every, reading_handler);
    server_->Patch(every, reading_handler);
    server_->Delete(every, reading_handler);
    server_->Options(every, handler);
    server_->set_payload_max_length(MAX_REQUEST_BYTES);
    // A browser keeps several connections open per tab, and each open connection holds a
    // worker while it idles; enough workers and a short keep-alive keep a second tab from
    // waiting on the first.
    server_->new_task_queue = [] { return new httplib::ThreadPool(WORKER_THREADS); };
    server_->set_keep_alive_timeout(2);
    // A small reply is written as headers then body; without this the body waits for the
    // client's delayed acknowledgement of the headers, 40 ms on every small reply.
    server_->set_tcp_nodelay(true);
#ifndef _WIN32
    // The library's default lets a second copy listen on the same port too (SO_REUSEPORT),
    // and the system would then share the person's requests between two programs on one
    // set of books. Reusing the address is enough for a quick restart.
    server_->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<void*>(&yes), sizeof(yes));
    });
#endif
    server_->set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty()) write_error_reply(res);
    });
    server_->set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        write_unhandled(req, res, ep);
    });
}

AppServer::~AppServer() = default;

void AppServer::dispatch(const httplib::Request& req, httplib::Response& res) {
    // Every request passes the books gate, so that a restore never swaps the file under it.
    std::optional<db::SharedPass> pass;
    try {
        pass.emplace();
    } catch (const db::Error&) {
        support::log().warn("{} {} waited too long while the books were being replaced", req.method, req.path);
        write_json(res, 503, {{"error", "Busy"}, {"detail", BUSY}});
    }
    if (pass) respond(req, res);
    if (wants_cache_header(req.path)) res.set_header("Cache-Control", CACHE_CONTROL);
}

void AppServer::respond(const httplib::Request& req, httplib::Response& res) {
    if (is_cross_site_write(req.method, request_headers(req))) {
        support::log().warn("Refused a cross-site {} to {}", req.method, req.path);
        write_json(res, 403, {{"error", "CrossSiteRequest"}, {"detail", CROSS_SITE_DETAIL}});
        return;
    }
    const std::string host = req.get_header_value("Host");
    if (!host_allowed(host)) {
        support::log().warn("Refused a request addressed to \"{}\"", host);
        write_json(res, 403, {{"error", "UnexpectedAddress"}, {"detail", UNEXPECTED_ADDRESS_DETAIL}});
        return;
    }
    const bool reading = req.method == "GET" || req.method == "HEAD";
    if (reading && req.path == "/api/openapi.json") {
        write_json(res, 200, api_.openapi(support::APP_NAME, support::VERSION));
        return;
    }
    if (reading && req.path == "/api/docs") {
        serve_static(req, res, "/docs.html");
        return;
    }
    std::vector<std::pair<std::string, std::string>> captured;
    if (const Route* route = api_.match(req.method, req.path, captured)) {
        call_route(*route, req, res, captured);
        return;
    }
    if (is_api_path(req.path)) {
        if (takes_catch_all(req.method)) {
            const std::string rest = req.path.size() > 5 ? req.path.substr(5) : "";
            write_json(res, 404, {{"detail", unknown_api_path_detail(rest)}});
        } else {
            write_json(res, 405, {{"detail", "Method Not Allowed"}});
        }
        return;
    }
    if (!reading) {
        write_json(res, 405, {{"detail", "Method Not Allowed"}});
        return;
    }
    serve_static(req, res, req.path == "/" ? "/index.html" : req.path);
}

void AppServer::run() {
    // The port first: a second copy started by mistake stops here, before its start-up could
    // clear away the running copy's unfinished files. Connections that arrive meanwhile wait
    // in the listening queue until the start-up is done.
    try {
        bind();
        startup();
    } catch (...) {
        failed_ = true;
        throw;
    }
    server_->listen_after_bind();
}

void AppServer::bind() {
    const std::string host = config::host();
    const int wanted = config::port();
    if (wanted == 0) {
        port_ = server_->bind_to_any_port(host);
        if (port_ < 0) throw std::runtime_error("Could not listen on " + host + ".");
        return;
    }
    if (!server_->bind_to_port(host, wanted))
        throw std::runtime_error("Could not listen on " + host + " port " + std::to_string(wanted) +
                                 ". Is Ledgerwick already running?");
    port_ = wanted;
}

void AppServer::stop() { server_->stop(); }

bool AppServer::wait_until_ready(std::chrono::milliseconds limit) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until && !failed_) {
        if (server_->is_running()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return server_->is_running();
}

int AppServer::bound_port() const { return port_; }

std::unique_ptr<AppServer> make_server(const std::function<void(Api&)>& extra_routes) {
    ensure_output_streams();
    return std::make_unique<AppServer>(extra_routes);
}

std::string address() {
    std::string host = config::host();
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    return "http://" + host + ":" + std::to_string(config::port()) + "/";
}

}  // namespace http
