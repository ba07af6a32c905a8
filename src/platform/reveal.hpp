// Showing a file or folder in the system's file manager.
#pragma once

#include <filesystem>

#include "utils/result.hpp"

namespace velmora::platform {

// When the path exists, the file manager shows it selected (not waited
// for). Otherwise the nearest folder that is meant (the path itself when
// it is a folder by now, else its parent) is opened with the default
// opener, waiting for it; an opener that fails is the error.
Status reveal_in_file_manager(const std::filesystem::path& path);

}  // namespace velmora::platform

// The name the rest of the program has always called it by.
namespace velmora::utils {
using platform::reveal_in_file_manager;
}  // namespace velmora::utils
