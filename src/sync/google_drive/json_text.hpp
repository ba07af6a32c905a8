// Compact JSON objects written straight into their text, for request
// bodies of a fixed shape: no tree is built to be dumped and freed.
//
// The text is byte for byte what compact_json (client.hpp) makes of the
// same object, provided the caller gives each object's keys in byte order
// (as compact_json writes them): strings are escaped alike and invalid
// UTF-8 is replaced by U+FFFD alike.
#pragma once

#include <string>
#include <string_view>

namespace velmora::sync::google_drive::json_text {

class ObjectWriter {
public:
    ObjectWriter() { text_ += '{'; }

    // "key":"value"
    ObjectWriter& string(std::string_view key, std::string_view value);
    // "key":["value"]
    ObjectWriter& one_string_array(std::string_view key, std::string_view value);
    // "key":{ ... up to the matching end_object
    ObjectWriter& begin_object(std::string_view key);
    ObjectWriter& end_object();

    // The text, with the outermost object closed; the writer is spent.
    std::string take() &&;

private:
    void key(std::string_view k);

    std::string text_;
    bool first_ = true;  // nothing written yet in the innermost open object
};

// `text` as a JSON string, quotes included, appended to `out`.
void append_string(std::string& out, std::string_view text);

}  // namespace velmora::sync::google_drive::json_text
