/*
 * Builds an Error from an errno value and joins an Error's texts into one line, where an empty
 * text adds no separator.
 */
#include "utils/result.hpp"

#include <cstring>

namespace velmora {

Error Error::from_errno(std::string_view what, int err) {
    Error e(std::strerror(err));
    if (!what.empty()) e = std::move(e).context(std::string(what));
    return e;
}

std::string Error::full() const {
    std::string out;
    for (const auto& part : chain_) {
        if (part.empty()) continue;
        if (!out.empty()) out += ": ";
        out += part;
    }
    return out;
}

}  // namespace velmora
