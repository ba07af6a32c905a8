// The texts of the engine's own records: a failed run's error and the
// run's summary, in Traditional Chinese (Zh) or English (any other value).
#pragma once

#include <string>

#include "config/enums.hpp"
#include "sync/engine/sync_error.hpp"
#include "sync/messages/messages.hpp"

namespace velmora::sync::engine {
struct SyncReport;
}

namespace velmora::sync::messages::Msg {

// The Drive error's text, the large-deletion question, or the local text.
std::string sync_error(Language lang, const engine::SyncError& err);
// The six counters of a finished run (summary_counts).
std::string summary(Language lang, const engine::SyncReport& report);

}  // namespace velmora::sync::messages::Msg
