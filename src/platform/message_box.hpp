// A warning shown by the desktop's own dialog program, zenity or kdialog,
// run as a child process with an argument vector (no shell, the text is
// never read as markup), blocking the caller until the user closes it.
#pragma once

#include <string>
#include <vector>

#include "utils/result.hpp"

namespace velmora::platform {

// The argument vector for `program` ("…/zenity" or "…/kdialog").
std::vector<std::string> message_box_argv(const std::string& program, const std::string& title,
                                          const std::string& text);

// Shows the warning and waits until it is closed. An error when no such
// program is found or it could not show the message.
Status show_message_box(const std::string& title, const std::string& text);

}  // namespace velmora::platform
