/*
 * Sets up the engine's owned state, swaps its settings between runs and sends each message to both
 * the application log and sync.db.
 */
#include "sync/engine/engine.hpp"

#include "sync/database/sync_log.hpp"
#include "utils/log.hpp"

namespace velmora::sync::engine {

SyncEngine::SyncEngine(EngineSettings settings_in, database::Connection db_in,
                       google_drive::client::DriveClient drive_in, IoLock io_lock_in)
    : settings(std::move(settings_in)),
      db(std::move(db_in)),
      drive(std::move(drive_in)),
      io_lock(std::move(io_lock_in)) {
    // Action bodies dereference the lock unchecked, so a null one becomes a private mutex, which
    // excludes no other component.
    if (!io_lock) io_lock = std::make_shared<std::mutex>();
    held_.set_age_limit(HELD_RESULTS_AT_MOST);
}

void SyncEngine::replace_settings(EngineSettings settings_in) {
    settings = std::move(settings_in);
    kept_scan_.reset();  // of another folder or size limit, perhaps
}

void SyncEngine::log(database::LogLevel level, const std::string& message) {
    auto lvl = spdlog::level::info;
    if (level == database::LogLevel::Error) lvl = spdlog::level::err;
    else if (level == database::LogLevel::Warn) lvl = spdlog::level::warn;
    auto logger = velmora::log::get("velmora::sync::engine");
    // Passing the message as an argument keeps braces in it, say from a note's name, from being
    // parsed as format fields.
    if (logger->should_log(lvl)) logger->log(lvl, "{}", message);
    // Runs even when the logger's level filtered the line out above.
    database::log(db, level, message);
}

}  // namespace velmora::sync::engine
