// The open conflicts rows follow the moves found outside the program, by
// the same rule as the entries: a path takes the rewrite of its nearest
// ancestor or of itself, so a note's own move wins over its folder's.
#include <unordered_map>

#include "sync/engine/external_moves.hpp"

namespace velmora::sync::engine {

using notes::paths::RelPath;

namespace {

using ByKey = std::unordered_map<std::string, const PathRewrite*>;

// The stored text after the rewrites; none when it stays where it is.
std::optional<std::string> rewritten(const std::string& text, const ByKey& by_key) {
    const auto path = RelPath::from_stored(text);
    if (!path) return std::nullopt;
    for (std::optional<RelPath> at = *path; at; at = at->parent()) {
        const auto it = by_key.find(at->key());
        if (it == by_key.end()) continue;
        auto moved = path->rebase(it->second->from, it->second->to);
        if (!moved || moved->str() == text) return std::nullopt;
        return moved->str();
    }
    return std::nullopt;
}

}  // namespace

std::vector<database::ConflictRecord> rewrite_conflict_rows(const std::vector<database::ConflictRecord>& rows,
                                                            const std::vector<PathRewrite>& rewrites) {
    ByKey by_key;
    for (const auto& r : rewrites) by_key.try_emplace(r.from.key(), &r);
    std::vector<database::ConflictRecord> out;
    if (by_key.empty()) return out;
    for (const auto& row : rows) {
        database::ConflictRecord moved = row;
        bool changed = false;
        if (auto note = rewritten(row.path, by_key)) moved.path = std::move(*note), changed = true;
        if (row.copy_path)
            if (auto copy = rewritten(*row.copy_path, by_key)) moved.copy_path = std::move(*copy), changed = true;
        if (changed) out.push_back(std::move(moved));
    }
    return out;
}

}  // namespace velmora::sync::engine
