#include "sync/status.hpp"

#include "i18n/texts.hpp"

namespace velmora::sync::status {

std::string_view label(SyncState state, config::Language lang) {
    auto code = static_cast<std::size_t>(state);
    if (code > 10) code = static_cast<std::size_t>(SyncState::Error);
    return i18n::texts(lang)[112 + code];
}

}  // namespace velmora::sync::status
