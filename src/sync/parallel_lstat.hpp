// The metadata of many entries of one folder, read on a few threads at
// once. Reading a file's metadata is most of what a walk over a large,
// unchanged notes folder costs, and the kernel serves such calls on
// several cores side by side; the walk itself stays on one thread and in
// listing order.
#pragma once

#include <sys/stat.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace velmora::sync {

// lstat of one entry: `st` when `err` is 0, else the errno of the call.
struct EntryStat {
    struct stat st;
    int err = 0;
};

class ParallelLstat {
public:
    // `helpers` threads work beside the caller of run(); they start with
    // the first run and end with the object.
    explicit ParallelLstat(unsigned helpers);
    ~ParallelLstat();
    ParallelLstat(const ParallelLstat&) = delete;
    ParallelLstat& operator=(const ParallelLstat&) = delete;

    // A few threads beside the caller, fewer on a machine with few cores;
    // zero where there is no second core.
    static unsigned helpers_for_this_machine();

    // out[i] = lstat of names[i] (C strings) in the open folder `dir_fd`,
    // for every i; returns once all are read. `out` has names.size() slots.
    void run(int dir_fd, std::span<const char* const> names, std::span<EntryStat> out);

private:
    struct Batch;

    void start_helpers();
    void helper_loop(std::stop_token stop);
    static void work_on(Batch& batch);

    const unsigned helpers_;
    std::mutex mutex_;
    std::condition_variable_any wake_;  // a batch was posted, or the end
    std::condition_variable done_;      // a helper left the batch
    Batch* batch_ = nullptr;            // the batch helpers may join (guarded by mutex_)
    std::uint64_t posted_ = 0;          // batches posted so far (guarded by mutex_)
    unsigned working_ = 0;              // helpers inside batch_ (guarded by mutex_)
    std::vector<std::jthread> threads_;
    bool tried_ = false;  // whether start_helpers ran
};

}  // namespace velmora::sync
