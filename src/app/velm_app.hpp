// VelmApp: the whole state of the running application and what it decides.
// The window (ui::MainWindow) draws this state each frame, reports what
// the user chose (a Command, a panel's choice) and hands it back here to
// be carried out. Other threads reach the state only through the
// background and search channels, the shared sync status and the repaint
// callback. The parts with rules of their own (the open note and the
// editor's requests, the modal dialog, the background jobs, the sync view)
// keep their state private behind small interfaces.
//
// Its operations live in several files: velm_app.cpp (construction, save,
// exit, status and error), commands.cpp (carry_out and what only commands
// do), frame_steps.cpp (the frame's non-drawing steps), pickers.cpp,
// jobs.cpp (background jobs and their messages), note_ops.cpp (note
// operations) and conflict_results.cpp. Nothing here draws, app/ never
// includes ui/, and velmora_app does not link the window (tests/layout
// checks both).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/background_jobs.hpp"
#include "app/bg_msg.hpp"
#include "app/command.hpp"
#include "app/conflicts_view.hpp"
#include "app/dialog.hpp"
#include "app/document.hpp"
#include "app/modal_dialog.hpp"
#include "app/editor_requests.hpp"
#include "app/look.hpp"
#include "app/records.hpp"
#include "app/settings_copy.hpp"
#include "app/sync_view.hpp"
#include "app/toolkit.hpp"
#include "config/app_paths.hpp"
#include "config/settings.hpp"
#include "i18n/texts.hpp"
#include "notes/io_lock.hpp"
#include "notes/manager.hpp"
#include "program_version.hpp"
#include "notes/search.hpp"
#include "notes/tree.hpp"
#include "notes/watcher.hpp"
#include "sync/conflict/copies.hpp"
#include "sync/status.hpp"
#include "sync/worker/worker.hpp"
#include "update/check.hpp"
#include "utils/channel.hpp"

namespace velmora::app {

// The "Resolve conflicts" window's state.
using ConflictsView = ConflictsWindow;

class VelmApp {
public:
    // Parts that tests switch off: the fonts (they need a real atlas), the
    // folder watcher and the sync worker thread.
    struct Options {
        bool install_fonts = true;  // through `look`, when it has fonts
        bool start_watcher = true;
        bool start_worker = true;
        // Google's and the maker's services, or the stand-ins of a test.
        sync::worker::Endpoints sync_endpoints{};
        update::Endpoint update_endpoint = update::maker_endpoint();
        // The window's fonts and colours (ui::look()); none: no fonts or
        // colours are set up.
        Look look{};
        // How the folder watcher starts (a test puts a failure here).
        std::function<Result<notes::watcher::NotesWatcher>(const std::filesystem::path&,
                                                          notes::watcher::NotesWatcher::Callback)>
            watcher_start = [](const std::filesystem::path& dir, notes::watcher::NotesWatcher::Callback on_change) {
                return notes::watcher::NotesWatcher::start(dir, std::move(on_change));
            };
    };

    VelmApp(std::shared_ptr<Toolkit> ctx, config::AppPaths paths, config::Settings settings);
    VelmApp(std::shared_ptr<Toolkit> ctx, config::AppPaths paths, config::Settings settings, Options options);
    ~VelmApp();

    // --- what the window loop asks of the application ---
    void save();     // save_settings; every 30 s and before closing
    void on_exit();  // save_settings, then stop the worker

    // Carries out a command of the toolbar, its menus or a shortcut.
    void carry_out(const Command& command);

    // --- fields ---
    config::AppPaths paths;
    config::Settings settings;
    bool settings_dirty = false;
    notes::IoLock io_lock;
    notes::manager::NoteManager manager;
    std::optional<notes::watcher::NotesWatcher> watcher;
    // What the watcher saw, for the sync worker's runs.
    std::shared_ptr<notes::ChangeFeed> folder_changes = std::make_shared<notes::ChangeFeed>();
    std::vector<notes::manager::TreeNode> tree;
    std::set<std::string> expanded;  // RelPath keys of expanded folders
    std::optional<std::string> selected;
    // The open note with the editor's requests, caret and selection.
    Document document;
    SearchState search;
    // The background jobs, their channel and the busy caption.
    Jobs jobs;
    utils::Sender<notes::search::SearchEvent> search_tx;
    utils::Receiver<notes::search::SearchEvent> search_rx;
    // The worker's status, the "Cloud Sync" window and the change counter.
    SyncView sync_view;
    sync::worker::SyncWorker worker;
    // The one modal dialog; whoever needs an answer shows one.
    ModalDialog dialog;
    std::optional<std::string> status_message;
    double status_time = 0;
    UpdateState update = update_state::Idle{};
    bool about_open = false;
    std::optional<ConflictsView> conflicts_view;
    bool close_confirmed = false;
    bool picker_open = false;  // a native picker is showing
    std::shared_ptr<Toolkit> ctx;
    std::string font_description;
    // The open Settings window's copy; present exactly while it is open.
    std::optional<settings_view::SettingsCopy> settings_copy;

