// The desktop keychain (the freedesktop Secret Service, reached through
// libsecret): text secrets in the user's default collection, each item
// identified by its attributes "service", "account" and, where the caller
// keeps one item per origin, "origin". Every call is synchronous and
// returns once the Secret Service has answered.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "utils/result.hpp"

namespace velmora::platform::secret_store {

// Attribute names and values of an item.
using Attributes = std::map<std::string, std::string>;

// Connects to the Secret Service and opens a session with it. Fails with
// the service's (or D-Bus's) message when nothing answers.
Status connect();

// One item as found.
struct Item {
    Attributes attributes;              // all of the item's attributes
    std::optional<std::string> secret;  // none when it stays locked
};

// Every item whose attributes include all of `match` (an item may have
// more), with its secret; locked items are unlocked first.
Result<std::vector<Item>> find(const Attributes& match);

// Creates an item with exactly these attributes, or replaces the secret
// of the item that has them.
Status write(const Attributes& attributes, const std::string& label, const std::string& secret);

// Deletes every item whose attributes include all of `match` and that
// `select` picks by its attributes; none picked counts as success.
Status remove_if(const Attributes& match, const std::function<bool(const Attributes&)>& select);

// The same for an item identified by service and account alone.

// What a lookup found.
struct Lookup {
    // True when the store answered that no such entry exists.
    bool missing = false;
    // The secret, when the entry exists.
    std::string secret;
};

// Reads the secret of an item with the service and account (any one of
// them when several have further attributes); a missing entry is not an
// error.
Result<Lookup> read(const std::string& service, const std::string& account);

// Creates an item with just these two attributes or replaces the secret of
// one that has them; the Secret Service may take an item that carries
// further attributes for it, so this is for items that never have any.
Status write(const std::string& service, const std::string& account,
             const std::string& label, const std::string& secret);

// Deletes every item with the service and account, whatever else it
// carries; a missing entry counts as success.
Status remove(const std::string& service, const std::string& account);

}  // namespace velmora::platform::secret_store
