// The main loop of the "sync-worker" thread: start-up, then, turn after
// turn, whichever comes first of the next command and the deadline of the
// next automatic run. A command or a run is carried out to its end before
// the loop looks at the channel again.
#include "sync/google_drive/token_store.hpp"
#include "sync/worker/worker.hpp"

namespace velmora::sync::worker {

void Worker::run(utils::Receiver<Command>& commands) {
    start_up();
    while (turn(commands)) {
    }
}

void Worker::start_up() {
    namespace token_store = google_drive::token_store;
    finish_interrupted_renames();
    const bool configured = oauth_config().has_value();
    token_store::init_default_store();
    status_started(configured, token_store::store_available());
    if (configured) {
        if (auto token = keychain.load()) {
            // A failed build leaves the state and message it set.
            if (build_engine(std::move(*token))) {
                status_connected();
                next_sync = now();
            }
        }
    }
    refresh_db_status(engine != nullptr);
    apply_paused_state(engine != nullptr);
}

bool Worker::turn(utils::Receiver<Command>& commands) {
    const bool armed = next_sync && engine && !config.paused && config.auto_sync;
    auto wake = clock->wait(commands, armed ? next_sync : std::nullopt);
    switch (wake.kind) {
        case Wakeup::Kind::Deadline:
            next_sync.reset();
            run_sync();
            return true;
        case Wakeup::Kind::Command:
            return handle_command(std::move(*wake.command), commands);
        case Wakeup::Kind::Closed:
            break;
    }
    return false;
}

}  // namespace velmora::sync::worker