    // --- small shared operations ---
    const i18n::Table& tr() const { return i18n::texts(settings.language); }
    void set_status(std::string text);
    void show_error(std::string text);
    // Logs the failure's English chain and shows it to the user in the
    // language of the window (see failure_text for `item` and `name`).
    void show_failure(const Error& error, std::string_view item, std::string_view name = {});
    void save_settings();
    sync::worker::SyncConfig sync_config() const;
    sync::status::SyncState sync_busy() const;
    std::function<void()> repaint_callback() const;
    // What a crash left in the notes folder (temporary files, interrupted
    // replacements) is left to the folder's start-up job
    // (start_folder_jobs).
    static notes::manager::NoteManager open_manager(const config::AppPaths& paths,
                                                    const notes::IoLock& io_lock);
    void start_watcher();
    // Keeps a started watcher, its changes counted for the sync.
    void keep_watcher(notes::watcher::NotesWatcher started);
    // A watcher that could not start (the system's inotify limit, most
    // often): logged, and the user is told once that changes made by other
    // programs show after Refresh.
    void watcher_unavailable(const Error& error);
    // The same notice, once, when the running watcher has left a folder out
    // (the limit reached at its start or later, for a new folder).
    void check_watcher_coverage();
    // What the watcher does with a batch of changed paths (on its thread).
    notes::watcher::NotesWatcher::Callback watcher_callback() const;
    // Sends a command when the worker handle has its sender.
    void send_worker(sync::worker::Command command);

    // --- background jobs ---
    void spawn_bg(std::function<BgMsg()> job);
    void refresh_tree();
    // The file-system work of taking up the notes folder (at start, and
    // when Settings names another), on a background job so that no frame
    // waits for it: dealing with what a crash left in the
    // notes folder (NoteManager::clean_up_leftovers, under the I/O lock),
    // starting the watcher (when `watch`; before the tree
    // is read, so that no change falls in between) and reading the tree.
    void start_folder_jobs(bool watch);
    void open_conflicts();
    // Scans the notes folder for conflict copies on a background job; the
    // open window shows only a spinner (and takes no choice) until the
    // list arrives.
    void scan_conflicts();
    void start_backup();
    void handle_bg(BgMsg msg);
    void drain_background();

    // --- note operations ---
    void open_file(const RelPath& path, std::optional<CharRange> position = std::nullopt);
    void load_file(const RelPath& path);
    void begin_edit();
    void revert_edit();
    bool save_current(bool force);
    void save_as_copy();
    void open_todo();
    void open_startup_note();
    void check_disk_changes();
    // Deletes a note or folder; asks about unsaved edits first when the
    // open note is the item or lies inside it.
    void delete_path(const RelPath& path);
    // Moves an item into a folder (none: the top); asks about unsaved
    // edits first in the same way.
    void move_item(const RelPath& source, const std::optional<RelPath>& target);
    // After a rename or move made here: the open note's path and the open
    // conflicts rows that the conflicts window reads follow the item.
    void rebase_open_path(const RelPath& from, const RelPath& to);
    void after_local_change();
    void prompt_new_note(std::optional<RelPath> parent);
    void prompt_new_folder(std::optional<RelPath> parent);
    void run_pending(const PendingAction& action);
    // Closes the window (asking first about unsaved edits).
    void request_close();

    // --- the editor's side (editor_report.cpp) ---
    // Takes in what the editor did this frame: the text changed, the
    // version it edits, the caret and the selection.
    void take_editor_report(const EditorReport& report);
    // Carries out the button pressed on the banner about the file on disk.
    void answer_banner(BannerChoice choice);

