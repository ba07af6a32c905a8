#include "utils/uuid.hpp"

#include <openssl/rand.h>
#include <pthread.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <random>

#include "utils/hash.hpp"

namespace velmora::utils {

namespace {

// Bumped in the child of every fork, so that parent and child never hand
// out the same buffered bytes.
std::atomic<unsigned> g_fork_generation{0};

void after_fork_in_child() { g_fork_generation.fetch_add(1, std::memory_order_relaxed); }

// Random bytes drawn from the system's cryptographic source a few hundred
// at a time: one draw costs about as much as a whole creation's other
// bookkeeping, and a first upload takes three UUIDs per note.
class RandomBuffer {
public:
    void take(unsigned char* out, std::size_t n) {
        if (generation_ != g_fork_generation.load(std::memory_order_relaxed) || used_ + n > bytes_.size())
            refill();
        for (std::size_t i = 0; i < n; ++i) out[i] = bytes_[used_ + i];
        // Bytes handed out are wiped, so no two callers ever see them.
        for (std::size_t i = 0; i < n; ++i) bytes_[used_ + i] = 0;
        used_ += n;
    }

private:
    void refill() {
        static std::once_flag registered;
        std::call_once(registered, [] { pthread_atfork(nullptr, nullptr, &after_fork_in_child); });
        generation_ = g_fork_generation.load(std::memory_order_relaxed);
        if (RAND_bytes(bytes_.data(), static_cast<int>(bytes_.size())) != 1) {
            std::random_device rd;
            for (auto& x : bytes_) x = static_cast<unsigned char>(rd());
        }
        used_ = 0;
    }

    std::array<unsigned char, 512> bytes_{};
    std::size_t used_ = 512;  // empty until the first take
    unsigned generation_ = 0;
};

}  // namespace

std::string new_uuid_simple() {
    thread_local RandomBuffer random;
    unsigned char b[16];
    random.take(b, sizeof b);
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
