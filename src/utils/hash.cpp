#include "utils/hash.hpp"

#include <openssl/evp.h>

namespace velmora::utils {

namespace {

std::string digest_hex(const EVP_MD* md, std::string_view bytes) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), out, &len, md, nullptr);
    return to_hex(out, len);
}

}  // namespace

std::string to_hex(const unsigned char* data, std::size_t len) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string s(len * 2, '0');
    for (std::size_t i = 0; i < len; ++i) {
        s[2 * i] = kDigits[data[i] >> 4];
        s[2 * i + 1] = kDigits[data[i] & 0xF];
    }
    return s;
}

Hashes hash_bytes(std::string_view bytes) {
    return Hashes{digest_hex(EVP_sha256(), bytes), digest_hex(EVP_md5(), bytes),
                  static_cast<std::uint64_t>(bytes.size())};
}

std::string sha256_hex(std::string_view bytes) { return digest_hex(EVP_sha256(), bytes); }

}  // namespace velmora::utils
