// Content digests: SHA-256 identifies local content, MD5 is compared with
// the checksum Google Drive reports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::utils {

struct Hashes {
    std::string sha256;  // 64 lower-case hexadecimal digits
    std::string md5;     // 32 lower-case hexadecimal digits
    std::uint64_t size = 0;  // bytes hashed
};

// Both digests of the same bytes in one call.
Hashes hash_bytes(std::string_view bytes);

// The SHA-256 digest as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// Lower-case hexadecimal of raw bytes.
std::string to_hex(const unsigned char* data, std::size_t len);

}  // namespace velmora::utils
