// The desktop's trash (freedesktop trash, through GIO).
#pragma once

#include <filesystem>

#include "utils/result.hpp"

namespace velmora::platform {

// Moves one file or folder to the user's trash; the error says why not
// (no trash on that volume, permissions, ...).
Status move_to_system_trash(const std::filesystem::path& path);

}  // namespace velmora::platform
