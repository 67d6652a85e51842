// Outgoing HTTP(S) through libcurl: one request at a time on the calling thread, TLS
// verification always on, a time-out on every request. Transport failures are thrown as
// NetError with their kind so that callers can choose a sentence for the person; an HTTP
// status is handed back in the Response (expect_success turns a non-2xx into NetError).
// Knows nothing of the books.
#pragma once
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net {

using Pairs = std::vector<std::pair<std::string, std::string>>;

enum class Failure { Timeout, CannotConnect, HttpStatus, Other };

struct NetError : std::runtime_error {
    Failure kind;
    int status = 0;    // the HTTP status, for HttpStatus
    std::string body;  // the reply's body, for HttpStatus
    NetError(Failure k, const std::string& text, int status_code = 0, std::string reply = {})
        : std::runtime_error(text), kind(k), status(status_code), body(std::move(reply)) {}
};

struct Request {
    std::string method = "GET";
    std::string url;  // the whole address, query string included
    Pairs headers;    // name, value
    std::string body;
    long timeout_seconds = 30;
};

struct Response {
    int status = 0;
    std::string body;
    Pairs headers;  // names as the server sent them
    std::string address;  // the address asked, without its query string (safe to show)
    // The first header of that name (any case), or "".
    std::string header(std::string_view name) const;
};

// Sends one request. Throws NetError (Timeout, CannotConnect or Other) when no reply came;
// the error text never holds the address's query string.
Response send(const Request& request);
// Shorthand for a GET with headers.
Response get(const std::string& url, const Pairs& headers = {}, long timeout_seconds = 30);
// Throws NetError(HttpStatus) with the status and body unless the status is 2xx.
void expect_success(const Response& response);

// RFC 3986 percent-encoding (unreserved characters left as they are).
std::string percent_encode(std::string_view text);
// "a=1&b=2" from pairs, each name and value percent-encoded.
std::string query_string(const Pairs& params);
// The text with every web address in it cut at its "?": the query string, up to the next
// blank or quote mark, is removed.
std::string cut_query_strings(std::string_view text);

}  // namespace net
