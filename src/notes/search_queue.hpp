// The hand-off between the readers of a folder search and its sender: one
// slot per file of the walk. Readers claim files in walk order and fill
// their slots; the sender takes the slots in the same order. Neither side
// takes a lock unless the sender has to wait for a slot.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "notes/search.hpp"

namespace velmora::notes::search {

// One file's part of the search. A file that is skipped (binary, too
// large, unreadable) is not counted among the files searched.
struct FileResult {
    bool searched = false;
    std::vector<SearchHit> hits;  // at most MAX_HITS
};

class FileQueue {
public:
    // `files` slots. Once the filled slots hold `hit_cap` hits, the files
    // claimed so far hold every hit the sender can send: no more are
    // claimed, which also bounds the hits waiting to be sent.
    FileQueue(std::size_t files, std::size_t hit_cap);

    // The next file to search, or none once every file is claimed, the
    // hit cap is reached or the queue is closed. Never waits.
    std::optional<std::size_t> claim();

    // True once the slot of file `index` is filled.
    bool is_filled(std::size_t index) const;

    // Fills the slot of a claimed file.
    void fill(std::size_t index, FileResult result);

    // The result of file `index` (the next one in order), waiting for a
    // reader to fill it.
    FileResult take(std::size_t index);

    // No more claims: readers stop after the file they are on.
    void close();

private:
    struct Slot {
        std::atomic<bool> filled{false};
        FileResult result;
    };

    const std::size_t size_, hit_cap_;
    const std::unique_ptr<Slot[]> slots_;
    std::atomic<std::size_t> next_claim_{0}, hits_found_{0};
    std::atomic<bool> closed_{false};

    // The sender, waiting, names the slot it waits for and sleeps under
    // mu_; the reader that fills that slot takes mu_ and wakes it. No
    // other fill makes a system call.
    std::mutex mu_;
    std::condition_variable filled_;
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::atomic<std::size_t> awaited_{kNone};
};

}  // namespace velmora::notes::search
