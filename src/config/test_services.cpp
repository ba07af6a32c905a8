#include "config/test_services.hpp"

#include <cstdlib>

#include <fmt/format.h>

namespace velmora::config {

namespace {

Error services_error(std::string what) { return Error(std::move(what)).context(kTestServicesVariable); }

// "http://127.0.0.1" alone or with a port; a path is not an origin.
bool is_loopback_origin(std::string_view value) {
    constexpr std::string_view kPrefix = "http://127.0.0.1";
    if (!value.starts_with(kPrefix)) return false;
    std::string_view rest = value.substr(kPrefix.size());
    if (rest.empty()) return true;
    if (rest.front() != ':' || rest.size() == 1) return false;
    return rest.substr(1).find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<std::string>* slot_for(TestServices& services, std::string_view key) {
    if (key == "drive") return &services.drive;
    if (key == "oauth") return &services.oauth;
    if (key == "update") return &services.update;
    if (key == "browser") return &services.browser;
    return nullptr;
}

Status check_value(std::string_view key, std::string_view value) {
    if (key == "browser") {
        if (!value.starts_with('/')) return services_error("browser must be an absolute path");
        return {};
    }
    if (!is_loopback_origin(value))
        return services_error(fmt::format("{} must be an http://127.0.0.1 origin, not \"{}\"", key, value));
    return {};
}

}  // namespace

Result<TestServices> parse_test_services(std::string_view text) {
    TestServices services;
    while (!text.empty()) {
        const auto end = text.find(';');
        const std::string_view pair = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (pair.empty()) continue;
        const auto eq = pair.find('=');
        if (eq == std::string_view::npos) return services_error(fmt::format("\"{}\" is not key=value", pair));
        const std::string_view key = pair.substr(0, eq);
        const std::string_view value = pair.substr(eq + 1);
        auto* slot = slot_for(services, key);
        if (!slot) return services_error(fmt::format("unknown key \"{}\"", key));
        if (*slot) return services_error(fmt::format("\"{}\" given twice", key));
        if (auto checked = check_value(key, value); !checked) return std::move(checked).error();
        *slot = std::string(value);
    }
    return services;
}

Result<TestServices> test_services_from_environment() {
    const char* text = std::getenv(kTestServicesVariable);
    if (!text) return TestServices{};
    return parse_test_services(text);
}

}  // namespace velmora::config
