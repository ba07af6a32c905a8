// Why a name the user typed cannot be given to a new or renamed note or
// folder, told in the user's language before the note manager is asked.
// The manager applies the same rules again under the I/O lock; these
// texts spare the user its English error for the common cases.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "i18n/texts.hpp"

namespace velmora::app {

// `name` as it would be written into `folder` (the manager's final form:
// trimmed, a new note's ".txt" added): none when it can be used, else the
// message for the first rule it breaks (not a valid name; hidden or
// temporary; already there, letter case ignored). `renaming_from` is the
// item's own current name, which a case-only rename may reuse.
std::optional<std::string> name_refusal(const i18n::Table& t, const std::filesystem::path& folder,
                                        std::string_view name,
                                        std::optional<std::string_view> renaming_from = std::nullopt);

}  // namespace velmora::app