    // --- conflicts ---
    // Carries out a choice of the conflicts window; asks about unsaved
    // edits of the open note first when the choice closes or replaces it.
    void apply_conflict_action(const ConflictAction& action, const sync::conflict::ConflictCopy& copy);
    Status keep_other_version(const sync::conflict::ConflictCopy& copy);
    Status save_merged(const sync::conflict::ConflictCopy& copy, std::string_view merged);
    // Reads the conflicts window's selected copy on a background job when
    // its texts are asked for (large files); compares its texts when they
    // are not yet compared: at once when they are small, else on a
    // background job; and builds the starting text of a manual merge of
    // large texts asked for.
    void compare_selected_copy();

    // --- one frame's steps (frame_steps.cpp), around the window's drawing ---
    // Takes in background and search results and sync changes, and handles
    // the close request; true when shortcuts and the wheel zoom may act (no
    // dialog open).
    bool begin_frame();
    void drain_search();
    void check_sync_changes();
    // True when the frame may go on with shortcuts (no dialog open).
    bool handle_close_request();
    void apply_zoom(float wheel_steps);
    void update_title();
    void end_of_frame();
    // The title the window should show now.
    std::string window_title() const;

    // --- operations of the commands (commands.cpp, pickers.cpp) ---
    // The font size changed by `delta` steps of 2 (toolbar, shortcuts).
    void zoom_by(float delta);
    // The search shortcut: focus the keyword box, show the panel, take a
    // one-line selection as the keyword.
    void focus_search();
    // The editor's selection ordered (start, end), when a note is open and
    // the selection is not empty: what Copy copies.
    std::optional<CharRange> copyable_selection() const;
    void pick_restore();
    void pick_legacy_import();
    // The Settings window's "Browse…": the answer goes into the open copy.
    void pick_notes_folder(std::optional<std::filesystem::path> start);
    // Opens a picker on a job of its own (one at a time); its answer comes
    // back as bg::Picked.
    void start_picker(bg::PickFor purpose, std::function<platform::PickResult()> run);
    // The window the pickers stay above.
    platform::ParentWindow picker_parent() const;
    void take_pick(bg::Picked& picked);
    void start_update_check();
    // Switches the interface language and tells the worker.
    void switch_language();
    void set_color_scheme(config::ColorScheme scheme);
    void set_theme(config::ThemeChoice theme);

private:
    using SearchChannel =
        std::pair<utils::Sender<notes::search::SearchEvent>, utils::Receiver<notes::search::SearchEvent>>;
    VelmApp(std::shared_ptr<Toolkit> ctx, config::AppPaths paths, config::Settings settings, Options options,
            SearchChannel search);

    // What each background message does (jobs.cpp), one kind each.
    void take_bg(bg::Tree& m);
    void take_bg(bg::WatcherStarted& m);
    void take_bg(bg::FilesChanged& m);
    void take_bg(bg::BackupDone& m);
    void take_bg(bg::RestoreInspected& m);
    void take_bg(bg::RestoreDone& m);
    void take_bg(bg::LegacyScanned& m);
    void take_bg(bg::LegacyImported& m);
    void take_bg(bg::ConflictsLoaded& m);
    void take_bg(bg::CopyTextsRead& m);
    void take_bg(bg::ConflictCompared& m);
    void take_bg(bg::MergePrepared& m);
    void take_bg(bg::Picked& m);
    void take_bg(bg::UpdateChecked& m);
    // After a job that changed the notes folder: the tree, the open note
    // and the worker catch up.
    void after_folder_job();

    // Puts the glyphs of the live language's interface texts into the
    // font atlas; at start and after every frame (the language can change).
    void want_interface_texts();
    // Whether the look has fonts and the options ask for them.
    bool fonts_installed() const;
    // Asks the look's fonts for the characters of `text` (none: nothing).
    void want_text(std::string_view text) const;

    void carry_out_act(Act act);
    // New note, asking about unsaved edits of the open note first.
    void new_note();
    void copy_selection();
    void finish_search(const notes::search::SearchEvent::Done& done);
    // Opens the large-deletion dialog once per request of the worker.
    void prompt_mass_delete();
    // The status-bar notice that outside changes show after Refresh, given
    // once per run.
    void tell_outside_changes_need_refresh();

    Options options_;
    bool watcher_notice_given_ = false;
    std::optional<config::Language> fonts_language_;  // whose texts the atlas holds
    // The frame's own bookkeeping (frame_steps.cpp).
    std::string last_title_;                 // the title last given to the window
    bool mass_delete_prompted_ = false;      // asked about this large deletion already
    float zoom_remainder_ = 0;               // wheel steps not yet a whole zoom step
};

// The program's version, shown and sent to the update service.
inline constexpr const char* kVersion = kProgramVersion;

}  // namespace velmora::app
