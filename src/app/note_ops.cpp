// The note operations that the toolbar, the panels, the dialogs and the
// shortcuts call: open, load, edit, save, copy, delete, follow renames,
// notice changes on disk and carry out what follows the unsaved-changes
// dialog. All run on the main thread.
#include <filesystem>

#include "utils/overloaded.hpp"

#include "app/startup_notice.hpp"
#include "app/velm_app.hpp"
#include "i18n/fmt.hpp"
#include "notes/names.hpp"
#include "notes/storage.hpp"
#include "notes/tree.hpp"

using velmora::i18n::Text;

namespace velmora::app {

namespace {
using utils::Overloaded;

// Links are not followed, so a symbolic link to a note is not a plain file; a path that cannot be
// examined gives false instead of throwing.
bool is_plain_file(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::symlink_status(p, ec));
}

// A link whose target is gone still counts as existing, because its name is taken in the folder.
bool exists_no_follow(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
}
}  // namespace

// The note already open is not read again, so its unsaved text survives. Another note with unsaved
// text stops the opening: path and position travel in the dialog's pending action, and run_pending
// comes back here with them.
void VelmApp::open_file(const RelPath& path, std::optional<CharRange> position) {
    OpenDoc* doc = document.doc();
    if (doc && doc->path == path) {
        if (position) document.request_selection(*position);
        selected = path.str();
        return;
    }
    if (doc && doc->dirty) {
        dialog.show(dialogs::kind::UnsavedChanges{pending::Open{path, position}});
        return;
    }
    load_file(path);
    // load_file may fail and leave the earlier note open, so the path is compared before the range
    // is requested. The request has to follow the load, since Document::open drops waiting
    // requests.
    if (position && document.doc() && document.doc()->path == path) document.request_selection(*position);
}

// Replaces the open note without looking at its dirty flag; callers settle unsaved text first.
// When reading fails, the open note, the selection and the settings stay as they were and only the
// status line changes.
void VelmApp::load_file(const RelPath& path) {
    auto decoded = notes::storage::read_text(path.to_fs(paths.notes_dir));
    if (!decoded.ok()) {
        // A note removed behind the window's back is told as such; other
        // failures with their cause.
        if (!exists_no_follow(path.to_fs(paths.notes_dir)))
            set_status(i18n::fmt(tr()[Text::ItemNoLongerExists], {{"p", path.str()}}));
        else
            set_status(std::string(tr()[Text::ErrorLabel]) + decoded.error().full());
        return;
    }
    OpenDoc d{path, std::move(decoded->text), std::move(decoded->sha256)};
    d.bom = decoded->had_bom;
    d.lossy = decoded->lossy;
    d.large = d.text.size() > kLargeTextBytes;
    // Kept aside because d is moved into the document before the warning is shown; the warning
    // comes last.
    const bool large = d.large;
    want_text(d.text);
    document.open(std::move(d));
    selected = path.str();
    // Unfolds the folders above the note: for "a/b/c.txt" the keys of "a/b" and then "a" are
    // added.
    for (auto parent = path.parent(); parent; parent = parent->parent()) expanded.insert(parent->key());
    // Reopening the note the settings already name (every start on the
    // same note) leaves the settings file alone.
    if (settings.last_opened != path.str()) {
        settings.last_opened = path.str();
        settings_dirty = true;
    }
    if (large) set_status(std::string(tr()[Text::LargeFileWarning]));
}

void VelmApp::begin_edit() {
    OpenDoc* doc = document.doc();
    if (!doc) return;
    // A text decoded with replacement characters enters edit mode only once edit_anyway is set on
    // the note.
    if (doc->lossy && !doc->edit_anyway) {
        dialog.show(dialogs::kind::NonUtf8Edit{});
        return;
    }
    doc->editing = true;
    document.request_focus();
}

// Drops the edits by loading the file again; when no plain file is left at the path there is
// nothing to go back to, and the note is closed.
void VelmApp::revert_edit() {
    OpenDoc* doc = document.doc();
    if (!doc) return;
    if (is_plain_file(doc->path.to_fs(paths.notes_dir))) {
        // A copy, because load_file still uses its argument after the document that holds
        // doc->path has been replaced.
        auto path = doc->path;
        load_file(path);
    } else {
        document.close();
    }
}

