/*
 * Keeps one process-wide filter that decides the level and colour mode of the named stderr
 * loggers. init parses the filter text, replaces the stored filter and applies it to the loggers
 * already registered; get reads it when it creates a logger, so a logger may be made before or
 * after init. The public functions take the same mutex, while level_locked expects its caller to
 * hold it.
 */
#include "utils/log.hpp"

#include <map>
#include <mutex>
#include <string>

#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

namespace velmora::log {
namespace {

struct Filter {
    spdlog::level::level_enum fallback = spdlog::level::info;
    std::map<std::string, spdlog::level::level_enum, std::less<>> targets;
    spdlog::color_mode colour = spdlog::color_mode::automatic;
};

// A function-local static is built on first use, so a logger requested during static
// initialisation already finds the mutex ready.
std::mutex& mutex() {
    static std::mutex mu;
    return mu;
}

Filter& filter() {
    static Filter f;
    return f;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Writes `out` only on a match, so callers may read it only after true. The comparison is
// case-sensitive: "WARN" is unknown, and init skips such an entry.
bool parse_level(std::string_view text, spdlog::level::level_enum& out) {
    static const std::pair<std::string_view, spdlog::level::level_enum> names[] = {
        {"trace", spdlog::level::trace}, {"debug", spdlog::level::debug}, {"info", spdlog::level::info},
        {"warn", spdlog::level::warn},   {"warning", spdlog::level::warn}, {"error", spdlog::level::err},
        {"off", spdlog::level::off},
    };
    for (const auto& [name, level] : names)
        if (text == name) {
            out = level;
            return true;
        }
    return false;
}

// The caller holds mutex(). With entries "velmora" and "velmora::sync", the target
// "velmora::sync::worker" takes the second, as length 13 beats 7. Requiring "::" after the prefix
// keeps "velmora" from covering "velmorax".
spdlog::level::level_enum level_locked(std::string_view target) {
    const Filter& f = filter();
    spdlog::level::level_enum best = f.fallback;
    std::size_t best_len = 0;
    for (const auto& [prefix, level] : f.targets) {
        bool covers = target == prefix ||
                      (target.size() > prefix.size() + 1 && target.substr(0, prefix.size()) == prefix &&
                       target.substr(prefix.size(), 2) == "::");
        if (covers && prefix.size() >= best_len) {
            best = level;
            best_len = prefix.size();
        }
    }
    return best;
}

void apply_colour(const std::shared_ptr<spdlog::logger>& logger, spdlog::color_mode mode) {
    for (auto& sink : logger->sinks())
        if (auto* s = dynamic_cast<spdlog::sinks::ansicolor_stderr_sink_mt*>(sink.get())) s->set_color_mode(mode);
}

}  // namespace

std::shared_ptr<spdlog::logger> get(std::string_view target) {
    std::lock_guard lock(mutex());
    const std::string name(target);
    // spdlog throws when a name is registered twice, so the lookup and the creation share one
    // lock.
    if (auto existing = spdlog::get(name)) return existing;
    auto logger = spdlog::stderr_color_mt(name, filter().colour);
    logger->set_level(level_locked(name));
    return logger;
}

void init(std::string_view text, std::string_view colour) {
    std::lock_guard lock(mutex());
    // Starts from the defaults, so nothing of an earlier filter survives a second init.
    Filter f;
    while (!text.empty()) {
        auto comma = text.find(',');
        std::string_view entry = trim(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        if (entry.empty()) continue;
        auto eq = entry.find('=');
        spdlog::level::level_enum level;
        if (eq == std::string_view::npos) {
            if (parse_level(entry, level)) f.fallback = level;
        } else if (parse_level(trim(entry.substr(eq + 1)), level)) {
            f.targets[std::string(trim(entry.substr(0, eq)))] = level;
        }
    }
    f.colour = colour == "always"  ? spdlog::color_mode::always
               : colour == "never" ? spdlog::color_mode::never
                                   : spdlog::color_mode::automatic;
    // Must come before apply_all, whose callback reads the stored filter. That callback uses
    // level_locked because level_for would lock the mutex a second time.
    filter() = std::move(f);
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) {
        l->set_level(level_locked(l->name()));
        apply_colour(l, filter().colour);
    });
}

spdlog::level::level_enum level_for(std::string_view target) {
    std::lock_guard lock(mutex());
    return level_locked(target);
}

}  // namespace velmora::log
