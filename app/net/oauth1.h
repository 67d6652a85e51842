// OAuth 1.0a request signing (RFC 5849) with HMAC-SHA1, parameters sent in the
// Authorization header.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "net/http_client.h"

namespace net::oauth1 {

struct Keys {
    std::string consumer_key, consumer_secret, token, token_secret;
};

// The signature base string: METHOD&enc(base URI)&enc(sorted, encoded parameters), where
// the parameters are the address's query parameters and the oauth_* ones.
std::string base_string(std::string_view method, std::string_view url, const Pairs& oauth_params);
// The middle of it before its final encoding: "n=v" pairs, encoded, sorted, joined by "&".
std::string normalized_parameters(std::string_view url, const Pairs& oauth_params);
// Base64 of HMAC-SHA1(enc(consumer secret)&enc(token secret), base string).
std::string signature(std::string_view base, std::string_view consumer_secret,
                      std::string_view token_secret);
// The whole header value: OAuth realm-less, oauth_* parameters percent-encoded and quoted.
std::string authorization_header(const Keys& keys, std::string_view method, std::string_view url,
                                 std::string_view nonce, int64_t timestamp);
// The same with a fresh nonce and the current time.
std::string authorization_header(const Keys& keys, std::string_view method, std::string_view url);

}  // namespace net::oauth1
