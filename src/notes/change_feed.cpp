#include "notes/change_feed.hpp"

#include <system_error>
#include <utility>

namespace velmora::notes {
namespace fs = std::filesystem;

namespace {

fs::path comparable(const fs::path& folder) {
    std::error_code ec;
    fs::path abs = fs::absolute(folder, ec);
    fs::path out = (ec ? folder : abs).lexically_normal();
    if (!out.has_filename() && out.has_relative_path()) out = out.parent_path();  // "n/" is "n"
    return out;
}

}  // namespace

std::uint64_t ChangeFeed::settled_generation() {
    {
        std::lock_guard settling(settle_mutex_);
        if (settle_) settle_();
    }
    std::lock_guard lock(mutex_);
    return generation_;
}

ChangeFeed::Mark ChangeFeed::mark(const fs::path& folder) {
    const std::uint64_t generation = settled_generation();
    std::lock_guard lock(mutex_);
    // A change between the two locks only makes the mark older: safe.
    return Mark{generation, ticket_ != 0 && folder_ == comparable(folder)};
}

bool ChangeFeed::unchanged_since(const Mark& since, const fs::path& folder) {
    if (!since.watched) return false;
    const std::uint64_t generation = settled_generation();
    std::lock_guard lock(mutex_);
    return ticket_ != 0 && folder_ == comparable(folder) && generation == since.generation &&
           generation_ == since.generation;
}

std::uint64_t ChangeFeed::attach(const fs::path& folder, Settle settle) {
    std::lock_guard settling(settle_mutex_);
    std::lock_guard lock(mutex_);
    settle_ = std::move(settle);
    folder_ = comparable(folder);
    ticket_ = ++last_ticket_;
    ++generation_;
    return ticket_;
}

void ChangeFeed::detach(std::uint64_t ticket) {
    std::lock_guard settling(settle_mutex_);
    std::lock_guard lock(mutex_);
    if (ticket == 0 || ticket != ticket_) return;
    settle_ = nullptr;
    ticket_ = 0;
    ++generation_;
}

void ChangeFeed::changed() {
    std::lock_guard lock(mutex_);
    ++generation_;
}

}  // namespace velmora::notes
