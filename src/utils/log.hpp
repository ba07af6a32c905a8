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

}  // namespace velmora::log
