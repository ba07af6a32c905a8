// The desktop keychain (the freedesktop Secret Service, reached through
// libsecret): one text secret per service and account, read, written and
// deleted in the user's default collection. Every call is synchronous and
// returns once the Secret Service has answered.
#pragma once

#include <optional>
#include <string>

#include "utils/result.hpp"

namespace velmora::platform::secret_store {

// Connects to the Secret Service and opens a session with it. Fails with
// the service's (or D-Bus's) message when nothing answers.
Status connect();

// What a lookup found.
struct Lookup {
    // True when the store answered that no such entry exists.
    bool missing = false;
    // The secret, when the entry exists.
    std::string secret;
};

// Reads the secret of the entry; a missing entry is not an error.
Result<Lookup> read(const std::string& service, const std::string& account);

// Creates the entry or replaces its secret.
Status write(const std::string& service, const std::string& account,
             const std::string& label, const std::string& secret);

// Deletes the entry; a missing entry counts as success.
Status remove(const std::string& service, const std::string& account);

}  // namespace velmora::platform::secret_store
