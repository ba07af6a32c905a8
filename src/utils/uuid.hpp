// Random version-4 UUIDs (from the system's cryptographic random source).
#pragma once

#include <string>

namespace velmora::utils {

// The hyphenated form, 36 lower-case characters.
std::string new_uuid();
// The plain form: 32 lower-case hexadecimal digits, no hyphens.
std::string new_uuid_simple();

}  // namespace velmora::utils
