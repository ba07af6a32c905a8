// The worker's care for the notes folder before its first run: a case-only
// rename that a crash cut short is put in place first, so that no run
// ever meets the item parked and takes it for deleted.
#include <mutex>
#include <system_error>

#include "notes/storage.hpp"
#include "sync/worker/worker.hpp"

namespace velmora::sync::worker {

void Worker::finish_interrupted_renames() {
    std::error_code ec;
    if (config.notes_dir.empty() || !std::filesystem::is_directory(config.notes_dir, ec)) return;
    std::unique_lock<std::mutex> lock;
    if (io_lock) lock = std::unique_lock(*io_lock);
    notes::storage::cleanup_temp_files(config.notes_dir);
}

}  // namespace velmora::sync::worker
