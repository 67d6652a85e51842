// OAuth 1.0a HMAC-SHA1 signing (RFC 5849, sections 3.4 and 3.5.1).
#include "net/oauth1.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

#include "net/crypto.h"

namespace net::oauth1 {
namespace {

// Each byte is mapped on its own. The scheme, host and method are changed this way; paths and
// parameters are not.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// -1 marks a character that is not a hex digit, which form_decode checks before decoding.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Form decoding: "+" is a blank, "%XX" a byte; a "%" not followed by two hex digits stays.
std::string form_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 &&
                   hex_value(s[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

struct Address {
    std::string base_uri;  // scheme://host[:port]/path
    std::string query;     // without the "?"
};

// Splits the address into the base URI of section 3.4.1.2 and its query.
Address split(std::string_view url) {
    // The fragment is dropped first so that a '?' inside it is not taken as the start of the
    // query.
    url = url.substr(0, url.find('#'));
    Address out;
    if (const size_t mark = url.find('?'); mark != std::string_view::npos) {
        out.query = std::string(url.substr(mark + 1));
        url = url.substr(0, mark);
    }
    const size_t separator = url.find("://");
    // The exception passes out of base_string and authorization_header, so nothing is signed for
    // such an address.
    if (separator == std::string_view::npos)
        throw std::invalid_argument("cannot sign an address without a scheme");
    const std::string scheme = lower(url.substr(0, separator));
    std::string_view rest = url.substr(separator + 3);
    const size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    const std::string_view path = slash == std::string_view::npos ? "/" : rest.substr(slash);
    // Anything up to the last '@' is user information and is left out of the base URI.
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);

    std::string_view host = authority, port;
    const size_t colon = authority.rfind(':');
    const size_t bracket = authority.rfind(']');  // an IPv6 literal holds colons of its own
    // With "[::1]:8080", the last colon comes after the bracket, giving host "[::1]" and port
    // "8080". With "[::1]" alone, the last colon is inside the brackets, so there is no port.
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    const bool default_port = (scheme == "http" && port == "80") || (scheme == "https" && port == "443");
    out.base_uri = scheme + "://" + lower(host);
    if (!port.empty() && !default_port) out.base_uri += ":" + std::string(port);
    out.base_uri += path;
    return out;
}

Pairs query_pairs(std::string_view query) {
    Pairs out;
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        // Empty items such as those from "&&" are skipped, and an item without '=' gets an empty
        // value.
        if (!item.empty()) {
            const size_t eq = item.find('=');
            out.emplace_back(form_decode(item.substr(0, eq)),
                             eq == std::string_view::npos ? "" : form_decode(item.substr(eq + 1)));
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return out;
}

std::string parameters_of(const Address& address, const Pairs& oauth_params) {
    Pairs encoded;
    // Query parameters are decoded and then re-encoded with percent_encode, so "+", "%20" and
    // "%2f" in the address become "%20", "%20" and "%2F" in the signed text.
    for (const auto& [name, value] : query_pairs(address.query))
        encoded.emplace_back(percent_encode(name), percent_encode(value));
    for (const auto& [name, value] : oauth_params) {
        // Never part of what is signed (section 3.4.1.3.1).
        if (name == "oauth_signature" || name == "realm") continue;
        encoded.emplace_back(percent_encode(name), percent_encode(value));
    }
    // Sorting happens after encoding, as the standard requires. Comparing pairs orders by name,
    // then by value for repeated names.
    std::sort(encoded.begin(), encoded.end());  // by name, then by value, byte order
    std::string out;
    for (const auto& [name, value] : encoded) {
        if (!out.empty()) out += '&';
        out += name + "=" + value;
    }
    return out;
}

}  // namespace

std::string normalized_parameters(std::string_view url, const Pairs& oauth_params) {
    return parameters_of(split(url), oauth_params);
}

std::string base_string(std::string_view method, std::string_view url, const Pairs& oauth_params) {
    const Address address = split(url);
    // The method, the base URI and the parameter string are each percent-encoded once more, so any
    // '&' or '=' inside them becomes %26 or %3D. Only the two joining '&' stay bare.
    return percent_encode(upper(method)) + "&" + percent_encode(address.base_uri) + "&" +
           percent_encode(parameters_of(address, oauth_params));
}

std::string signature(std::string_view base, std::string_view consumer_secret,
                      std::string_view token_secret) {
    // The '&' is always there, even when token_secret is empty, as in a request made without a
    // token.
    const std::string key = percent_encode(consumer_secret) + "&" + percent_encode(token_secret);
    return base64(hmac_sha1(key, base));
}

std::string authorization_header(const Keys& keys, std::string_view method, std::string_view url,
                                 std::string_view nonce, int64_t timestamp) {
    Pairs params{{"oauth_consumer_key", keys.consumer_key}};
    // A request made for no particular user carries no token (section 3.1).
    if (!keys.token.empty()) params.emplace_back("oauth_token", keys.token);
    params.emplace_back("oauth_signature_method", "HMAC-SHA1");
    params.emplace_back("oauth_timestamp", std::to_string(timestamp));
    params.emplace_back("oauth_nonce", std::string(nonce));
    params.emplace_back("oauth_version", "1.0");
    // base_string receives the parameters before oauth_signature is appended; parameters_of would
    // skip it anyway. The header then lists every parameter in insertion order, with names bare
    // and values percent-encoded.
    params.emplace_back("oauth_signature", signature(base_string(method, url, params),
                                                     keys.consumer_secret, keys.token_secret));
    std::string header = "OAuth ";
    for (size_t i = 0; i < params.size(); ++i) {
        if (i > 0) header += ", ";
        header += params[i].first + "=\"" + percent_encode(params[i].second) + "\"";
    }
    return header;
}

std::string authorization_header(const Keys& keys, std::string_view method, std::string_view url) {
    // The timestamp is whole seconds since the Unix epoch. The nonce is 32 hex digits from 16
    // random bytes, so each call signs with new values.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    return authorization_header(keys, method, url, random_hex(16), static_cast<int64_t>(now));
}

}  // namespace net::oauth1
