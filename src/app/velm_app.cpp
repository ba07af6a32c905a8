/*
 * Sets up the application state, saves it on exit and provides the small operations that the rest
 * of the application shares: status, errors, settings, sync configuration and the folder watcher.
 * The constructors delegate to a private one that opens the note manager, prepares the look,
 * spawns the worker and then starts the note and folder work. Callbacks given to other threads
 * hold their own handles and reach the state through a channel, never through the application
 * object.
 */
#include "app/velm_app.hpp"

#include "app/failure_text.hpp"
#include "notes/storage.hpp"
#include "sync/database/db_move_journal.hpp"
#include "utils/log.hpp"

using velmora::i18n::Text;

namespace velmora::app {

namespace {
constexpr const char* kTarget = "velmora::app";
}  // namespace

VelmApp::VelmApp(std::shared_ptr<Toolkit> ctx, config::AppPaths paths, config::Settings settings)
    : VelmApp(std::move(ctx), std::move(paths), std::move(settings), Options{}) {}

// The channel is created as an argument because its two ends come as one pair, yet initialise two
// separate members.
VelmApp::VelmApp(std::shared_ptr<Toolkit> ctx, config::AppPaths paths, config::Settings settings,
                 Options options)
    : VelmApp(std::move(ctx), std::move(paths), std::move(settings), options,
              utils::channel<notes::search::SearchEvent>()) {}

// Members initialise in the order the class declares them, not as listed here. paths and io_lock
// must stay declared before manager, which uses both, and ctx after jobs, because jobs takes
// ctx_in before it is moved from.
VelmApp::VelmApp(std::shared_ptr<Toolkit> ctx_in, config::AppPaths paths_in, config::Settings settings_in,
                 Options options, SearchChannel search_ch)
    : paths(std::move(paths_in)),
      settings(std::move(settings_in)),
      io_lock(std::make_shared<std::mutex>()),
      manager(open_manager(paths, io_lock)),
      jobs(ctx_in),
      search_tx(std::move(search_ch.first)),
      search_rx(std::move(search_ch.second)),
      ctx(std::move(ctx_in)),
      options_(options) {
    if (fonts_installed()) {
        // The interface texts of the current language go into the first
        // atlas (another language's join when it is chosen).
        want_interface_texts();
        font_description = options_.look.install_fonts(*ctx, settings.font_size);
    }
    if (options_.look.set_colors) options_.look.set_colors(settings.color_scheme);
    ctx->set_theme_preference(preference_of(settings.theme));
    // The worker gets the same io_lock as the manager and the same change feed that keep_watcher
    // hands to the watcher, so both sides work on shared objects.
    if (options_.start_worker)
        worker = sync::worker::SyncWorker::spawn(paths.internal_dir / config::kSyncDbName, sync_config(), io_lock,
                                                 sync_view.status(), repaint_callback(), options_.sync_endpoints,
                                                 folder_changes);
    open_startup_note();
    start_folder_jobs(options_.start_watcher);
}

VelmApp::~VelmApp() = default;

void VelmApp::save() { save_settings(); }

void VelmApp::on_exit() {
    save_settings();
    if (worker.has_sender()) worker.shutdown();
}

void VelmApp::want_interface_texts() {
    // Called again after every frame, so an unchanged language returns at once and the texts are
    // requested only after a switch.
    if (!fonts_installed() || fonts_language_ == settings.language) return;
    fonts_language_ = settings.language;
    for (auto text : tr().entries) options_.look.want_text(text);
}

bool VelmApp::fonts_installed() const {
    return options_.install_fonts && options_.look.install_fonts && options_.look.want_text;
}

void VelmApp::want_text(std::string_view text) const {
    if (options_.look.want_text) options_.look.want_text(text);
}

void VelmApp::set_status(std::string text) {
    status_message = std::move(text);
    status_time = ctx->time();
    // Asks for a frame three seconds later, so the window is drawn again even if no input arrives.
    ctx->request_repaint_after(3.0);
}

void VelmApp::show_error(std::string text) {
    dialog.show(dialogs::kind::Message{std::string(tr()[Text::Error]), std::move(text)});
}

void VelmApp::show_failure(const Error& error, std::string_view item, std::string_view name) {
    log::get(kTarget)->warn("{}", error.full());
    show_error(failure_text(tr(), error, item, name));
}

void VelmApp::save_settings() {
    if (auto st = settings.save(paths.config_file); !st)
        log::get(kTarget)->error("saving settings: {}", st.error().full());
    settings_dirty = false;
}

// Builds an independent copy of the settings; later changes reach the worker only when they are
// sent to it.
sync::worker::SyncConfig VelmApp::sync_config() const {
    sync::worker::SyncConfig c;
    c.notes_dir = paths.notes_dir;
    c.trash_dir = paths.internal_dir / config::kTrashDirName;
    c.device_label = settings.sync.device_label();
    // Widened before multiplying, so the product is computed in 64 bits; 5 minutes become 300
    // seconds.
    c.interval = std::chrono::seconds(static_cast<std::int64_t>(settings.sync.interval_minutes) * 60);
    // Shifting by 20 turns megabytes into bytes: 50 becomes 52,428,800. The cast comes first
    // because 4096 already gives 2^32, too large for 32 bits.
    c.max_file_bytes = static_cast<std::uint64_t>(settings.sync.max_file_mb) << 20;
    c.auto_sync = settings.sync.auto_sync;
    c.paused = settings.sync.paused;
    c.client_id = settings.google.client_id;
    c.client_secret = settings.google.client_secret;
    c.scope = settings.google.scope;
    c.language = settings.language;
    return c;
}

sync::status::SyncState VelmApp::sync_busy() const {
    return sync_view.status()->read([](const sync::status::SyncStatus& s) { return s.state; });
}

std::function<void()> VelmApp::repaint_callback() const {
    // Capturing a copy of the shared pointer instead of this keeps the toolkit alive for as long
    // as the callback exists.
    auto handle = ctx;
    return [handle] { handle->request_repaint(); };
}

// Static because it runs in the constructor's initialiser list, before the object is complete.
// Failures are logged and a manager is returned regardless, so startup continues without a journal
// if its database cannot be opened.
notes::manager::NoteManager VelmApp::open_manager(const config::AppPaths& paths,
                                                  const notes::IoLock& io_lock) {
    auto log = log::get(kTarget);
    notes::manager::NoteManager m(paths.notes_dir, paths.internal_dir / config::kTrashDirName, io_lock);
    if (auto st = m.ensure_root(); !st) log->error("{}", st.error().full());
    if (auto journal = sync::database::DbMoveJournal::open(paths.internal_dir / config::kSyncDbName); journal.ok())
        m.journal = std::move(*journal);
    else
        log->error("move journal unavailable: {}", journal.error().full());
    return m;
}

notes::watcher::NotesWatcher::Callback VelmApp::watcher_callback() const {
    auto tx = jobs.sender();
    auto handle = ctx;
    return [tx, handle](std::vector<notes::paths::RelPath> changed) {
        // Sent before the repaint request, so the batch is already queued when the requested frame
        // drains the channel.
        tx.send(bg::FilesChanged{std::move(changed)});
        handle->request_repaint();
    };
}

// The new watcher is started before the old one is dropped, so a failed start leaves an existing
// watcher in place.
void VelmApp::start_watcher() {
    auto started = options_.watcher_start(paths.notes_dir, watcher_callback());
    if (started.ok()) {
        watcher.reset();
        keep_watcher(std::move(*started));
        check_watcher_coverage();
    } else {
        watcher_unavailable(started.error());
    }
}

void VelmApp::keep_watcher(notes::watcher::NotesWatcher started) {
    watcher.emplace(std::move(started));
    watcher->feed(folder_changes);
}

void VelmApp::watcher_unavailable(const Error& error) {
    log::get(kTarget)->warn("file watcher unavailable: {}", error.full());
    tell_outside_changes_need_refresh();
}

void VelmApp::check_watcher_coverage() {
    if (watcher && watcher->unwatched_folders() > 0) tell_outside_changes_need_refresh();
}

void VelmApp::tell_outside_changes_need_refresh() {
    // Shared by a failed start and by incomplete coverage, so whichever happens first uses up the
    // single notice.
    if (watcher_notice_given_) return;
    watcher_notice_given_ = true;
    set_status(std::string(tr()[Text::WatcherUnavailable]));
}

// Without a sender, as when the worker was never started, the command is dropped silently.
void VelmApp::send_worker(sync::worker::Command command) {
    if (worker.has_sender()) worker.send(std::move(command));
}

}  // namespace velmora::app
