// Giving memory back to the system after a burst of work.
//
// malloc keeps the pages of freed blocks for later use; after a sync run
// over many notes that is most of the run's peak. A long-lived thread
// whose burst is over calls release_free_heap so that the process does
// not keep the peak as its size while it waits for the next one.
#pragma once

namespace velmora::utils {

// Returns the free pages of every malloc arena to the system; blocks in
// use are untouched.
void release_free_heap();

// Calls release_free_heap when the scope it guards ends, by any return.
class ReleaseHeapOnExit {
public:
    ReleaseHeapOnExit() = default;
    ~ReleaseHeapOnExit() { release_free_heap(); }
    ReleaseHeapOnExit(const ReleaseHeapOnExit&) = delete;
    ReleaseHeapOnExit& operator=(const ReleaseHeapOnExit&) = delete;
};

}  // namespace velmora::utils
