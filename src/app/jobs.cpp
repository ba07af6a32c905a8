// The application's background jobs (the tree refresh, the start-up
// work, the conflicts scan, the backup) and what each of their messages
// does when the frame takes it in. Jobs run through `jobs`
// (app/background_jobs.hpp); each takes copies of what it needs.
#include <thread>

#include "app/dialog_answers.hpp"
#include "app/velm_app.hpp"
#include "backup/create.hpp"
#include "notes/storage.hpp"
#include "i18n/fmt.hpp"
#include "utils/log.hpp"
#include "platform/reveal.hpp"

using velmora::i18n::Text;

namespace velmora::app {

namespace {
constexpr const char* kTarget = "velmora::app";
}  // namespace

void VelmApp::spawn_bg(std::function<BgMsg()> job) { jobs.spawn(std::move(job)); }

void VelmApp::refresh_tree() {
    auto dir = paths.notes_dir;
    spawn_bg([dir] { return BgMsg(bg::Tree{notes::manager::build_tree(dir)}); });
}

void VelmApp::start_folder_jobs(bool watch) {
    auto dir = paths.notes_dir;
    auto trash = manager.trash;
    auto system_trash = manager.system_trash;
    const bool os_trash = settings.use_os_trash;
    auto lock = io_lock;
    auto on_change = watch ? watcher_callback() : notes::watcher::NotesWatcher::Callback{};
    auto tx = jobs.sender();
    auto handle = ctx;
    auto start_watcher = options_.watcher_start;
    std::thread([dir, trash, system_trash, os_trash, lock, on_change = std::move(on_change), start_watcher, tx,
                 handle] {
        {
            // What a crash left behind is dealt with before the watcher and
            // the tree see the folder.
            notes::manager::NoteManager leftovers(dir, trash, lock);
            leftovers.system_trash = system_trash;
            leftovers.clean_up_leftovers(os_trash);
        }
        if (on_change) tx.send(bg::WatcherStarted{dir, start_watcher(dir, on_change)});
        tx.send(bg::Tree{notes::manager::build_tree(dir)});
        handle->request_repaint();
    }).detach();
}

void VelmApp::open_conflicts() {
    conflicts_view = ConflictsView{};
    // Rows whose copy has gone are closed by the worker, so that the sync
    // state follows.
    send_worker(sync::worker::command::CloseGoneConflicts{});
    scan_conflicts();
}

void VelmApp::scan_conflicts() {
    // Numbered across the process, so that no window, however often it is
    // opened again, takes the list of a scan it did not ask for.
    static std::uint64_t scans_started = 0;
    const std::uint64_t scan = ++scans_started;
    if (conflicts_view) {
        conflicts_view->loading = true;
        conflicts_view->scan = scan;
    }
    auto dir = paths.notes_dir;
    // The open rows pair each copy with its own note.
    auto rows = sync_view.status()->read([](const sync::status::SyncStatus& s) { return s.conflicts; });
    spawn_bg([scan, dir, rows = std::move(rows)] {
        return BgMsg(bg::ConflictsLoaded{scan, sync::conflict::scan_conflict_copies(dir, rows)});
    });
}

void VelmApp::start_backup() {
    jobs.set_busy(std::string(tr()[Text::Backup]) + "…");
    auto notes = paths.notes_dir;
    auto backups = paths.backups_dir;
    spawn_bg([notes, backups] { return BgMsg(bg::BackupDone{backup::create_backup(notes, backups)}); });
}

void VelmApp::drain_background() {
    while (auto msg = jobs.try_next()) handle_bg(std::move(*msg));
}

void VelmApp::handle_bg(BgMsg msg) {
    std::visit([this](auto& m) { take_bg(m); }, msg);
}

void VelmApp::take_bg(bg::Tree& m) {
    tree = std::move(m.nodes);
    log::get(kTarget)->debug("note tree ready: {} top-level entries", tree.size());
}

void VelmApp::take_bg(bg::WatcherStarted& m) {
    // A watcher started since (for another folder) stays.
    if (watcher || m.notes_dir != paths.notes_dir) return;
    if (m.watcher.ok()) {
        keep_watcher(std::move(*m.watcher));
        check_watcher_coverage();
    } else {
        watcher_unavailable(m.watcher.error());
    }
}

void VelmApp::take_bg(bg::FilesChanged& m) {
    check_watcher_coverage();
    refresh_tree();
    send_worker(sync::worker::command::LocalChanged{});
    const OpenDoc* doc = document.doc();
    if (!doc) return;
    for (const auto& p : m.paths) {
        if (doc->path == p || doc->path.is_within(p)) {
            check_disk_changes();
            break;
        }
    }
}

void VelmApp::take_bg(bg::BackupDone& m) {
    jobs.clear_busy();
    if (!m.zip.ok()) return show_error(std::string(tr()[Text::BackupFailed]) + m.zip.error().full());
    dialog.show(dialogs::kind::Message{std::string(tr()[Text::Backup]),
                                       std::string(tr()[Text::BackupCreated]) + m.zip->string()});
    (void)utils::reveal_in_file_manager(*m.zip);
}

void VelmApp::take_bg(bg::RestoreInspected& m) {
    jobs.clear_busy();
    if (!m.preview.ok()) return show_failure(m.preview.error(), m.archive.filename().string());
    dialog.show(dialogs::kind::RestoreBackup{std::move(*m.preview), false});
}

void VelmApp::take_bg(bg::RestoreDone& m) {
    jobs.clear_busy();
    if (!m.report.ok()) {
        log::get(kTarget)->warn("{}", m.report.error().full());
        if (m.room_lacking) return show_error(dialogs::no_room_text(*m.room_lacking, tr()));
        return show_error(m.report.error().full());
    }
    const auto& t = tr();
    dialog.show(dialogs::kind::Message{
        std::string(t[Text::RestoreTitle]),
        i18n::fmt(t[Text::RestoreFinished],
                  {{"w", std::to_string(m.report->written)}, {"s", std::to_string(m.report->skipped)}})});
    after_folder_job();
    send_worker(sync::worker::command::LocalChanged{});
}

void VelmApp::take_bg(bg::LegacyScanned& m) {
    jobs.clear_busy();
    if (!m.scan.ok()) return show_failure(m.scan.error(), m.folder.string());
    dialog.show(dialogs::kind::ImportLegacy{std::move(*m.scan), true, true});
}

void VelmApp::take_bg(bg::LegacyImported& m) {
    jobs.clear_busy();
    const auto& t = tr();
    std::string text = i18n::fmt(t[Text::ImportFinished], {{"c", std::to_string(m.report.created)},
                                                          {"r", std::to_string(m.report.renamed)},
                                                          {"i", std::to_string(m.report.skipped)}});
    for (const auto& e : m.report.errors) text += "\n• " + e;
    dialog.show(dialogs::kind::Message{std::string(t[Text::ImportLegacyTitle]), std::move(text)});
    after_folder_job();
    // The imported notes are a local change like any other; an upload
    // asked for in the dialog syncs them at once instead.
    if (m.upload)
        send_worker(sync::worker::command::SyncNow{});
    else
        send_worker(sync::worker::command::LocalChanged{});
}

void VelmApp::after_folder_job() {
    refresh_tree();
    check_disk_changes();
}

void VelmApp::take_bg(bg::ConflictsLoaded& m) {
    if (!conflicts_view || m.scan != conflicts_view->scan) return;
    conflicts_view->take_scan(std::move(m.copies));
}

void VelmApp::take_bg(bg::CopyTextsRead& m) {
    if (!conflicts_view) return;
    conflicts_view->take_texts(m.selection, std::move(m.texts));
    if (m.lines) conflicts_view->take_diff(m.selection, std::move(*m.lines));
}

void VelmApp::take_bg(bg::ConflictCompared& m) {
    if (conflicts_view) conflicts_view->take_diff(m.selection, std::move(m.lines));
}

void VelmApp::take_bg(bg::MergePrepared& m) {
    if (conflicts_view) conflicts_view->take_merge(m.selection, std::move(m.text), std::move(m.texts));
}

void VelmApp::take_bg(bg::Picked& m) { take_pick(m); }

void VelmApp::take_bg(bg::UpdateChecked& m) {
    if (m.info.ok())
        update = update_state::Done{std::move(*m.info)};
    else
        update = update_state::Failed{m.info.error().full()};
}

}  // namespace velmora::app
