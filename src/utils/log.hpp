// Logging facade: one spdlog logger per module target
// ("velmora::sync::worker", "velmora::config", ...). The filter is set up
// once at start-up; until then every logger logs at info and above.
#pragma once

#include <memory>
#include <string_view>

#include <spdlog/spdlog.h>

namespace velmora::log {

// The logger for a target, created on first use and shared afterwards.
std::shared_ptr<spdlog::logger> get(std::string_view target);

// Sets the filter for existing and future loggers. `filter` is a comma
// list of "target=level" and bare "level" entries ("velmora=info,warn"):
// a target entry applies to that target and the ones below it
// ("velmora" covers "velmora::app"), the longest matching entry wins and
// the bare level covers everything else. Levels: trace, debug, info,
// warn, error, off. `colour`: "always", "never", anything else automatic.
void init(std::string_view filter, std::string_view colour);

// The level that the current filter gives a target.
spdlog::level::level_enum level_for(std::string_view target);

}  // namespace velmora::log
