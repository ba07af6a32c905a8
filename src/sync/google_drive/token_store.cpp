#include "sync/google_drive/token_store.hpp"

#include <mutex>

#include <glib.h>

#include "platform/secret_store.hpp"

namespace velmora::sync::google_drive::token_store {
namespace {

namespace secrets = platform::secret_store;

constexpr const char* kLabel = "Velmora: Google Drive sign-in";

struct SetupOutcome {
    bool ok = false;
    std::string message;
};

std::once_flag setup_once;
SetupOutcome setup_outcome;

const SetupOutcome& setup() {
    std::call_once(setup_once, [] {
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

}  // namespace

void init_default_store() { (void)setup(); }

bool store_available() { return setup().ok; }

std::optional<std::string> load_refresh_token() {
    if (!entry()) return std::nullopt;
    auto found = secrets::read(kService, kAccount);
    if (!found || found->missing || found->secret.empty()) return std::nullopt;
    const std::string& token = found->secret;
    if (!g_utf8_validate(token.data(), static_cast<gssize>(token.size()), nullptr)) return std::nullopt;
    return token;
}

Status save_refresh_token(const std::string& token) {
    if (Status ready = entry(); !ready) return ready;
    return secrets::write(kService, kAccount, kLabel, token);
}

Status delete_refresh_token() {
    if (Status ready = entry(); !ready) return ready;
    return secrets::remove(kService, kAccount);
}

}  // namespace velmora::sync::google_drive::token_store
