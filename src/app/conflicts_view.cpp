#include "app/conflicts_view.hpp"

#include <algorithm>

namespace velmora::app {

const sync::conflict::ConflictCopy* ConflictsWindow::selected_copy() const {
    if (!selected || *selected >= copies.size()) return nullptr;
    return &copies[*selected];
}

void ConflictsWindow::take_scan(std::vector<sync::conflict::ConflictCopy> list) {
    std::optional<std::size_t> kept;
    if (const auto* shown = selected_copy()) {
        auto it = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c.path == shown->path; });
        if (it != list.end()) kept = static_cast<std::size_t>(it - list.begin());
    }
    copies = std::move(list);
    loading = false;
    selected = kept;
    if (!kept) {
        texts.reset();
        merge_text.reset();
    }
}

void ConflictsWindow::remove_copy(const notes::paths::RelPath& copy) {
    copies.erase(std::remove_if(copies.begin(), copies.end(), [&](const auto& c) { return c.path == copy; }),
                 copies.end());
    selected.reset();
    texts.reset();
    merge_text.reset();
}

}  // namespace velmora::app
