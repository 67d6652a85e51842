// Foreign-host guard, cross-site write guard, body type and framing, and cache rule.
#include "http/guards.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "config/config.h"
#include "support/text.h"

namespace http {
namespace {

using text::lower;
using text::trim;

// 253 characters is the longest textual DNS name.
constexpr size_t MAX_HOST_NAME = 253;

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool all_digits(std::string_view s) {
    // Empty text is not digits, so an empty port after a colon is refused.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool is_ipv4(const std::string& name) {
    unsigned char buffer[4];
    // inet_pton returns 1 only for a complete address in standard form.
    return inet_pton(AF_INET, name.c_str(), buffer) == 1;
}

bool is_ipv6(const std::string& name) {
    unsigned char buffer[16];
    return inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

// Letters, digits, dots, dashes and underscores: what a host name is made of.
bool is_host_name(std::string_view name) {
    return !name.empty() && name.size() <= MAX_HOST_NAME &&
           std::all_of(name.begin(), name.end(), [](unsigned char c) {
               return std::isalnum(c) || c == '.' || c == '-' || c == '_';
           });
}

// Five digits at most keeps stoi from overflowing. Leading zeros pass ("0080" is 80), while "0"
// and "65536" fail.
bool is_port(std::string_view port) {
    if (!all_digits(port) || port.size() > 5) return false;
    const int value = std::stoi(std::string(port));
    return value >= 1 && value <= 65535;
}

// The name in a trimmed, lower-cased Host header (brackets of an IPv6 literal removed, port
// dropped), or nullopt when the header is anything but a name and an optional port.
std::optional<std::string> host_name(const std::string& host) {
    // host is never empty here, since host_allowed returns before calling. For "[::1]:8080" inside
    // is "::1" and rest is ":8080".
    if (host.front() == '[') {
        const size_t close = host.find(']');
        if (close == std::string::npos) return std::nullopt;
        const std::string inside = host.substr(1, close - 1);
        const std::string_view rest = std::string_view(host).substr(close + 1);
        if (!is_ipv6(inside)) return std::nullopt;
        if (rest.empty() || (rest.front() == ':' && is_port(rest.substr(1)))) return inside;
        return std::nullopt;
    }
    const auto colons = std::count(host.begin(), host.end(), ':');
    // Unbracketed text with two or more colons can only be a bare IPv6 address, which then carries
    // no port: "::1" passes, "a:b:80" fails.
    if (colons > 1) return is_ipv6(host) ? std::optional<std::string>(host) : std::nullopt;
    const size_t colon = host.find(':');
    // With no colon, substr(0, npos) takes the whole text.
    const std::string name = host.substr(0, colon);
    if (!is_host_name(name)) return std::nullopt;
    if (colon != std::string::npos && !is_port(std::string_view(host).substr(colon + 1))) return std::nullopt;
    return name;
}

// name must already be lower case; the first key in map order that matches when lower-cased wins,
// and a missing header gives empty text.
std::string header(const Headers& headers, std::string_view name) {
    for (const auto& [key, value] : headers)
        if (lower(key) == name) return trim(value);
    return "";
}

// The host and port of an absolute URL: what follows the scheme's "//", up to the path,
// query or fragment. Text without "//" is returned whole.
std::string url_authority(const std::string& url) {
    const size_t scheme_end = url.find("//");
    if (scheme_end == std::string::npos) return url;
    const std::string rest = url.substr(scheme_end + 2);
    return rest.substr(0, rest.find_first_of("/?#"));
}

std::string computer_name() {
    char name[256] = {0};
    // Passing one less than the buffer keeps a final zero even if the name is cut short. On
    // failure the empty result means no computer name is matched.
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
    const std::string host = lower(trim(host_header));
    // A request with no Host value at all is accepted.
    if (host.empty()) return true;
    const auto parsed = host_name(host);
    if (!parsed) return false;
    const std::string& name = *parsed;
    for (const char* loopback : LOOPBACK_NAMES)
        if (name == loopback) return true;
    // Any IPv4 or IPv6 literal passes, whatever the configured host.
    if (is_ipv4(name) || is_ipv6(name)) return true;
    const std::string configured = lower(trim(configured_host));
    // When listening on a loopback address, only the loopback names and literals above pass; the
    // computer's name and .local names are refused.
    if (configured == "127.0.0.1" || configured == "localhost" || configured == "::1") return false;
    return (!own_hostname.empty() && name == lower(own_hostname)) || name == configured ||
           ends_with(name, ".local");
}

bool host_allowed(std::string_view host_header) {
    // gethostname is asked again on every call.
    return host_allowed(host_header, config::host(), computer_name());
}

bool is_cross_site_write(std::string_view method, const Headers& headers) {
    const std::string upper = text::upper(method);
    // GET, HEAD and OPTIONS are never refused, whatever their headers.
    for (const char* safe : SAFE_METHODS)
        if (upper == safe) return false;

    const std::string site = lower(header(headers, "sec-fetch-site"));
    // The browser sets Sec-Fetch-Site; "same-site" (another port or subdomain) is refused like
    // "cross-site". Any other value falls through to Origin.
    if (site == "cross-site" || site == "same-site") return true;
    if (site == "same-origin" || site == "none") return false;

    const std::string host = header(headers, "host");
    const std::string origin = header(headers, "origin");
    if (!origin.empty()) {
        // An Origin of "null" is sent by sandboxed or opaque contexts and counts as cross-site.
        if (lower(origin) == "null") return true;
        const size_t scheme_end = origin.find("//");
        return (scheme_end == std::string::npos ? origin : origin.substr(scheme_end + 2)) != host;
    }
    const std::string referer = header(headers, "referer");
    // A write with neither Origin nor Referer is let through.
    return !referer.empty() && url_authority(referer) != host;
}

bool is_json_type(std::string_view content_type) {
    // With no ';', find returns npos and the whole value is taken.
    const std::string_view type = content_type.substr(0, content_type.find(';'));
    return text::iequals(text::trim_view(type), "application/json");
}

Framing body_framing(const std::vector<std::string>& content_lengths,
                     const std::vector<std::string>& transfer_encodings) {
    if (!transfer_encodings.empty()) {
        // "gzip, chunked", two Transfer-Encoding headers, or any Content-Length beside chunked all
        // give Malformed.
        const bool chunked = transfer_encodings.size() == 1 && lower(trim(transfer_encodings[0])) == "chunked";
        return chunked && content_lengths.empty() ? Framing::Present : Framing::Malformed;
    }
    if (content_lengths.empty()) return Framing::None;
    std::string length;
    for (const std::string& raw : content_lengths) {
        const std::string value = trim(raw);
        if (!all_digits(value)) return Framing::Malformed;
        const size_t first = value.find_first_not_of('0');
        // Leading zeros are dropped so "010" and "10" agree, and "000" becomes "0".
        const std::string digits = first == std::string::npos ? "0" : value.substr(first);
        if (!length.empty() && digits != length) return Framing::Malformed;
        length = digits;
    }
    // Lengths are compared as text, so a value too large for any integer type still cannot
    // overflow.
    return length == "0" ? Framing::None : Framing::Present;
}

bool wants_cache_header(std::string_view path) {
    // rfind(prefix, 0) == 0 is a starts-with test.
    return path == "/" || path.rfind("/js/", 0) == 0 || path.rfind("/css/", 0) == 0 ||
           path.rfind("/assets/", 0) == 0;
}

}  // namespace http
