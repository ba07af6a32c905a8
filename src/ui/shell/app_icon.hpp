// The window icon: the PNG embedded in the program, decoded at start.
#pragma once

#include <optional>

#include "ui/shell/window.hpp"

namespace velmora::ui {

// The decoded icon, or nothing when it cannot be decoded.
std::optional<RgbaImage> decode_app_icon();

}  // namespace velmora::ui
