/*
 * Makes the random and derived values of one PKCE sign-in. The verifier and the state both come
 * from random_uuid_hex, so a failed random source ends either with an error. The challenge is the
 * SHA-256 digest of the verifier's text, passed as raw bytes to base64url_nopad. The caller has to
 * keep the verifier, because the token exchange sends it unhashed.
 */
#include "sync/google_drive/pkce.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace velmora::sync::google_drive::auth {

Result<std::string> random_uuid_hex() {
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1) return Error("the system's random source failed");
    // Version and variant fix 6 of the 128 bits, which leaves 122 random bits in each UUID.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (const unsigned char c : b) {
        out += kHex[c >> 4];
        out += kHex[c & 0x0F];
    }
    OPENSSL_cleanse(b, sizeof b);
    return out;
}

// 64 digits lie within the 43 to 128 characters that PKCE allows for a verifier.
Result<std::string> new_code_verifier() {
    auto first = random_uuid_hex();
    if (!first) return std::move(first).error();
    auto second = random_uuid_hex();
    if (!second) return std::move(second).error();
    return *first + *second;
}

Result<std::string> new_state() { return random_uuid_hex(); }

std::string base64url_nopad(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    // The unpadded length, rounded up: a 32-byte digest gives (128 + 2) / 3 = 43.
    out.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    // One byte left over is 8 bits and needs two characters; two are 16 bits and need three. The
    // unused low bits are zero.
    if (rest == 1) {
        const unsigned v = at(i) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
    } else if (rest == 2) {
        const unsigned v = (at(i) << 16) | (at(i + 1) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
    }
    return out;
}

std::string code_challenge(std::string_view verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    return base64url_nopad(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

bool secrets_equal(std::string_view a, std::string_view b) {
    // CRYPTO_memcmp reads the same count from both sides, so unequal lengths must be turned away
    // first.
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace velmora::sync::google_drive::auth
