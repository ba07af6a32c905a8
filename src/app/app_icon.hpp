// The window icon: the PNG embedded in the program, decoded at start.
#pragma once

#include <optional>

#include "ui/window.hpp"

namespace velmora::app {

// The decoded icon, or nothing when it cannot be decoded.
std::optional<ui::RgbaImage> decode_app_icon();

}  // namespace velmora::app
