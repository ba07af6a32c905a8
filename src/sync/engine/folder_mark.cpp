/*
 * Keeps a folder's id as one line in a file inside it; reading trims surrounding whitespace, so
 * the newline that writing adds never becomes part of the id.
 */
#include "sync/engine/folder_mark.hpp"

#include "notes/storage.hpp"

namespace velmora::sync::engine {

namespace {

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

}  // namespace

std::optional<std::string> read_folder_mark(const std::filesystem::path& folder) {
    auto bytes = notes::storage::read_bytes(folder / kFolderMarkName);
    if (!bytes) return std::nullopt;
    std::string_view id = *bytes;
    while (!id.empty() && is_space(id.front())) id.remove_prefix(1);
    while (!id.empty() && is_space(id.back())) id.remove_suffix(1);
    // A file of nothing but whitespace counts as no mark, so a returned id is never empty.
    if (id.empty()) return std::nullopt;
    // The view points into bytes, which ends with this call, so the id is copied out.
    return std::string(id);
}

Status write_folder_mark(const std::filesystem::path& folder, std::string_view id) {
    std::string bytes(id);
    bytes += '\n';
    return notes::storage::atomic_write(folder / kFolderMarkName, bytes);
}

}  // namespace velmora::sync::engine
