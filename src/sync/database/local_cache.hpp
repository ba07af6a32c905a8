// The digests of local files from the latest scan, so that unchanged files
// are not hashed again: the `local_cache` table of sync.db.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sync/database/connection.hpp"
#include "utils/result.hpp"
#include "utils/text_hash.hpp"

namespace velmora::sync::database {

// A digest as lower-case hex, held in place: a SHA-256 has 64 digits, and
// the cache and a scan carry two digests for every file without an
// allocation for either. Longer text is held as empty (Digest::fits says).
class Digest {
public:
    static constexpr std::size_t kCapacity = 64;

    Digest() = default;
    Digest(std::string_view hex) {
        if (!fits(hex)) return;
        hex.copy(text_.data(), hex.size());
        size_ = static_cast<std::uint8_t>(hex.size());
    }
    Digest(const char* hex) : Digest(std::string_view(hex)) {}
    Digest(const std::string& hex) : Digest(std::string_view(hex)) {}

    static bool fits(std::string_view hex) { return hex.size() <= kCapacity; }

    std::string_view view() const { return {text_.data(), size_}; }
    operator std::string_view() const { return view(); }
    bool empty() const { return size_ == 0; }

    std::string str() const { return std::string(view()); }

    friend bool operator==(const Digest& a, const Digest& b) { return a.view() == b.view(); }
    // Text of any length compares as text (one that does not fit is unequal).
    friend bool operator==(const Digest& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const Digest& a, const std::string& b) { return a.view() == b; }
    friend bool operator==(const Digest& a, const char* b) { return a.view() == b; }
    friend std::ostream& operator<<(std::ostream& os, const Digest& d) { return os << d.view(); }

private:
    std::array<char, kCapacity> text_{};
    std::uint8_t size_ = 0;
};

// The digests of one file with the size, modification time and inode
// number at which they were computed; kept under the file's path text.
// Two files of one size saved within one tick of the clock share their
// time, so when they swap names only the inode tells them apart.
struct CachedHash {
    std::int64_t size = 0;
    std::int64_t mtime_ns = 0;
    Digest sha256 = {};
    Digest md5 = {};
    std::uint64_t inode = 0;  // 0: not known (a row from before inodes were kept)

    bool operator==(const CachedHash&) const = default;
};

// Searched by any text (std::string_view included).
using LocalCache = std::unordered_map<std::string, CachedHash, utils::TextHash, std::equal_to<>>;

// A row handed in to be written: path text and digests. The text is read,
// not copied, so it must outlive the call.
using CacheRowView = std::pair<std::string_view, CachedHash>;

// Every cached row, keyed by path text; a row whose digests are longer
// than a Digest holds is left out (its file is hashed again).
Result<LocalCache> load_local_cache(Connection& conn);

// Replaces the whole cache with `rows` (path text, digests), inside the
// caller's open transaction; the caller commits.
Status replace_local_cache(Transaction& tx,
                           const std::vector<std::pair<std::string, CachedHash>>& rows);

// Brings the cache from `old` (what load_local_cache read, still the
// table's content) to `rows`, as replace_local_cache would, writing only
// the rows that changed: vanished paths are deleted, new and changed ones
// written. Inside the caller's open transaction; the caller commits.
Status update_local_cache(Transaction& tx, const LocalCache& old, const std::vector<CacheRowView>& rows);

// Removes the rows of the paths `gone`, then writes `rows` (a rescan's new
// and changed files), inside the caller's open transaction; the caller
// commits. Other rows stay as they are.
Status patch_local_cache(Transaction& tx, const std::vector<std::string>& gone,
                         const std::vector<std::pair<std::string, CachedHash>>& rows);

}  // namespace velmora::sync::database
