// The sync run's texts: a failed run or action, and the run's summary, in
// Traditional Chinese (Zh) or English (any other value).
#pragma once

#include <string>
#include <string_view>

#include "config/enums.hpp"
#include "notes/paths.hpp"
#include "sync/engine/sync_error.hpp"
#include "sync/planner/action.hpp"

namespace velmora::sync::engine {
struct SyncReport;
}

namespace velmora::sync::messages::Msg {

using config::Language;

// A failed run: the Drive error's text, the large-deletion question, or
// the local text (behind "本機錯誤：" in Chinese).
std::string sync_error(Language lang, const engine::SyncError& err);
// The label of an action kind ("upload" / "上傳").
std::string_view action_label(Language lang, planner::ActionKind kind);
// One action that failed without ending the run.
std::string action_failed(Language lang, planner::ActionKind kind, const notes::paths::RelPath& path,
                          std::string_view error_text);
// The six counters of a finished run.
std::string summary(Language lang, const engine::SyncReport& report);

}  // namespace velmora::sync::messages::Msg
