// The application/x-www-form-urlencoded format of the URL standard, used
// for query strings and form bodies: a space becomes "+", every byte other
// than an ASCII letter or digit, "*", "-", "." or "_" becomes "%XX".
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::utils {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// One name or value, encoded.
std::string form_encode(std::string_view text);

// "name=value" pairs joined by "&", in the given order.
std::string form_serialize(const FormPairs& pairs);

// Splits at "&", then at the first "="; "+" reads as a space and percent
// escapes are decoded (a malformed escape stays as it is). Empty pieces
// are skipped. The bytes are returned as decoded, not checked for UTF-8.
FormPairs form_parse(std::string_view text);

}  // namespace velmora::utils
