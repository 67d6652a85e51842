// HMAC-SHA1, Base64 and random hex over OpenSSL.
#include "net/crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace net {

// The result is the raw digest bytes, not text, and HMAC sets length to the digest size. A null
// return from HMAC is turned into runtime_error instead of returning an empty string.
std::string hmac_sha1(std::string_view key, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const auto* result = HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
                              reinterpret_cast<const unsigned char*>(data.data()), data.size(), out,
                              &length);
    if (result == nullptr) throw std::runtime_error("HMAC-SHA1 failed");
    return std::string(reinterpret_cast<const char*>(out), length);
}

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    // Each digest byte becomes two lower-case hex digits, high nibble first, so 0x3f gives "3f".
    for (unsigned i = 0; i < length; ++i) {
        out += digits[digest[i] >> 4];
        out += digits[digest[i] & 0xF];
    }
    return out;
}

// Empty input returns an empty string before any buffer is sized or OpenSSL is called.
std::string base64(std::string_view bytes) {
    if (bytes.empty()) return {};
    // EVP_EncodeBlock writes 4 characters per 3 bytes, padded, plus a NUL, and no line breaks.
    std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
    const int length = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    // The length EVP_EncodeBlock returns leaves out its trailing NUL, so the string holds only the
    // encoded characters; for example, 5 bytes size the buffer at 4*((5+2)/3)+1 = 9, and 8
    // characters come back.
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(length));
}

std::string random_hex(int bytes) {
    // A zero or negative count gives an empty string without touching the random source.
    if (bytes <= 0) return {};
    std::vector<unsigned char> raw(static_cast<size_t>(bytes));
    // If RAND_bytes reports failure, this throws instead of returning hex built from bytes that
    // were never filled.
    if (RAND_bytes(raw.data(), bytes) != 1) throw std::runtime_error("no random bytes available");
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(raw.size() * 2);
    for (unsigned char b : raw) {
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

}  // namespace net
