// Carrying out what the "Resolve conflicts" window chose for one conflict
// copy: keep this device's note, take the other version, keep both, or
// save a merged text; then resolve the matching sync rows.
#include <algorithm>

#include "utils/overloaded.hpp"

#include "app/velm_app.hpp"
#include "notes/storage.hpp"

using velmora::i18n::Text;

namespace velmora::app {

namespace {
using utils::Overloaded;
}  // namespace

void VelmApp::apply_conflict_action(const ConflictAction& action, const sync::conflict::ConflictCopy& copy) {
    if (copy.original && doc && (doc->path == *copy.original || doc->path == copy.path) && doc->dirty) {
        show_error(std::string(tr()[Text::CurrentNoteHasUnsavedChanges]));
        return;
    }
    const bool os_trash = settings.use_os_trash;
    Status done = std::visit(
        Overloaded{
            [&](const conflict_action::KeepLocal&) -> Status { return manager.delete_item(copy.path, os_trash); },
            [&](const conflict_action::KeepOther&) -> Status {
                if (!copy.original) {
                    auto name = sync::conflict::original_name(copy.path.file_name());
                    if (!name) return Error("not a conflict copy: " + copy.path.str());
                    auto renamed = manager.rename(copy.path, *name);
                    if (!renamed.ok()) return std::move(renamed).error();
                    return {};
                }
                auto text = notes::storage::read_text(copy.path.to_fs(paths.notes_dir));
                if (!text.ok()) return std::move(text).error();
                auto original = manager.read(*copy.original);
                if (!original.ok()) return std::move(original).error();
                auto saved = manager.save(*copy.original, text->text, original->had_bom);
                if (!saved.ok()) return std::move(saved).error();
                return manager.delete_item(copy.path, os_trash);
            },
            [&](const conflict_action::KeepBoth&) -> Status { return {}; },
            [&](const conflict_action::SaveMerged& merged) -> Status {
                if (!copy.original) return Error("original missing");
                auto original = manager.read(*copy.original);
                bool bom = original.ok() && original->had_bom;
                auto saved = manager.save(*copy.original, merged.text, bom);
                if (!saved.ok()) return std::move(saved).error();
                return manager.delete_item(copy.path, os_trash);
            },
        },
        action);
    if (!done) {
        show_error(done.error().full());
        return;
    }
    auto rows = sync_status->read([](const sync::status::SyncStatus& s) { return s.conflicts; });
    for (const auto& row : rows) {
        bool matches = (row.copy_path && *row.copy_path == copy.path.str()) ||
                       (copy.original && !row.copy_path && row.path == copy.original->str());
        if (matches) send_worker(sync::worker::command::ResolveConflict{row.id});
    }
    if (doc && doc->path == copy.path) doc.reset();
    check_disk_changes();
    refresh_tree();
    send_worker(sync::worker::command::LocalChanged{});
    if (conflicts_view) conflicts_view->remove_copy(copy.path);
}

}  // namespace velmora::app
