// The worker's handling of each command from the window.
#include "sync/conflict/gone_copies.hpp"
#include "sync/database/conflicts.hpp"
#include "sync/worker/worker.hpp"
#include "utils/overloaded.hpp"

namespace velmora::sync::worker {

// The result tells Worker::turn whether to go on: Shutdown gives false, SignIn passes on what
// complete_sign_in returns, and the other commands give true. SignIn is handed the channel itself
// because commands can arrive while it waits.
bool Worker::handle_command(Command command, utils::Receiver<Command>& commands) {
    return std::visit(
        utils::Overloaded{
            [&](command::SignIn&) { return complete_sign_in(commands); },
            // A running sign-in takes this itself; outside one it means nothing.
            [](command::CancelSignIn&) { return true; },
            [&](command::SignOut& c) {
                sign_out(c.revoke);
                return true;
            },
            [&](command::SyncNow&) {
                // Without an engine the request is dropped. With one, the failure count restarts
                // before the run, so earlier failures do not add to it.
                if (engine) {
                    failures = 0;
                    run_sync();
                }
                return true;
            },
            [&](command::SetPaused& c) {
                config.paused = c.paused;
                if (c.paused) {
                    // Consent to a large deletion ends with a pause and has to be given again
                    // after resuming.
                    allowed_deletion.reset();
                    apply_paused_state(engine != nullptr);
                } else if (engine) {
                    status_connected();
                    // Due at once, but Worker::turn arms the deadline only while auto_sync is on.
                    next_sync = now();
                }
                return true;
            },
            [&](command::LocalChanged&) {
                if (!engine) return true;
                if (config.auto_sync) {
                    // Each further change overwrites the deadline, so a burst of edits ends in one
                    // run: changes at 0 and at half a delay lead to a single run at one and a half
                    // delays.
                    next_sync = now() + kLocalChangeDelay;
                } else {
                    // With automatic runs off, only the number of waiting changes is published; a
                    // count that fails is published as 0.
                    auto count = engine->pending_count();
                    status_pending(count ? *count : 0);
                }
                return true;
            },
            [&](command::UpdateSettings& c) {
                update_settings(std::move(c.config));
                return true;
            },
            [&](command::AllowDeletionAndSync&) {
                // What the window showed is what the user agreed to.
                auto shown = status->read([](const status::SyncStatus& s) { return s.confirm_deletion; });
                allowed_deletion.reset();
                // With (40, 100) published, the consent kept is LargeDeletion{40, 100}. With
                // nothing published, none is kept and the run starts without it.
                if (shown) allowed_deletion = engine::SyncError::LargeDeletion{shown->first, shown->second};
                status_confirmation_cleared();
                run_sync();
                return true;
            },
            [&](command::ResolveConflict& c) {
                if (db) {
                    // A failure leaves the row open; the refresh shows it again.
                    (void)database::resolve_conflict(*db, c.id);
                    // The refresh has to come before the check below, which looks at the published
                    // conflicts and not at the database.
                    refresh_db_status(engine != nullptr);
                }
                bool open = status->read([](const status::SyncStatus& s) { return !s.conflicts.empty(); });
                status_conflicts_checked(open);
                return true;
            },
            [&](command::CloseGoneConflicts&) {
                if (db) {
                    {
                        // Not while a note operation of the window renames or deletes.
                        std::unique_lock<std::mutex> lock;
                        // io_lock may be null; the lock then stays empty and the step runs without
                        // it.
                        if (io_lock) lock = std::unique_lock(*io_lock);
                        // A failure leaves the rows open; the next run closes them.
                        (void)conflict::resolve_gone_copies(*db, config.notes_dir);
                    }
                    // Outside the inner block, so that the note lock is already released while the
                    // status is refreshed.
                    refresh_db_status(engine != nullptr);
                }
                bool open = status->read([](const status::SyncStatus& s) { return !s.conflicts.empty(); });
                status_conflicts_checked(open);
                return true;
            },
            [](command::Shutdown&) { return false; },
        },
        command);
}

}  // namespace velmora::sync::worker
