// The application's fonts and colours, drawn with this window's fonts
// and style.
#pragma once

#include "app/look.hpp"

namespace velmora::ui {

app::Look look();

}  // namespace velmora::ui
