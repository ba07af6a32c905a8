// The "search" thread: one document, or the notes folder (see
// search_folder.hpp).
#include <algorithm>
#include <pthread.h>
#include <sched.h>
#include <system_error>
#include <thread>

#include "notes/search.hpp"
#include "notes/search_folder.hpp"
#include "utils/log.hpp"

namespace velmora::notes::search {
namespace {

// With the search thread, at most eight threads search a folder.
constexpr std::size_t kMaxReaders = 7;

void run_file(std::uint64_t id, const SearchScope::File& f, std::string_view query, bool ignore_case,
              const utils::Sender<SearchEvent>& tx, const RepaintFn& repaint,
              const std::atomic<bool>& cancel) {
    std::vector<SearchHit> hits;
    find_in_text(f.path, f.text, query, ignore_case, hits, MAX_HITS);
    const std::size_t total = hits.size();
    if (!hits.empty()) {
        tx.send(SearchEvent{SearchEvent::Hits{id, std::move(hits)}});
        if (repaint) repaint();
    }
    tx.send(SearchEvent{SearchEvent::Done{id, total, 1, cancel.load(), total >= MAX_HITS}});
    if (repaint) repaint();
}

// The cores this process may run on (fewer than the machine's when it is
// confined to some of them).
std::size_t usable_cores() {
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<std::size_t>(CPU_COUNT(&set));
    return std::thread::hardware_concurrency();
}

}  // namespace

std::size_t default_search_readers() {
    // The search thread searches beside its readers; one core stays free
    // for the window's thread.
    const std::size_t cores = usable_cores();
    return std::clamp<std::size_t>(cores > 2 ? cores - 2 : 1, 1, kMaxReaders);
}

void run_search(std::uint64_t id, const SearchScope& scope, std::string_view query,
                bool ignore_case, const utils::Sender<SearchEvent>& tx, const RepaintFn& repaint,
                const std::atomic<bool>& cancel, std::size_t readers) {
    if (const auto* f = std::get_if<SearchScope::File>(&scope.value)) {
        run_file(id, *f, query, ignore_case, tx, repaint, cancel);
    } else {
        run_folder_search(id, std::get<SearchScope::Folder>(scope.value), query, ignore_case, tx, repaint, cancel,
                          readers);
    }
}

SearchHandle spawn_search(std::uint64_t id, SearchScope scope, std::string query, bool ignore_case,
                          utils::Sender<SearchEvent> tx, RepaintFn repaint) {
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    try {
        std::thread([id, scope = std::move(scope), query = std::move(query), ignore_case, tx, repaint,
                     cancel] {
            pthread_setname_np(pthread_self(), "search");
            lower_search_priority();
            run_search(id, scope, query, ignore_case, tx, repaint, *cancel);
        }).detach();
    } catch (const std::system_error& e) {
        // No thread: end the search at once so that the panel does not wait.
        log::get("velmora::notes::search")->warn("cannot start search thread: {}", e.what());
        tx.send(SearchEvent{SearchEvent::Done{id, 0, 0, true, false}});
        if (repaint) repaint();
    }
    return SearchHandle{cancel, id};
}

}  // namespace velmora::notes::search
