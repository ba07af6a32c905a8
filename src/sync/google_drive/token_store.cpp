/*
 * Keeps one refresh token per endpoint origin as keychain items that are found by their
 * attributes. Load, save and delete each pass through entry(), which makes the one-time connection
 * on first use and turns its kept outcome into a Status, so nothing has to be called beforehand.
 * The service and account attributes are common to the items of all origins; the origin attribute
 * tells them apart, and Google's origin alone also accepts an item that lacks it. A save for
 * Google writes the marked item before it clears the unmarked ones.
 */
#include "sync/google_drive/token_store.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>

#include <glib.h>

#include "platform/secret_store.hpp"

namespace velmora::sync::google_drive::token_store {
namespace {

namespace secrets = platform::secret_store;

constexpr const char* kGoogleLabel = "Velmora: Google Drive sign-in";

struct SetupOutcome {
    bool ok = false;
    std::string message;
};

// Guards setup_outcome: it is written only inside the call_once, which completes before any caller
// returns from it, so later reads need no lock.
std::once_flag setup_once;
SetupOutcome setup_outcome;

const SetupOutcome& setup() {
    std::call_once(setup_once, [] {
        // A refused connection still completes the call_once, so a keychain that appears later is
        // not tried again in this process.
        Status connected = secrets::connect();
        if (connected) {
            setup_outcome.ok = true;
        } else {
            setup_outcome.message = "no keychain (Secret Service) is available: " + connected.error().full();
        }
    });
    return setup_outcome;
}

// Checks that the keychain is there; every operation goes through it.
Status entry() {
    const SetupOutcome& outcome = setup();
    if (!outcome.ok) return Error(outcome.message);
    return {};
}

secrets::Attributes any_origin() { return {{"service", kService}, {"account", kAccount}}; }

secrets::Attributes for_origin(std::string_view origin) {
    auto attributes = any_origin();
    attributes.emplace(kOriginAttribute, std::string(origin));
    return attributes;
}

// Passed to remove_if together with any_origin(), whose attributes the marked items carry too;
// without this test the grants of other origins would be removed as well.
bool has_no_origin(const secrets::Attributes& attributes) { return !attributes.contains(kOriginAttribute); }

std::string label_for(std::string_view origin) {
    if (origin == kGoogleOrigin) return kGoogleLabel;
    return "Velmora: sign-in at " + std::string(origin);
}

// The item that holds the origin's grant: the one marked with it, else,
// for Google, one written before items were marked.
const secrets::Item* item_for(const std::vector<secrets::Item>& items, std::string_view origin) {
    // The whole list is searched for a marked item first, so an unmarked one earlier in the list
    // cannot win over it.
    for (const auto& item : items) {
        const auto marked = item.attributes.find(kOriginAttribute);
        if (marked != item.attributes.end() && marked->second == origin) return &item;
    }
    if (origin != kGoogleOrigin) return nullptr;
    for (const auto& item : items) {
        if (has_no_origin(item.attributes)) return &item;
    }
    return nullptr;
}

// The lambda takes unsigned char because std::tolower is undefined for negative values other than
// EOF, which a plain char can hold.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

int default_port(const std::string& scheme) {
    if (scheme == "http") return 80;
    if (scheme == "https") return 443;
    // Equals no port that token_origin would append, so another scheme keeps its explicit port.
    return -1;
}

}  // namespace

std::string token_origin(std::string_view token_url) {
    const std::string url(token_url);
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return url;
    const std::string scheme = lower(g_uri_get_scheme(uri));
    const char* host = g_uri_get_host(uri);
    const std::string host_text = lower(host ? host : "");
    const int port = g_uri_get_port(uri);
    // Scheme and host point into the GUri, so both are copied by lower() before it is released.
    g_uri_unref(uri);
    // An IPv6 address keeps its brackets; the scheme's own port is left out.
    std::string origin = scheme + "://";
    origin += host_text.find(':') == std::string::npos ? host_text : "[" + host_text + "]";
    if (port > 0 && port != default_port(scheme)) origin += ":" + std::to_string(port);
    return origin;
}

void init_default_store() { (void)setup(); }

bool store_available() { return setup().ok; }

std::optional<std::string> load_refresh_token(std::string_view origin) {
    if (!entry()) return std::nullopt;
    // Searches without the origin, since an unmarked item could not match a search that names one;
    // item_for then chooses.
    auto items = secrets::find(any_origin());
    if (!items) return std::nullopt;
    const secrets::Item* item = item_for(*items, origin);
    if (!item || !item->secret || item->secret->empty()) return std::nullopt;
    const std::string& token = *item->secret;
    // The explicit length makes a NUL byte inside the token fail the check instead of ending it
    // early.
    if (!g_utf8_validate(token.data(), static_cast<gssize>(token.size()), nullptr)) return std::nullopt;
    return token;
}

Status save_refresh_token(const std::string& token, std::string_view origin) {
    if (Status ready = entry(); !ready) return ready;
    if (Status saved = secrets::write(for_origin(origin), label_for(origin), token); !saved) return saved;
    // Google's grant now lives in its marked item; an older unmarked one
    // would only keep a replaced grant around.
    if (origin == kGoogleOrigin) (void)secrets::remove_if(any_origin(), has_no_origin);
    // The clean-up's result is dropped on purpose: the token is stored by now, and item_for
    // prefers the marked item even if an unmarked one remains.
    return {};
}

Status delete_refresh_token(std::string_view origin) {
    if (Status ready = entry(); !ready) return ready;
    Status removed = secrets::remove_if(for_origin(origin), [](const secrets::Attributes&) { return true; });
    // Without this, item_for would fall back to the unmarked item and a later load would still
    // return a token. It runs only after the first removal succeeded, so that an earlier error is
    // not overwritten.
    if (origin == kGoogleOrigin && removed) removed = secrets::remove_if(any_origin(), has_no_origin);
    return removed;
}

}  // namespace velmora::sync::google_drive::token_store
