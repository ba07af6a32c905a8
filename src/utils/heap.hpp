// Giving memory back to the system after a burst of work, and making the
// start's growth of the heap cheap.
//
// malloc keeps the pages of freed blocks for later use; after a sync run
// over many notes that is most of the run's peak. A long-lived thread
// whose burst is over calls release_free_heap so that the process does
// not keep the peak as its size while it waits for the next one.
#pragma once

#include <cstddef>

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

// Grows the main heap by `bytes` at once and asks the system to back the
// new space with huge pages where it can, for the blocks that the calling
// thread allocates next. The program's start grows the heap by 16 to 20 MB
// (the OpenGL driver's shader compiler and first draw, the font atlas),
// and every 4 KB page of it costs a page fault when first touched: one
// fault per 2 MB instead is some 25 ms less on the window's thread before
// the first frame. Called first thing in main. As a side effect, blocks of
// up to about `bytes` come from the heap rather than from mappings of
// their own, and up to twice that may stay free at the heap's top until
// release_free_heap. Without huge pages (turned off, or not supported) it
// only grows the heap.
void grow_heap_in_huge_pages(std::size_t bytes);

}  // namespace velmora::utils
