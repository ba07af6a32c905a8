// The desktop's default-application launcher (xdg-open): opens folders,
// files and web addresses. The target is passed as one argument, never
// through a shell.
#pragma once

#include <filesystem>
#include <string_view>

#include "utils/result.hpp"

namespace velmora::platform {

// Opens a file or folder (made absolute first, so that the opener never
// reads it as an option or an address), waiting until the opener ends.
Status open_path(const std::filesystem::path& path);

// Opens a web address in the browser, waiting until the opener ends.
Status open_url(std::string_view url);

}  // namespace velmora::platform
