// An access-token source for Drive clients pointed at a DriveEmulator: it
// hands out tokens that the emulator accepts, counts its calls, and can be
// told to fail. Tests that do not exercise the OAuth code use it in place
// of GoogleAuth.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "support/drive_emulator/drive_emulator.hpp"
#include "sync/google_drive/client.hpp"

namespace velmora::testing {

class EmulatorTokens : public sync::google_drive::client::AccessTokenSource {
public:
    using DriveError = sync::google_drive::client::DriveError;

    // Tokens of the per-file scope for `client` ("": the emulator's main client).
    explicit EmulatorTokens(DriveEmulator& emu, std::string client = "") : emu_(emu), client_(std::move(client)) {}

    sync::google_drive::client::DriveResult<std::string> access_token(bool force) override {
        std::lock_guard lock(mu_);
        ++calls;
        if (force) {
            ++forced;
            if (fail_refresh) return *fail_refresh;
            token_.clear();
        }
        if (fail_always) return *fail_always;
        if (token_.empty())
            token_ = emu_.issue_access_token(3599, "https://www.googleapis.com/auth/drive.file", client_);
        return token_;
    }

    int calls = 0;
    int forced = 0;
    std::optional<DriveError> fail_refresh;  // returned by forced calls
    std::optional<DriveError> fail_always;   // returned by every call

private:
    std::mutex mu_;
    DriveEmulator& emu_;
    std::string client_;
    std::string token_;
};

}  // namespace velmora::testing
