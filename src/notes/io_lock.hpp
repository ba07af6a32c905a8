// The notes-folder lock: one mutex without data, made by the application
// and shared by the note manager and the sync engine. Each holds it around
// every check-and-change of files in the notes folder, so neither sees the
// other's half-done step. It guards the disk, not memory, and is never
// held across a Drive request.
#pragma once

#include <memory>
#include <mutex>

namespace velmora::notes {

using IoLock = std::shared_ptr<std::mutex>;

}  // namespace velmora::notes
