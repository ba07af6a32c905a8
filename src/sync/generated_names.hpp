// Names that the sync makes up itself for a Drive item whose name is
// already in use locally ("report (2).txt"). They stay valid names (at most
// notes::paths::MAX_NAME_BYTES bytes), so the other device, which
// sanitises every Drive name, arrives at the very same name.
#pragma once

#include <string>
#include <string_view>

namespace velmora::sync {

// "stem (n).ext" by the extension rule of note names; when that is too
// long the stem is shortened (whole characters), the number and the
// extension kept.
std::string numbered_name(std::string_view name, unsigned n);

}  // namespace velmora::sync
