#include "notes/search_queue.hpp"

namespace velmora::notes::search {

// The flags below are read and written in one total order (sequentially
// consistent): when the sender names its slot and then finds it empty,
// the reader filling it, which stores the flag before it reads the name,
// is sure to see the name.

FileQueue::FileQueue(std::size_t files, std::size_t hit_cap)
    : size_(files), hit_cap_(hit_cap), slots_(std::make_unique<Slot[]>(files)) {}

std::optional<std::size_t> FileQueue::claim() {
    if (closed_.load() || hits_found_.load() >= hit_cap_) return std::nullopt;
    const std::size_t index = next_claim_.fetch_add(1);
    if (index >= size_) return std::nullopt;
    return index;
}

bool FileQueue::is_filled(std::size_t index) const { return slots_[index].filled.load(); }

void FileQueue::fill(std::size_t index, FileResult result) {
    Slot& slot = slots_[index];
    if (!result.hits.empty()) hits_found_.fetch_add(result.hits.size());
    slot.result = std::move(result);
    slot.filled.store(true);
    if (awaited_.load() != index) return;
    {
        // Taken so that the sender, having named this slot, is inside its wait.
        std::lock_guard lock(mu_);
    }
    filled_.notify_one();
}

FileResult FileQueue::take(std::size_t index) {
    Slot& slot = slots_[index];
    if (!slot.filled.load()) {
        std::unique_lock lock(mu_);
        awaited_.store(index);
        filled_.wait(lock, [&] { return slot.filled.load(); });
        awaited_.store(kNone);
    }
    FileResult result = std::move(slot.result);
    slot.result = FileResult{};
    return result;
}

void FileQueue::close() { closed_.store(true); }

}  // namespace velmora::notes::search
