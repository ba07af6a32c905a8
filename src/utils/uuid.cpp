#include "utils/uuid.hpp"

#include <openssl/rand.h>

#include <random>

#include "utils/hash.hpp"

namespace velmora::utils {

std::string new_uuid_simple() {
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1) {
        std::random_device rd;
        for (auto& x : b) x = static_cast<unsigned char>(rd());
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    return to_hex(b, sizeof b);
}

std::string new_uuid() {
    std::string s = new_uuid_simple();
    s.insert(20, 1, '-');
    s.insert(16, 1, '-');
    s.insert(12, 1, '-');
    s.insert(8, 1, '-');
    return s;
}

}  // namespace velmora::utils
