#include "sync/google_drive/json_text.hpp"

#include "sync/google_drive/client.hpp"
#include "utils/utf8.hpp"

namespace velmora::sync::google_drive::json_text {

namespace {

// The escape of a byte below 0x20, or of '"' and '\', as nlohmann writes
// it; null for a byte written as it is.
const char* escape_of(unsigned char c) {
    switch (c) {
        case '"': return "\\\"";
        case '\\': return "\\\\";
        case '\b': return "\\b";
        case '\f': return "\\f";
        case '\n': return "\\n";
        case '\r': return "\\r";
        case '\t': return "\\t";
        default: return nullptr;
    }
}

void append_control(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u00";
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
}

}  // namespace

void append_string(std::string& out, std::string_view text) {
    if (!utils::is_valid_utf8(text)) {
        // Rare (names are checked before they get here): the replacement of
        // each invalid sequence is left to the library that defines it.
        out += client::compact_json(nlohmann::json(std::string(text)));
        return;
    }
    out += '"';
    std::size_t plain = 0;  // start of the bytes not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text, plain, i - plain);
        if (const char* e = escape_of(c)) out += e;
        else append_control(out, c);
        plain = i + 1;
    }
    out.append(text, plain, text.size() - plain);
    out += '"';
}

void ObjectWriter::key(std::string_view k) {
    if (!first_) text_ += ',';
    first_ = false;
    append_string(text_, k);
    text_ += ':';
}

ObjectWriter& ObjectWriter::string(std::string_view k, std::string_view value) {
    key(k);
    append_string(text_, value);
    return *this;
}

ObjectWriter& ObjectWriter::one_string_array(std::string_view k, std::string_view value) {
    key(k);
    text_ += '[';
    append_string(text_, value);
    text_ += ']';
    return *this;
}

ObjectWriter& ObjectWriter::begin_object(std::string_view k) {
    key(k);
    text_ += '{';
    first_ = true;
    return *this;
}

ObjectWriter& ObjectWriter::end_object() {
    text_ += '}';
    first_ = false;
    return *this;
}

std::string ObjectWriter::take() && {
    text_ += '}';
    return std::move(text_);
}

}  // namespace velmora::sync::google_drive::json_text
