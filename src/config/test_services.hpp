// Loopback stand-ins for the services the program talks to, for
// whole-program tests only.
//
// The variable VELM_TEST_SERVICES points one run of the program at local
// stand-ins of the Drive API, Google's OAuth endpoints and the update
// service, and names the program that opens the sign-in address in place
// of the desktop's browser. Its form, with the stand-ins it is made for,
// is described in the test support; without it the program talks to the
// real services. It is no user setting and never written anywhere.
//
// A value set by accident changes nothing: only loopback origins are
// taken, the Drive and OAuth stand-ins come together (the Drive stand-in
// only sees its OAuth stand-in's tokens), and a browser stand-in only ever
// opens the stand-in's sign-in address. Any other value is ignored as a
// whole, with a warning in the log. The user's Google sign-in stays out of
// reach as well: the keychain keeps each grant for the token endpoint that
// issued it (token_store), so a stand-in never gets Google's grant and
// never replaces it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace velmora::config {

inline constexpr const char* kTestServicesVariable = "VELM_TEST_SERVICES";

struct TestServices {
    std::optional<std::string> drive;    // origin of the Drive API
    std::optional<std::string> oauth;    // origin of the authorization, token and revoke endpoints
    std::optional<std::string> update;   // origin of the update service
    std::optional<std::string> browser;  // absolute path of the program that opens the sign-in address

    bool operator==(const TestServices&) const = default;
};

// Reads "key=value" pairs separated by ";" (keys drive, oauth, update and
// browser, each at most once). The three origins must be plain http
// addresses of 127.0.0.1 with at most a port; drive and oauth are given
// both or neither, and browser only with them. Anything else is an error
// naming the variable.
Result<TestServices> parse_test_services(std::string_view text);

// The stand-ins named by the environment; none (all empty) when the
// variable is absent or its value is refused, which is logged as a warning.
TestServices test_services_from_environment();

}  // namespace velmora::config
