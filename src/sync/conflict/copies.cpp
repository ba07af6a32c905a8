#include "sync/conflict/copies.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "notes/names.hpp"
#include "sync/tree_walk.hpp"

namespace velmora::sync::conflict {
namespace {

constexpr std::string_view kMarker = "_conflict_";

bool regular_file_at(const std::filesystem::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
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

std::vector<ConflictCopy> scan_conflict_copies(const std::filesystem::path& notes_dir) {
    std::vector<ConflictCopy> copies;
    TreeWalker walker;
    walker.visit = [&](const WalkEntry& e) {
        if (e.type != EntryType::File) return true;
        if (notes::paths::split_extension(e.name).stem.find(kMarker) == std::string_view::npos) return true;
        auto path = notes::paths::RelPath::from_fs(notes_dir, std::filesystem::path(e.abs_path));
        if (!path) return true;
        ConflictCopy copy{*path, std::nullopt};
        if (auto name = original_name(path->file_name())) {
            auto candidate = notes::paths::RelPath::child_of(path->parent(), *name);
            if (regular_file_at(candidate.to_fs(notes_dir))) copy.original = std::move(candidate);
        }
        copies.push_back(std::move(copy));
        return true;
    };
    walk_tree(notes_dir.string(), walker);
    std::stable_sort(copies.begin(), copies.end(), [](const ConflictCopy& a, const ConflictCopy& b) {
        return a.path.str() < b.path.str();
    });
    return copies;
}

}  // namespace velmora::sync::conflict
