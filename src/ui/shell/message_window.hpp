// A small window of our own that shows one message with an OK button,
// drawn with the interface fonts (so Chinese shows where the system's
// plain message box has no font for it). For the messages of a start that
// ends before the main window opens.
#pragma once

#include <string>

#include "utils/result.hpp"

namespace velmora::ui {

// Shows the message and returns once the user closed it (OK, Enter,
// Escape or the title bar). An error when no window can be opened.
Status show_message_window(const std::string& title, const std::string& text, const std::string& ok);

}  // namespace velmora::ui
