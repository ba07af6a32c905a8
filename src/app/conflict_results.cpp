// Carrying out what the "Resolve conflicts" window chose for one conflict
// copy: keep this device's note, take the other version, keep both, or
// save a merged text; then resolve the matching sync rows. Versions are
// kept byte for byte: the other version replaces the note exactly as the
// copy holds it, and the version it replaces goes to the trash. A choice
// that changed files has the copies scanned again before the next one.
#include <algorithm>

#include "utils/overloaded.hpp"

#include "app/velm_app.hpp"
#include "notes/storage.hpp"
#include "sync/conflict/note_bytes.hpp"

using velmora::i18n::Text;

namespace velmora::app {

namespace {
using utils::Overloaded;
}  // namespace

Status VelmApp::keep_other_version(const sync::conflict::ConflictCopy& copy) {
    const bool os_trash = settings.use_os_trash;
    if (!copy.original) {
        // The note is gone: the copy takes its name, as it is. The name
        // comes from the copy's conflicts row when it has one, since a
        // shortened copy name can point at another note.
        const std::optional<std::string> name = copy.note ? std::optional<std::string>(copy.note->file_name())
                                                          : sync::conflict::original_name(copy.path.file_name());
        if (!name) return Error("not a conflict copy: " + copy.path.str());
        auto renamed = manager.rename(copy.path, *name);
        if (!renamed.ok()) return std::move(renamed).error();
        return {};
    }
    auto bytes = notes::storage::read_bytes(copy.path.to_fs(paths.notes_dir));
    if (!bytes.ok()) return std::move(bytes).error();
    if (Status replaced = manager.replace_keeping_old(*copy.original, *bytes, os_trash); !replaced) return replaced;
    return manager.delete_item(copy.path, os_trash);
}

Status VelmApp::save_merged(const sync::conflict::ConflictCopy& copy, std::string_view merged) {
    if (!copy.original) return Error("original missing");
    auto note = notes::storage::read_bytes(copy.original->to_fs(paths.notes_dir));
    if (!note.ok()) return std::move(note).error();
    auto other = notes::storage::read_bytes(copy.path.to_fs(paths.notes_dir));
    if (!other.ok()) return std::move(other).error();
    // A merge works on text: when either side is not UTF-8 text, its bytes
    // would come back garbled, so nothing is written.
    if (!sync::conflict::is_mergeable_text(*note))
        return Error("not merged: " + copy.original->str() + " is not UTF-8 text");
    if (!sync::conflict::is_mergeable_text(*other)) return Error("not merged: " + copy.path.str() + " is not UTF-8 text");
    const std::string bytes = sync::conflict::merged_note_bytes(merged, *note);
    if (Status written = manager.replace_keeping_old(*copy.original, bytes, settings.use_os_trash); !written)
        return written;
    return manager.delete_item(copy.path, settings.use_os_trash);
}

void VelmApp::apply_conflict_action(const ConflictAction& action, const sync::conflict::ConflictCopy& copy) {
    const OpenDoc* doc = document.doc();
    const std::optional<notes::paths::RelPath> open =
        doc && doc->dirty ? std::optional<notes::paths::RelPath>(doc->path) : std::nullopt;
    switch (open_note_guard(action, copy, open)) {
        case OpenNoteGuard::Free: break;
        case OpenNoteGuard::AskFirst:
            dialog.show(dialogs::kind::UnsavedChanges{pending::ResolveConflict{action, copy}});
            return;
        case OpenNoteGuard::Blocked:
            show_error(std::string(tr()[Text::CurrentNoteHasUnsavedChanges]));
            return;
    }
    Status done = std::visit(
        Overloaded{
            [&](const conflict_action::KeepLocal&) -> Status {
                return manager.delete_item(copy.path, settings.use_os_trash);
            },
            [&](const conflict_action::KeepOther&) { return keep_other_version(copy); },
            [&](const conflict_action::KeepBoth&) -> Status { return {}; },
            [&](const conflict_action::SaveMerged& merged) { return save_merged(copy, merged.text); },
        },
        action);
    if (!done) {
        show_error(done.error().full());
        return;
    }
    auto rows = sync_view.status()->read([](const sync::status::SyncStatus& s) { return s.conflicts; });
    for (const auto& row : rows) {
        bool matches = (row.copy_path && *row.copy_path == copy.path.str()) ||
                       (copy.original && !row.copy_path && row.path == copy.original->str());
        if (matches) send_worker(sync::worker::command::ResolveConflict{row.id});
    }
    if (const OpenDoc* doc = document.doc(); doc && doc->path == copy.path) document.close();
    check_disk_changes();
    refresh_tree();
    send_worker(sync::worker::command::LocalChanged{});
    if (!conflicts_view) return;
    conflicts_view->remove_copy(copy.path);
    if (std::holds_alternative<conflict_action::KeepBoth>(action)) {
        conflicts_view->set_aside.push_back(copy.path);
        return;
    }
    // The choice renamed, rewrote or deleted files that other copies may
    // be paired with: the list is scanned again before the next choice.
    scan_conflicts();
}

}  // namespace velmora::app
