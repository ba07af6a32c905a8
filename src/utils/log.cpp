#include "utils/log.hpp"

#include <mutex>
#include <string>

#include <spdlog/sinks/stdout_color_sinks.h>

namespace velmora::log {

std::shared_ptr<spdlog::logger> get(std::string_view target) {
    static std::mutex mu;
    std::lock_guard lock(mu);
    const std::string name(target);
    if (auto existing = spdlog::get(name)) return existing;
    auto logger = spdlog::stderr_color_mt(name);
    logger->set_level(spdlog::default_logger()->level());
    return logger;
}

}  // namespace velmora::log
