// Open conflicts whose copy has gone: the user deleted the copy by hand, or
// resolved the conflict on another device. Such a row can no longer be
// listed or resolved in the window, so it is closed here, and the sync
// state follows the rows that remain.
#pragma once

#include <filesystem>

#include "sync/database/connection.hpp"
#include "utils/result.hpp"

namespace velmora::sync::conflict {

// Marks resolved every open conflicts row whose copy is no longer a regular
// file below `notes_dir`. Rows without a copy are left alone.
Status resolve_gone_copies(database::Connection& conn, const std::filesystem::path& notes_dir);

}  // namespace velmora::sync::conflict
