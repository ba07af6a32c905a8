/*
 * Maps an archive entry to its path below the notes folder, or to none when it must not be
 * restored. The checks run from the raw name to the parsed path, and the first failure ends them.
 * The ignored-name check comes last because it reads the path RelPath produced.
 */
#include "backup/entry_filter.hpp"

#include "notes/names.hpp"

namespace velmora::backup {

using notes::paths::RelPath;

bool has_ignored_segment(std::string_view rel_path) {
    while (true) {
        const auto slash = rel_path.find('/');
        if (notes::paths::is_ignored_name(rel_path.substr(0, slash))) return true;
        if (slash == std::string_view::npos) return false;
        // The npos return must come first: npos + 1 wraps to 0, so nothing would be removed and
        // the loop would never end.
        rel_path.remove_prefix(slash + 1);
    }
}

namespace {

// The name as a path enclosed in the archive's root, or none.
std::optional<std::string_view> enclosed_name(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    if (!name.empty() && (name.front() == '/' || name.front() == '\\')) return std::nullopt;
    if (name.size() >= 2 && name[1] == ':') return std::nullopt;  // drive prefix
    int depth = 0;
    std::string_view rest = name;
    while (true) {
        const auto slash = rest.find('/');
        const auto segment = rest.substr(0, slash);
        if (segment == "..") {
            // For "a/../../b" the depth goes 1, 0, -1 and the name is refused; "a/../b" stays at 0
            // or above and is left to RelPath::parse.
            if (--depth < 0) return std::nullopt;
        } else if (!segment.empty() && segment != ".") {
            ++depth;
        }
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return name;
}

}  // namespace

std::optional<RelPath> entry_rel_path(const ZipEntry& entry) {
    if (entry.is_symlink()) return std::nullopt;
    const auto enclosed = enclosed_name(entry.name);
    if (!enclosed) return std::nullopt;
    auto rel = RelPath::parse(*enclosed);
    if (!rel || has_ignored_segment(rel->str())) return std::nullopt;
    return rel;
}

}  // namespace velmora::backup
