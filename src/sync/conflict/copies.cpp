#include "sync/conflict/copies.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "notes/names.hpp"
#include "sync/tree_walk.hpp"

namespace velmora::sync::conflict {
namespace {

constexpr std::string_view kMarker = "_conflict_";

bool regular_file_at(const std::filesystem::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Copy path text -> the note's path text, from the newest row of each copy.
std::map<std::string, std::string> notes_by_copy(const std::vector<database::ConflictRecord>& rows) {
    std::map<std::string, std::string> out;
    for (const auto& row : rows)
        if (row.copy_path) out.emplace(*row.copy_path, row.path);  // rows come newest first
    return out;
}

// Whether the note's stem in a copy's name may have been shortened: a copy
// name is cut only to fit the name limit, on a character boundary (at most
// three bytes short of it), so a shorter name holds its note's whole stem.
bool may_be_shortened(std::string_view copy_name) {
    constexpr std::size_t kLongestCut = 3;  // a UTF-8 character, less one byte
    return copy_name.size() + kLongestCut >= notes::paths::MAX_NAME_BYTES;
}

std::optional<notes::paths::RelPath> note_by_name(const notes::paths::RelPath& copy) {
    // A shortened stem may be the whole name of another note: no pairing.
    if (may_be_shortened(copy.file_name())) return std::nullopt;
    auto name = original_name(copy.file_name());
    if (!name || !notes::paths::is_valid_name(*name)) return std::nullopt;
    return notes::paths::RelPath::child_of(copy.parent(), *name);
}

}  // namespace

std::optional<std::string> original_name(std::string_view file_name) {
    auto parts = notes::paths::split_extension(file_name);
    size_t at = parts.stem.rfind(kMarker);
    if (at == std::string_view::npos) return std::nullopt;
    std::string out(parts.stem.substr(0, at));
    out.append(parts.extension.value_or(std::string_view{}));
    return out;
}

std::vector<ConflictCopy> scan_conflict_copies(const std::filesystem::path& notes_dir,
                                               const std::vector<database::ConflictRecord>& rows) {
    const auto by_row = notes_by_copy(rows);
    std::vector<ConflictCopy> copies;
    TreeWalker walker;
    walker.visit = [&](const WalkEntry& e) {
        if (e.type != EntryType::File) return true;
        auto path = notes::paths::RelPath::from_fs(notes_dir, std::filesystem::path(e.abs_path));
        if (!path) return true;
        const auto row = by_row.find(path->str());
        const bool named_as_copy = notes::paths::split_extension(e.name).stem.find(kMarker) != std::string_view::npos;
        if (row == by_row.end() && !named_as_copy) return true;
        ConflictCopy copy{*path, std::nullopt, std::nullopt};
        copy.note = row != by_row.end() ? notes::paths::RelPath::parse(row->second) : note_by_name(*path);
        if (copy.note && regular_file_at(copy.note->to_fs(notes_dir))) copy.original = copy.note;
        copies.push_back(std::move(copy));
        return true;
    };
    walk_tree(notes_dir.string(), walker);
    std::stable_sort(copies.begin(), copies.end(), [](const ConflictCopy& a, const ConflictCopy& b) {
        return a.path.str() < b.path.str();
    });
    return copies;
}

bool copy_is_gone(const database::ConflictRecord& row, const std::filesystem::path& notes_dir) {
    if (!row.copy_path) return false;
    auto path = notes::paths::RelPath::parse(*row.copy_path);
    return !path || !regular_file_at(path->to_fs(notes_dir));
}

}  // namespace velmora::sync::conflict
