// Small cryptographic helpers over OpenSSL: HMAC-SHA1, SHA-256, Base64 and random nonces.
#pragma once
#include <string>
#include <string_view>

namespace net {

std::string hmac_sha1(std::string_view key, std::string_view data);  // 20 raw bytes
std::string sha256_hex(std::string_view bytes);  // 64 lower-case hex digits
std::string base64(std::string_view bytes);
std::string random_hex(int bytes);  // 2 × bytes lower-case hex digits from a secure source

}  // namespace net
