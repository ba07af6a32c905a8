// What the user reads when an operation they asked for fails: the note
// manager's refusals, a file chooser that is missing or failed, a backup
// that cannot be restored and a folder without legacy data are told in
// the user's language; any other failure shows its whole cause chain.
#pragma once

#include <string>
#include <string_view>

#include "i18n/texts.hpp"
#include "utils/result.hpp"

namespace velmora::app {

// The table's text for `error` when it is of a kind the window knows,
// otherwise the error's whole chain. "{p}" names `item` (the note, folder or
// file the operation was about), or `name` (the name asked
// for, when one was) where the name was refused.
std::string failure_text(const i18n::Table& t, const Error& error, std::string_view item,
                         std::string_view name = {});

}  // namespace velmora::app