// True means nothing is left to save, including when there was nothing to write. False means no
// note is open, the write failed, or the DiskChanged dialog now waits for an answer; callers must
// then not go on to discard the text.
bool VelmApp::save_current(bool force) {
    OpenDoc* doc = document.doc();
    if (!doc) return false;
    if (!doc->editing && !doc->dirty) return true;
    if (doc->lossy && !doc->dirty) {
        // Nothing was typed into a text decoded with replacement
        // characters: writing it back would only garble the file.
        doc->editing = false;
        return true;
    }
    auto disk = manager.disk_hash(doc->path);
    // The disk is compared with the version the text was edited from, not simply the last one
    // loaded. If the text box has gone back by undo to version A while hash and disk are at B,
    // base is A and the user is asked before B is overwritten. A missing file, or force, goes
    // straight to writing.
    const auto& base = doc->edit_base ? doc->edit_base : doc->hash;
    if (force || !disk || disk == base) {
        auto saved = manager.save(doc->path, doc->text, doc->bom);
        if (!saved.ok()) {
            show_error(saved.error().full());
            return false;
        }
        doc->hash = std::move(*saved);
        // The text is now an edit of the version just written; an older base left here would make
        // the next save see a change on disk.
        doc->edit_base.reset();
        doc->editing = false;
        doc->dirty = false;
        doc->disk_state = DiskState::None;
        doc->lossy = false;
        set_status(std::string(tr()[Text::Saved]));
        send_worker(sync::worker::command::LocalChanged{});
        return true;
    }
    dialog.show(dialogs::kind::DiskChanged{});
    return false;
}

// Writes the text in memory, unsaved edits included, to a new file and opens that one; the file of
// the original note is not touched.
void VelmApp::save_as_copy() {
    OpenDoc* doc = document.doc();
    if (!doc) return;
    std::optional<RelPath> parent = doc->path.parent();
    auto parts = notes::paths::split_extension(doc->path.file_name());
    std::string ext = parts.extension ? std::string(*parts.extension) : std::string();
    // The first free "{stem} (copy n){ext}"; the copy is written as a new
    // file, which never replaces anything that appeared meanwhile.
    for (int n = 2;; ++n) {
        // For "plan.txt" the first try is "plan (copy 2).txt", then "plan (copy 3).txt" when that
        // is taken.
        std::string name = notes::paths::fit_name(std::string(parts.stem) + " (copy " + std::to_string(n) + ")", ext);
        if (!notes::paths::is_valid_name(name)) {
            show_error(i18n::fmt(tr()[Text::InvalidName], {{"p", name}}));
            return;
        }
        auto target = RelPath::child_of(parent, name);
        auto fs_path = target.to_fs(paths.notes_dir);
        if (exists_no_follow(fs_path)) continue;
        Status written;
        {
            // The lock is shared with the note manager of the start-up job; it covers just the
            // write and is released before the copy is loaded.
            std::lock_guard lock(*io_lock);
            written = notes::storage::write_new(fs_path, notes::storage::encode_text(doc->text, doc->bom));
        }
        if (!written) {
            if (exists_no_follow(fs_path)) continue;  // taken in the meantime
            show_error(written.error().full());
            return;
        }
        // The text is on disk in the copy by now. Closing first means a failed load leaves no note
        // open, rather than the old one still marked as changed.
        document.close();
        load_file(target);
        refresh_tree();
        send_worker(sync::worker::command::LocalChanged{});
        return;
    }
}

void VelmApp::open_todo() {
    auto todo = manager.ensure_todo();
    if (!todo.ok()) {
        set_status(std::string(tr()[Text::ErrorLabel]) + todo.error().full());
        return;
    }
    open_file(*todo);
}

// Gives the last note only when the setting asks for it, the stored path parses and a plain file
// is there; otherwise the callers fall back to the start note.
std::optional<RelPath> startup_last_note(const config::AppPaths& paths, const config::Settings& settings) {
    if (settings.startup_open != config::StartupOpen::LastNote) return std::nullopt;
    auto p = RelPath::parse(settings.last_opened);
    if (!p || !is_plain_file(p->to_fs(paths.notes_dir))) return std::nullopt;
    return p;
}

// Tells which file the start will show without opening it; sharing startup_last_note with
// open_startup_note keeps the two in agreement about the last note.
std::filesystem::path startup_note_file(const config::AppPaths& paths, const config::Settings& settings) {
    if (auto p = startup_last_note(paths, settings)) return p->to_fs(paths.notes_dir);
    return paths.notes_dir / notes::manager::START_NOTE;
}

void VelmApp::open_startup_note() {
    if (auto p = startup_last_note(paths, settings)) {
        load_file(*p);
        return;
    }
    open_todo();
}

// Compares the file's hash with the one the note was loaded or saved with. A missing file or
// unsaved text only sets disk_state; a changed file under an unedited note is loaded again at
// once.
void VelmApp::check_disk_changes() {
    OpenDoc* doc = document.doc();
    if (!doc) return;
    auto disk = manager.disk_hash(doc->path);
    if (!disk) {
        doc->disk_state = DiskState::Missing;
        return;
    }
    if (disk != doc->hash) {
        if (doc->dirty) {
            doc->disk_state = DiskState::Changed;
            return;
        }
        bool editing = doc->editing;
        // Read before the reload, because Document::open puts the caret back to index 0.
        std::size_t caret = document.caret().index;
        auto path = doc->path;
        load_file(path);
        if (OpenDoc* reloaded = document.doc()) {
            // The note is opened afresh: text that is not UTF-8 leaves
            // edit mode, and editing it again asks first, as on opening.
            reloaded->editing = editing && !reloaded->lossy;
            // An empty range is a bare caret: index 42 becomes (42, 0). It is requested after the
            // load, which would have dropped it.
            document.request_selection(CharRange{caret, 0});
        }
        return;
    }
    // The file is back with the hash the note knows, so the Missing state no longer holds.
    if (doc->disk_state == DiskState::Missing) doc->disk_state = DiskState::None;
}

