// The refresh token of the signed-in Google account, kept across restarts
// in the desktop keychain: one entry, service "Velmora" and account
// "google-oauth-refresh-token". Access tokens never come here, and the
// token is never written anywhere else: when no keychain answers, saving
// fails and the caller keeps the token in memory.
#pragma once

#include <optional>
#include <string>

#include "utils/result.hpp"

namespace velmora::sync::google_drive::token_store {

inline constexpr const char* kService = "Velmora";
inline constexpr const char* kAccount = "google-oauth-refresh-token";

// The stored refresh token; none when the entry is missing, empty, not
// valid UTF-8 or cannot be read. Never fails and logs nothing.
std::optional<std::string> load_refresh_token();

// Stores the token byte for byte, creating or replacing the entry. The
// error is the keychain's message (it never contains the token).
Status save_refresh_token(const std::string& token);

// Deletes the entry; a missing entry counts as success. The error is the
// keychain's message.
Status delete_refresh_token();

// Whether the keychain could be opened (the one-time set-up runs first if
// it has not run yet in this process).
bool store_available();

// The one-time, process-wide set-up: connects to the keychain. The outcome
// is kept for the rest of the process; concurrent callers wait for the
// first one.
void init_default_store();

}  // namespace velmora::sync::google_drive::token_store
