#include "utils/hash.hpp"

#include <openssl/evp.h>

namespace velmora::utils {

namespace {

// The digests fetched once: EVP_sha256() and EVP_md5() make OpenSSL look
// the algorithm up again on every call, which costs more than hashing a
// small note. Fetched digests live for the whole process.
const EVP_MD* fetched(const char* name, const EVP_MD* fallback) {
    const EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    return md != nullptr ? md : fallback;
}

const EVP_MD* sha256_md() {
    static const EVP_MD* md = fetched("SHA256", EVP_sha256());
    return md;
}

const EVP_MD* md5_md() {
    static const EVP_MD* md = fetched("MD5", EVP_md5());
    return md;
}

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
    return Hashes{digest_hex(sha256_md(), bytes), digest_hex(md5_md(), bytes),
                  static_cast<std::uint64_t>(bytes.size())};
}

std::string sha256_hex(std::string_view bytes) { return digest_hex(sha256_md(), bytes); }

}  // namespace velmora::utils
