// Partial responses ("fields" parameter) for the emulator: a mask such as
// "nextPageToken,files(id,name,parents)" keeps only the named members, a
// parenthesised list applies to the member's object or to each element of
// its array, "a/b" is a path, and "*" keeps everything.
#pragma once

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace velmora::testing {

class FieldMask {
public:
    // None when the mask does not parse.
    static std::optional<FieldMask> parse(const std::string& text);

    nlohmann::json apply(const nlohmann::json& value) const;

private:
    struct Parser;
    bool all_ = false;
    std::map<std::string, std::optional<FieldMask>> members_;  // none: the whole member
};

}  // namespace velmora::testing
