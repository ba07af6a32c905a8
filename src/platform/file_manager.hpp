// Showing an item in the desktop's file manager.
#pragma once

#include <filesystem>

#include "utils/result.hpp"

namespace velmora::platform {

// Asks the file manager over D-Bus (org.freedesktop.FileManager1.ShowItems)
// to show the item selected; when no file manager answers, opens the
// item's folder with the default opener instead, without waiting for it.
Status show_in_file_manager(const std::filesystem::path& path);

}  // namespace velmora::platform
