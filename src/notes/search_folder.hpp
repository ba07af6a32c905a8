// The folder search: the files of the notes folder read and searched on a
// small pool of threads, the hits sent in the order of the walk, exactly
// as one thread reading the files one by one would send them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "notes/search.hpp"

namespace velmora::notes::search {

// Searches every file of the walk (see search_walk.hpp), open documents in
// place of their files, then the open documents the walk did not meet.
// With `readers` above 1, that many threads walk the top-level folders,
// then read and search files ahead of the sender (the calling thread),
// which searches files itself while the next file in order is not ready;
// with 1 the calling thread does all the work. Hits go out in batches of at least
// BATCH_HITS, in walk order, and stop at MAX_HITS; the cancel flag is
// tested before each file's hits are sent, so a cancel takes effect within
// one file. Ends with exactly one Done.
// Lowers the calling thread's priority a little, so that the window's
// thread comes first when every core is busy. Readers call it; so does
// the "search" thread.
void lower_search_priority();

void run_folder_search(std::uint64_t id, const SearchScope::Folder& scope, std::string_view query,
                       bool ignore_case, const utils::Sender<SearchEvent>& tx, const RepaintFn& repaint,
                       const std::atomic<bool>& cancel, std::size_t readers);

}  // namespace velmora::notes::search
