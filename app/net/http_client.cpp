// Outgoing HTTP(S) through a libcurl easy handle per request.
#include "net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

namespace net {
namespace {

// The default applies when a request's timeout_seconds is zero or negative. The connect limit caps
// only the connection phase and is never allowed above the whole timeout (see the min in send).
constexpr long kDefaultTimeoutSeconds = 30;
constexpr long kConnectTimeoutSeconds = 10;

// send calls this first. A failed start is stored in the static, so every later call throws again
// without retrying curl_global_init.
void init_curl_once() {
    // A function-local static is initialised exactly once, even with several threads racing.
    static const CURLcode ready = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (ready != CURLE_OK) throw NetError(Failure::Other, "the HTTP library could not start");
}

// These deleters let unique_ptr free the easy handle and the header list on every path out of
// send, including when it throws.
struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// Sizes are compared first so std::equal never reads past the end of b. Each byte goes through
// unsigned char before tolower, which keeps bytes above 127 valid arguments.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equal_ignoring_case(text.substr(0, prefix.size()), prefix);
}

// These are the characters at which cut_query_strings stops reading an address: whitespace and
// either quote mark.
bool ends_an_address(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '"' ||
           c == '\'';
}

// The result is everything before the first '?'; an address without one comes back whole.
std::string without_query(std::string_view url) { return std::string(url.substr(0, url.find('?'))); }

std::string_view trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// This is libcurl's write callback. Returning size*count tells curl that every byte was taken; any
// other count would make curl abort the transfer with an error.
size_t collect_body(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// Called once per header line. A status line starts a new reply (after a "100 Continue" or
// a proxy's CONNECT answer), so only the last reply's headers are kept.
size_t collect_header(char* data, size_t size, size_t count, void* target) {
    auto* headers = static_cast<Pairs*>(target);
    const std::string_view line(data, size * count);
    // The line still ends in CR LF, which trim removes from names and values. The blank line that
    // ends the headers has no colon and is skipped.
    if (starts_with_ignoring_case(line, "HTTP/")) {
        headers->clear();
    } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
        headers->emplace_back(std::string(trim(line.substr(0, colon))),
                              std::string(trim(line.substr(colon + 1))));
    }
    return size * count;
}

Failure classify(CURLcode code) {
    // Only these codes get a specific kind; every other code, certificate failures included,
    // becomes Other.
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return Failure::Timeout;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return Failure::CannotConnect;
        default:
            return Failure::Other;
    }
}

// curl's own words, then what was asked. The address loses its query string (keys travel
// there), and in case curl quoted it somewhere, the query is scrubbed from the whole text.
std::string failure_text(CURLcode code, const char* detail, const Request& request) {
    // detail is curl's error buffer, zero-filled in send. It stays empty when curl wrote nothing,
    // and then the generic text for the code is used.
    std::string text = detail[0] != '\0' ? detail : curl_easy_strerror(code);
    text += " (" + request.method + " " + without_query(request.url) + ")";
    // cut_query_strings strips the query of any address written with a scheme. The loop below also
    // erases this request's exact query wherever else it appears, repeating until no copy remains.
    // The empty check keeps an empty query from matching forever.
    text = cut_query_strings(text);
    if (const size_t mark = request.url.find('?'); mark != std::string::npos) {
        const std::string query = request.url.substr(mark + 1);
        for (size_t at; !query.empty() && (at = text.find(query)) != std::string::npos;)
            text.erase(at, query.size());
    }
    return text;
}

// Whatever proxy the environment names, this computer's own addresses are reached directly
// (a proxy could not reach them). The environment's own exceptions are kept.
std::string no_proxy_list() {
    std::string list = "127.0.0.1,localhost,::1";
    // Only the first of the two variables that is set and non-empty is used, the lower-case name
    // before the upper-case one. The local addresses are always appended after it.
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        if (const char* value = std::getenv(name); value != nullptr && value[0] != '\0') {
            list = std::string(value) + "," + list;
            break;
        }
    }
    return list;
}

HeaderList header_list(const Pairs& headers) {
    curl_slist* list = nullptr;
    bool has_expect = false;
    for (const auto& [name, value] : headers) {
        // The caller's own Expect header is detected in any case, so the blank "Expect:" below is
        // added only when the caller sent none. A header with an empty value, such as {"Accept",
        // ""}, becomes "Accept;".
        if (equal_ignoring_case(name, "Expect")) has_expect = true;
        // "Name;" is curl's way of sending a header with an empty value.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        list = curl_slist_append(list, line.c_str());
    }
    // No "Expect: 100-continue" round trip before larger bodies: not every server answers it.
    if (!has_expect) list = curl_slist_append(list, "Expect:");
    // The list passes into HeaderList, which frees it. send keeps it alive through
    // curl_easy_perform because curl uses the list as given.
    return HeaderList(list);
}

