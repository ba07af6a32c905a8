/*
 * Turns the service's JSON body into an UpdateInfo or an Error. Parsing exceptions are caught, a
 * reply without a true ok goes to failure_text, and only latest_version is required after that;
 * the optional fields fall back to the default page or empty notes.
 */
#include "update/reply.hpp"

#include <nlohmann/json.hpp>

#include "update/version.hpp"

namespace velmora::update {

std::string default_page_url() {
    return "https://" + std::string(kMakerHost) + "/software/" + std::string(kAppId);
}

namespace {

Error failure_text(const nlohmann::json& reply) {
    if (!reply.is_object()) return Error("unknown error");
    // The first field present decides: a message that is not a string gives "unknown error" even
    // when error holds usable text.
    for (const char* field : {"message", "error"}) {
        const auto it = reply.find(field);
        if (it == reply.end()) continue;
        if (it->is_string()) return Error(it->get<std::string>());
        return Error("unknown error");
    }
    return Error("unknown error");
}

}  // namespace

Result<UpdateInfo> parse(std::string_view body, std::string_view running_version) {
    nlohmann::json reply;
    try {
        reply = nlohmann::json::parse(body);
    } catch (const nlohmann::json::exception& e) {
        return Error(e.what());
    }
    // The type tests come first because get<bool> throws on another type, and this is outside the
    // try block.
    const bool ok = reply.is_object() && reply.contains("ok") && reply["ok"].is_boolean() &&
                    reply["ok"].get<bool>();
    if (!ok) return failure_text(reply);

    const auto latest = reply.find("latest_version");
    if (latest == reply.end() || !latest->is_string()) return Error("missing latest_version");

    UpdateInfo info;
    info.latest_version = latest->get<std::string>();
    info.page_url = default_page_url();
    if (const auto page = reply.find("page_url"); page != reply.end() && page->is_string()) {
        auto url = page->get<std::string>();
        // Another scheme, or a prefix in capitals, is ignored without an error and the default
        // page stays.
        if (url.starts_with("https://")) info.page_url = std::move(url);
    }
    if (const auto notes = reply.find("release_notes"); notes != reply.end() && notes->is_string()) {
        info.release_notes = notes->get<std::string>();
    }
    info.newer = is_newer(info.latest_version, running_version);
    return info;
}

}  // namespace velmora::update
