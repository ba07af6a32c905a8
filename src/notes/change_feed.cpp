/*
 * Counts changes below one watched folder so that callers can tell whether what they read earlier
 * is still current. A watcher attaches and reports changes, each raising the generation; a reader
 * takes a mark and later compares it. Before comparing, the settle callback runs so that the
 * watcher can deliver what is pending. Where both mutexes are held, settle_mutex_ is taken first.
 */
#include "notes/change_feed.hpp"

#include <sys/stat.h>

#include <optional>
#include <system_error>
#include <utility>

namespace velmora::notes {
namespace fs = std::filesystem;

namespace {

fs::path comparable(const fs::path& folder) {
    std::error_code ec;
    fs::path abs = fs::absolute(folder, ec);
    fs::path out = (ec ? folder : abs).lexically_normal();
    // The root "/" has no relative path and is left as it is.
    if (!out.has_filename() && out.has_relative_path()) out = out.parent_path();  // "n/" is "n"
    return out;
}

// The device and inode of a folder; none when it cannot be read.
std::optional<std::pair<std::uint64_t, std::uint64_t>> identity(const fs::path& folder) {
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return std::pair<std::uint64_t, std::uint64_t>(st.st_dev, st.st_ino);
}

}  // namespace

// Reads shared state without locking; the callers here hold mutex_.
bool ChangeFeed::watching(const fs::path& folder) const {
    if (ticket_ == 0 || !complete_ || folder_ != comparable(folder)) return false;
    // A folder put in the place of the watched one (renamed away, made
    // again) is not the one whose changes are counted.
    const auto now = identity(folder);
    return now && now->first == device_ && now->second == inode_;
}

// Runs the callback without mutex_, so it can report through changed_at. A detach waits for a
// running callback to finish.
void ChangeFeed::settle() {
    std::lock_guard settling(settle_mutex_);
    if (settle_) settle_();
}

std::uint64_t ChangeFeed::settled_generation() {
    settle();
    std::lock_guard lock(mutex_);
    return generation_;
}

ChangeFeed::Mark ChangeFeed::mark(const fs::path& folder) {
    const std::uint64_t generation = settled_generation();
    std::lock_guard lock(mutex_);
    // A change between the two locks only makes the mark older: safe.
    return Mark{generation, watching(folder)};
}

bool ChangeFeed::unchanged_since(const Mark& since, const fs::path& folder) {
    if (!since.watched) return false;
    const std::uint64_t generation = settled_generation();
    std::lock_guard lock(mutex_);
    // The second comparison catches a change that arrived between settling and taking the lock.
    return watching(folder) && generation == since.generation && generation_ == since.generation;
}

std::uint64_t ChangeFeed::attach(const fs::path& folder, Settle settle) {
    std::lock_guard settling(settle_mutex_);
    std::lock_guard lock(mutex_);
    settle_ = std::move(settle);
    folder_ = comparable(folder);
    const auto held = identity(folder);
    device_ = held ? held->first : 0;
    inode_ = held ? held->second : 0;
    ticket_ = ++last_ticket_;
    complete_ = true;
    // Marks taken before this watch say nothing about it, so they must all count as outdated.
    everything_changed();
    return ticket_;
}

void ChangeFeed::detach(std::uint64_t ticket) {
    std::lock_guard settling(settle_mutex_);
    std::lock_guard lock(mutex_);
    // A watcher that was replaced holds an old ticket and must not end its successor's watch.
    if (ticket == 0 || ticket != ticket_) return;
    settle_ = nullptr;
    ticket_ = 0;
    everything_changed();
}

void ChangeFeed::changed() {
    std::lock_guard lock(mutex_);
    everything_changed();
}

void ChangeFeed::changed_at(std::string_view rel) {
    std::lock_guard lock(mutex_);
    if (rel.empty()) return everything_changed();
    ++generation_;
    // "work/a.txt" is recorded under folder "work", and "a.txt" under the empty name, the watched
    // folder itself.
    const std::size_t slash = rel.rfind('/');
    const std::string_view folder = slash == std::string_view::npos ? std::string_view() : rel.substr(0, slash);
    folders_at_.insert_or_assign(std::string(folder), generation_);
    items_at_.insert_or_assign(std::string(rel), generation_);
    // Bounds the memory: past the limit the single places are given up for one change of
    // everything.
    if (folders_at_.size() + items_at_.size() > MAX_PLACES) everything_changed();
}

void ChangeFeed::lost() {
    std::lock_guard lock(mutex_);
    // Stays false until the next attach, so no mark can be trusted meanwhile.
    complete_ = false;
    everything_changed();
}

void ChangeFeed::everything_changed() {
    everything_at_ = ++generation_;
    folders_at_.clear();
    items_at_.clear();
}

ChangeFeed::Changes ChangeFeed::changes_since(const Mark& since, const fs::path& folder) {
    Changes out;
    if (!since.watched) return out;
    settle();
    std::lock_guard lock(mutex_);
    // Strictly greater, so a mark taken right after an attach still gets exact places. With a mark
    // at 5, places at 6 and 7 are listed, but a change of everything at 8 returns early.
    if (!watching(folder) || everything_at_ > since.generation) return out;
    out.everything = false;
    for (const auto& [place, at] : folders_at_)
        if (at > since.generation) out.folders.push_back(place);
    for (const auto& [place, at] : items_at_)
        if (at > since.generation) out.items.push_back(place);
    return out;
}

}  // namespace velmora::notes