void set_method_and_body(CURL* handle, const Request& request) {
    const std::string& method = request.method;
    // HEAD asks for headers only; any body in the request is ignored.
    if (method == "HEAD") {
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
        return;
    }
    // A body is sent when it is non-empty, and also for POST, PUT or PATCH with an empty body, as
    // zero bytes. CURLOPT_POSTFIELDS points at request.body without copying it, so the request
    // must outlive the perform call in send.
    const bool sends_body = !request.body.empty() || method == "POST" || method == "PUT" ||
                            method == "PATCH";
    if (sends_body) {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.c_str());
        // Methods other than POST keep their own name through CURLOPT_CUSTOMREQUEST while still
        // sending the body.
        if (method != "POST") curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else {
        // With no body, a method such as DELETE is first set up as a GET and then renamed by
        // CURLOPT_CUSTOMREQUEST.
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
        if (method != "GET") curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
}

}  // namespace

// This is a linear scan in arrival order. A missing header and a header present with an empty
// value both give "".
std::string Response::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (equal_ignoring_case(key, name)) return value;
    return "";
}

Response send(const Request& request) {
    init_curl_once();
    // Each call gets a fresh handle that is cleaned up on return, so no handle state carries over
    // between requests.
    Easy easy(curl_easy_init());
    if (!easy) throw NetError(Failure::Other, "could not start an HTTP request");
    CURL* handle = easy.get();

    Response response;
    response.address = without_query(request.url);
    char detail[CURL_ERROR_SIZE] = {0};
    const HeaderList headers = header_list(request.headers);
    const std::string no_proxy = no_proxy_list();
    const long timeout = request.timeout_seconds > 0 ? request.timeout_seconds : kDefaultTimeoutSeconds;

    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    // Only the http and https schemes are allowed; an address with any other scheme fails at
    // curl_easy_perform and throws.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_NOPROXY, no_proxy.c_str());
    // NOSIGNAL keeps libcurl from using signals for its timeouts, which libcurl requires when it
    // runs on several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, timeout);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, std::min(timeout, kConnectTimeoutSeconds));
    // Both the peer's certificate chain and its host name are checked.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // Redirects are not followed. The services spoken to answer their API addresses directly;
    // following a 3xx could carry a key header to another host or turn a POST into a GET.
    // A 3xx is handed back as a status like any other.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");  // every encoding curl can undo
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "Ledgerwick/" LWK_VERSION);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, collect_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &response.headers);
    set_method_and_body(handle, request);

    // Only transport failures throw here. Any HTTP status, 4xx and 5xx included, is returned for
    // the caller or expect_success to judge.
    const CURLcode code = curl_easy_perform(handle);
    if (code != CURLE_OK) throw NetError(classify(code), failure_text(code, detail, request));
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    return response;
}

Response get(const std::string& url, const Pairs& headers, long timeout_seconds) {
    // The method stays GET and the body stays empty, so set_method_and_body selects a plain GET.
    Request request;
    request.url = url;
    request.headers = headers;
    request.timeout_seconds = timeout_seconds;
    return send(request);
}

void expect_success(const Response& response) {
    // Any status from 200 to 299 passes. without_query is applied again so that an address filled
    // in with a query still loses it in the error text.
    if (response.status >= 200 && response.status < 300) return;
    std::string text = "HTTP " + std::to_string(response.status);
    if (!response.address.empty()) text += " from " + without_query(response.address);
    throw NetError(Failure::HttpStatus, text, response.status, response.body);
}

// Every byte outside A–Z, a–z, 0–9 and - . _ ~ becomes %XX with upper-case hex. A blank gives
// "%20", not "+", and each byte of a multi-byte character is encoded on its own: "é" in UTF-8
// gives "%C3%A9". The OAuth signing code relies on this exact form.
std::string percent_encode(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += ch;
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0x0F];
        }
    }
    return out;
}

// Pairs are joined in the order given, with no sorting and no leading "?". An empty list gives "".
std::string query_string(const Pairs& params) {
    std::string out;
    for (const auto& [name, value] : params) {
        if (!out.empty()) out += '&';
        out += percent_encode(name) + "=" + percent_encode(value);
    }
    return out;
}

std::string cut_query_strings(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const std::string_view rest = text.substr(i);
        if (!starts_with_ignoring_case(rest, "http://") && !starts_with_ignoring_case(rest, "https://")) {
            out += text[i++];
            continue;
        }
        size_t end = 0;
        while (end < rest.size() && !ends_an_address(rest[end])) ++end;
        const std::string_view address = rest.substr(0, end);
        out += address.substr(0, address.find('?'));
        i += end;
    }
    return out;
}

}  // namespace net
