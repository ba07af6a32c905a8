/*
 * Turns the text of one environment variable into a checked set of service addresses.
 * parse_test_services cuts the text into pairs, finds the field for each key, checks the value
 * alone and stores it; the rules between fields are checked after the last pair, so the order of
 * the pairs does not matter. The first error ends the parse, and test_services_from_environment
 * then logs it and returns an empty set, so a half-valid value never takes partial effect.
 */
#include "config/test_services.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "utils/log.hpp"

namespace velmora::config {

namespace {

Error services_error(std::string what) { return Error(std::move(what)).context(kTestServicesVariable); }

// A port number from 1 to 65535, in plain digits.
bool is_port(std::string_view digits) {
    // The length limit protects std::stoi, which throws on a number too large for an int; five
    // digits reach 99999 at most. Leading zeros pass, so "00080" is port 80.
    if (digits.empty() || digits.size() > 5) return false;
    if (digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
    const int port = std::stoi(std::string(digits));
    return port >= 1 && port <= 65535;
}

// "http://127.0.0.1" alone or with a port; a path is not an origin.
bool is_loopback_origin(std::string_view value) {
    constexpr std::string_view kPrefix = "http://127.0.0.1";
    if (!value.starts_with(kPrefix)) return false;
    std::string_view rest = value.substr(kPrefix.size());
    if (rest.empty()) return true;
    // Whatever follows the prefix must be a port. A rest such as "0" or ".x" would make it a
    // different host, and "/" would start a path.
    return rest.front() == ':' && is_port(rest.substr(1));
}

// The pointer leads into services, so the caller can both test for a repeated key and store
// through it. Null means an unknown key.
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

// The Drive stand-in accepts only its own OAuth stand-in's tokens, and the
// browser stand-in is there to visit that stand-in's sign-in page.
Status check_together(const TestServices& services) {
    if (services.drive.has_value() != services.oauth.has_value())
        return services_error("drive and oauth must be given together");
    if (services.browser && !services.oauth) return services_error("browser needs oauth");
    return {};
}

}  // namespace

Result<TestServices> parse_test_services(std::string_view text) {
    TestServices services;
    while (!text.empty()) {
        const auto end = text.find(';');
        const std::string_view pair = text.substr(0, end);
        // The pair is cut off before it is looked at, so skipping an empty one, as in "a=1;;b=2",
        // still moves the loop forward.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (pair.empty()) continue;
        // Only the first "=" separates, so a browser path may contain others.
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
    if (auto together = check_together(services); !together) return std::move(together).error();
    return services;
}

TestServices test_services_from_environment() {
    const char* text = std::getenv(kTestServicesVariable);
    if (!text) return {};
    auto parsed = parse_test_services(text);
    if (!parsed.ok()) {
        log::get("velmora::config")->warn("ignored, the real services are used: {}", parsed.error().full());
        return {};
    }
    return std::move(*parsed);
}

}  // namespace velmora::config
