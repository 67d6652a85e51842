// Foreign-host guard, cross-site write guard and cache rule.
#include "http/guards.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "config/config.h"
#include "support/text.h"

namespace http {
namespace {

using text::lower;
using text::trim;

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The name part of a Host header: brackets of an IPv6 literal removed, port dropped.
std::string host_name(std::string_view header) {
    std::string host = lower(trim(header));
    if (!host.empty() && host.front() == '[') {
        const size_t close = host.find(']');
        return close == std::string::npos ? host.substr(1) : host.substr(1, close - 1);
    }
    if (std::count(host.begin(), host.end(), ':') == 1) host = host.substr(0, host.find(':'));
    return host;
}

bool is_ip_literal(const std::string& name) {
    unsigned char buffer[16];
    return inet_pton(AF_INET, name.c_str(), buffer) == 1 || inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

std::string header(const Headers& headers, std::string_view name) {
    for (const auto& [key, value] : headers)
        if (lower(key) == name) return trim(value);
    return "";
}

std::string computer_name() {
    char name[256] = {0};
    if (gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

}  // namespace

std::string unknown_api_path_detail(std::string_view rest) {
    return "This copy of the program does not have '/api/" + std::string(rest) +
           "'. If you have just updated it, close the Ledgerwick window and start it again - the "
           "running copy is still the old one.";
}

bool host_allowed(std::string_view host_header, std::string_view configured_host,
                  std::string_view own_hostname) {
    const std::string name = host_name(host_header);
    if (name.empty()) return true;
    for (const char* loopback : LOOPBACK_NAMES)
        if (name == loopback) return true;
    if (is_ip_literal(name)) return true;
    const std::string configured = lower(trim(configured_host));
    if (configured == "127.0.0.1" || configured == "localhost" || configured == "::1") return false;
    return (!own_hostname.empty() && name == lower(own_hostname)) || name == configured ||
           ends_with(name, ".local");
}

bool host_allowed(std::string_view host_header) {
    return host_allowed(host_header, config::host(), computer_name());
}

bool is_cross_site_write(std::string_view method, const Headers& headers) {
    std::string upper(method);
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const char* safe : SAFE_METHODS)
        if (upper == safe) return false;

    const std::string site = lower(header(headers, "sec-fetch-site"));
    if (site == "cross-site" || site == "same-site") return true;
    if (site == "same-origin" || site == "none") return false;

    const std::string origin = header(headers, "origin");
    if (origin.empty()) return false;
    if (lower(origin) == "null") return true;
    const size_t scheme_end = origin.find("//");
    const std::string origin_host = scheme_end == std::string::npos ? origin : origin.substr(scheme_end + 2);
    return origin_host != header(headers, "host");
}

bool wants_cache_header(std::string_view path) {
    return path == "/" || path.rfind("/js/", 0) == 0 || path.rfind("/css/", 0) == 0 ||
           path.rfind("/assets/", 0) == 0;
}

}  // namespace http