// A note with unsaved text at stake is asked about before anything is deleted. A refused deletion
// returns early, leaving the note open and the tree and the sync worker undisturbed.
void VelmApp::delete_path(const RelPath& path) {
    OpenDoc* doc = document.doc();
    if (doc && doc->dirty && doc->path.is_within(path)) {
        dialog.show(dialogs::kind::UnsavedChanges{pending::Delete{path}});
        return;
    }
    if (auto st = manager.delete_item(path, settings.use_os_trash); !st) {
        show_failure(st.error(), path.str());
        return;
    }
    if (doc && (doc->path == path || doc->path.is_within(path))) document.close();
    set_status(std::string(tr()[Text::Deleted]));
    refresh_tree();
    send_worker(sync::worker::command::LocalChanged{});
}

void VelmApp::move_item(const RelPath& source, const std::optional<RelPath>& target) {
    OpenDoc* doc = document.doc();
    if (doc && doc->dirty && doc->path.is_within(source)) {
        dialog.show(dialogs::kind::UnsavedChanges{pending::Move{source, target}});
        return;
    }
    auto moved = manager.move_into(source, target);
    if (!moved.ok()) {
        show_failure(moved.error(), source.str(), source.file_name());
        return;
    }
    // The open note has to follow before anything else uses its path; a later save would otherwise
    // go to the old place.
    rebase_open_path(source, *moved);
    refresh_tree();
    send_worker(sync::worker::command::LocalChanged{});
    set_status(std::string(tr()[Text::Moved]));
}

// Moving "a" to "b" turns an open "a/x.txt" into "b/x.txt"; a path outside the moved item gives no
// rebased path and stays. Text, dirty flag and caret are kept, as nothing is loaded again.
void VelmApp::rebase_open_path(const RelPath& from, const RelPath& to) {
    OpenDoc* doc = document.doc();
    // The move journal has moved the conflicts rows in sync.db already; the
    // rows the window pairs copies by follow now, not at the worker's next
    // look.
    sync_view.status()->write([&](sync::status::SyncStatus& s) {
        for (auto& row : s.conflicts)
            if (auto moved = sync::database::rebased_row(row, from, to)) row = std::move(*moved);
    });
    // Checked only here because the conflict rows must follow a move even when no note is open.
    if (!doc) return;
    if (auto moved = doc->path.rebase(from, to)) {
        doc->path = *moved;
        settings.last_opened = moved->str();
        selected = moved->str();
        settings_dirty = true;
    }
}

void VelmApp::after_local_change() {
    refresh_tree();
    send_worker(sync::worker::command::LocalChanged{});
}

void VelmApp::prompt_new_note(std::optional<RelPath> parent) {
    dialog.show(dialogs::kind::NamePrompt{dialogs::target::NewNote{std::move(parent)}, std::string(tr()[Text::New]),
                                           std::string(tr()[Text::FolderNameLabel]), "newfile"});
}

void VelmApp::prompt_new_folder(std::optional<RelPath> parent) {
    dialog.show(dialogs::kind::NamePrompt{dialogs::target::NewFolder{std::move(parent)}, std::string(tr()[Text::NewFolder]),
                                           std::string(tr()[Text::NoteNameLabel]), ""});
}

// Carries out what the unsaved-changes dialog held back, mostly through the same methods that
// asked for it.
void VelmApp::run_pending(const PendingAction& action) {
    std::visit(Overloaded{
                   [&](const pending::Open& a) {
                       // With the flag still set, open_file would show the same dialog again
                       // instead of opening the note.
                       if (document.doc()) document.doc()->dirty = false;
                       open_file(a.path, a.position);
                   },
                   [&](const pending::NewNote& a) { prompt_new_note(a.parent); },
                   [&](const pending::CloseWindow&) {
                       // Set before the close is sent, so that handle_close_request lets it
                       // through without asking again about a note still marked dirty.
                       close_confirmed = true;
                       ctx->send_close();
                   },
                   [&](const pending::Revert&) { revert_edit(); },
                   [&](const pending::CloseNote&) { document.close(); },
                   [&](const pending::Delete& a) { delete_path(a.path); },
                   [&](const pending::Move& a) { move_item(a.source, a.target); },
                   [&](const pending::ResolveConflict& a) { apply_conflict_action(a.action, a.copy); },
               },
               action);
}

// Asks nothing itself; the check for unsaved text is made by handle_close_request when a frame
// begins.
void VelmApp::request_close() { ctx->send_close(); }

}  // namespace velmora::app
