#include "sync/parallel_lstat.hpp"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>

namespace velmora::sync {

namespace {

// Names claimed at a time: enough that claiming costs little beside the
// calls, few enough that the threads finish close together.
constexpr std::size_t kChunk = 16;
// Batches smaller than this are read on the caller's thread alone: waking
// the helpers costs more than they would save.
constexpr std::size_t kShareFrom = 4 * kChunk;

}  // namespace

struct ParallelLstat::Batch {
    int dir_fd;
    std::span<const char* const> names;
    std::span<EntryStat> out;
    std::atomic<std::size_t> next{0};  // the first name no thread has claimed
};

ParallelLstat::ParallelLstat(unsigned helpers) : helpers_(helpers) {}

ParallelLstat::~ParallelLstat() {
    for (auto& t : threads_) t.request_stop();
    wake_.notify_all();
    // The jthreads join here, each having seen its stop request.
    threads_.clear();
}

unsigned ParallelLstat::helpers_for_this_machine() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores <= 1 ? 0 : std::min(cores - 1, 3u);
}

void ParallelLstat::run(int dir_fd, std::span<const char* const> names, std::span<EntryStat> out) {
    Batch batch{dir_fd, names, out};
    if (helpers_ > 0 && names.size() >= kShareFrom) {
        if (!tried_) start_helpers();
        {
            std::lock_guard lock(mutex_);
            batch_ = &batch;
            ++posted_;
        }
        wake_.notify_all();
    }
    work_on(batch);
    std::unique_lock lock(mutex_);
    // No helper joins from here on; wait for those that did to finish
    // the names they claimed.
    batch_ = nullptr;
    done_.wait(lock, [&] { return working_ == 0; });
}

void ParallelLstat::start_helpers() {
    threads_.reserve(helpers_);
    try {
        for (unsigned i = 0; i < helpers_; ++i)
            threads_.emplace_back([this](std::stop_token stop) { helper_loop(stop); });
    } catch (const std::system_error&) {
        // Out of threads: those started help, and the caller reads what
        // they leave.
    }
    tried_ = true;
}

void ParallelLstat::helper_loop(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    std::uint64_t joined = 0;  // the count of the batch joined last
    for (;;) {
        // A helper joins each batch at most once: one it left stays posted
        // until the caller has finished it too.
        if (!wake_.wait(lock, stop, [&] { return batch_ != nullptr && posted_ != joined; })) return;
        Batch* batch = batch_;
        joined = posted_;
        ++working_;
        lock.unlock();
        work_on(*batch);
        lock.lock();
        --working_;
        done_.notify_one();
    }
}

void ParallelLstat::work_on(Batch& batch) {
    const std::size_t count = batch.names.size();
    for (;;) {
        const std::size_t from = batch.next.fetch_add(kChunk, std::memory_order_relaxed);
        if (from >= count) return;
        const std::size_t to = std::min(from + kChunk, count);
        for (std::size_t i = from; i < to; ++i) {
            EntryStat& slot = batch.out[i];
            slot.err = ::fstatat(batch.dir_fd, batch.names[i], &slot.st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
        }
    }
}

}  // namespace velmora::sync
