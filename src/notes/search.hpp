// Finding a keyword in the open note or in the whole notes folder, on a
// thread of its own, with the hits streamed back in batches.
//
// Positions are counted in characters (code points). With ignore-case,
// each character is folded one-to-one (see search_fold.hpp), so positions
// stay exact.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "notes/paths.hpp"
#include "utils/channel.hpp"

namespace velmora::notes::search {

using paths::RelPath;

inline constexpr std::size_t MAX_HITS = 10'000;
inline constexpr std::size_t BATCH_HITS = 200;
inline constexpr std::uint64_t MAX_FILE_BYTES = 33'554'432;  // a file of exactly this size is searched
inline constexpr std::size_t SNIFF_BYTES = 8192;             // a NUL in these marks a binary file
inline constexpr std::size_t SNIPPET_CHARS = 240;

struct SearchHit {
    RelPath path;
    std::string line_text;  // the line without trailing CRs, cut to SNIPPET_CHARS characters
    std::size_t line;       // from 1
    std::size_t column;     // in characters, from 1
    std::size_t offset;     // in characters from the start of the text, from 0
    std::size_t len;        // characters of the query

    friend bool operator==(const SearchHit&, const SearchHit&) = default;
};

struct SearchScope {
    // One document's current text, unsaved edits included.
    struct File {
        RelPath path;
        std::string text;
    };
    // The whole notes folder; documents in open_docs are searched in that
    // form instead of their file (keys compared byte for byte).
    struct Folder {
        std::filesystem::path root;
        std::map<RelPath, std::string> open_docs;
    };
    std::variant<File, Folder> value;
};

struct SearchEvent {
    struct Hits {
        std::uint64_t id;
        std::vector<SearchHit> hits;
    };
    struct Done {
        std::uint64_t id;
        std::size_t total;
        std::size_t files;
        bool cancelled;
        bool truncated;
    };
    std::variant<Hits, Done> value;
};

struct SearchHandle {
    std::shared_ptr<std::atomic<bool>> cancel;
    std::uint64_t id = 0;

    void request_cancel() const { cancel->store(true); }
};

using RepaintFn = std::function<void()>;

// Appends a hit for each non-overlapping match of `query` in `text`, line
// by line, stopping once `hits` holds `limit` entries. An empty query, or
// one holding a line feed, matches nothing.
void find_in_text(const RelPath& path, std::string_view text, std::string_view query,
                  bool ignore_case, std::vector<SearchHit>& hits, std::size_t limit);

// Starts a detached "search" thread that owns everything given and sends
// zero or more Hits events, then exactly one Done, each tagged with `id`,
// asking for a repaint after each. The folder search tests the cancel flag
// before every directory entry and before each file's hits are sent, so a
// cancel takes effect within one file.
SearchHandle spawn_search(std::uint64_t id, SearchScope scope, std::string query, bool ignore_case,
                          utils::Sender<SearchEvent> tx, RepaintFn repaint);

// How many threads read and search the files of a folder search beside
// the search thread, which searches too: all the machine's cores but one
// (left to the window's thread), at most eight threads in all.
std::size_t default_search_readers();

// The search itself, driven from the calling thread (what the "search"
// thread runs). A folder search reads its files on `readers` threads (1:
// on the calling thread alone); the hits, their order and their batches
// are the same for any number.
void run_search(std::uint64_t id, const SearchScope& scope, std::string_view query,
                bool ignore_case, const utils::Sender<SearchEvent>& tx, const RepaintFn& repaint,
                const std::atomic<bool>& cancel, std::size_t readers = default_search_readers());

}  // namespace velmora::notes::search
