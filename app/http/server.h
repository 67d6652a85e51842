// The HTTP service: the application server (route table, guards, static front end,
// error replies), the start-up sequence it runs before serving, and the functions the
// desktop fronts call (address, ensure_output_streams, make_server, serve).
// An AppServer is run on one thread and may be stopped from any other.
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "http/api.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace http {

inline constexpr size_t MAX_REQUEST_BYTES = 64u * 1024u * 1024u;
inline constexpr size_t WORKER_THREADS = 16;

// The address the person opens: http://host:port/
std::string address();
// Points missing standard streams at the null device (a program started without a console).
void ensure_output_streams();
// Readies the books before the first request: folders, schema, seed data, start time.
void startup();

class AppServer {
public:
    // `extra_routes` may add routes after the program's own (tests use it).
    explicit AppServer(const std::function<void(Api&)>& extra_routes = {});
    ~AppServer();
    AppServer(const AppServer&) = delete;
    AppServer& operator=(const AppServer&) = delete;

    // Runs the start-up sequence, then serves until stop(). A start-up failure is
    // logged and thrown; a port that cannot be bound throws too.
    void run();
    void stop();
    // Blocks until the server listens (true) or the wait runs out (false).
    bool wait_until_ready(std::chrono::milliseconds limit) const;
    int bound_port() const;
    const Api& api() const { return api_; }

private:
    void dispatch(const httplib::Request& request, httplib::Response& response);
    void respond(const httplib::Request& request, httplib::Response& response);
    void bind();
    Api api_;
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::atomic<bool> failed_{false};
};

std::unique_ptr<AppServer> make_server(const std::function<void(Api&)>& extra_routes = {});

// The console way to run: banner, optional browser after 1.5 s, serve until Ctrl+C.
void serve(bool open_browser = true);

}  // namespace http
