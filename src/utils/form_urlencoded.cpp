/*
 * Converts between name/value pairs and their form-encoded text, byte by byte. form_encode and
 * form_serialize both go through append_encoded, so a single value and a whole list are escaped
 * alike. form_parse splits the raw text first and decodes names and values afterwards, so an
 * escaped "&" or "=" never acts as a separator.
 */
#include "utils/form_urlencoded.hpp"

namespace velmora::utils {
namespace {

bool is_plain(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
           c == '-' || c == '.' || c == '_';
}

// The -1 for a character that is not hexadecimal is what makes decode keep a malformed escape as
// plain text.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            // "%2B" gives 2 * 16 + 11 = 43, a plus sign. It goes straight to the output, so it is
            // not read again as a space.
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Appends `text` encoded to `out`: each run of plain bytes in one piece.
void append_encoded(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::size_t plain = 0;  // start of the run not yet appended
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because a negative char would make the kHex index below negative for bytes
        // above 127.
        const auto c = static_cast<unsigned char>(text[i]);
        if (is_plain(c)) continue;
        // For "a b" the space at i = 1 flushes "a" and moves plain to 2; the append after the loop
        // adds "b".
        out.append(text, plain, i - plain);
        plain = i + 1;
        if (c == ' ') {
            out += '+';
            continue;
        }
        const char escape[3] = {'%', kHex[c >> 4], kHex[c & 0x0F]};
        out.append(escape, 3);
    }
    out.append(text, plain, text.size() - plain);
}

}  // namespace

std::string form_encode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_encoded(out, text);
    return out;
}

std::string form_serialize(const FormPairs& pairs) {
    std::size_t room = 0;
    for (const auto& [name, value] : pairs) room += name.size() + value.size() + 2;
    std::string out;
    out.reserve(room + room / 4);  // a few escapes
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) out += '&';
        append_encoded(out, name);
        out += '=';
        append_encoded(out, value);
    }
    return out;
}

FormPairs form_parse(std::string_view text) {
    FormPairs pairs;
    while (!text.empty()) {
        const std::size_t amp = text.find('&');
        const std::string_view piece = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        if (piece.empty()) continue;
        const std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos) {
            pairs.emplace_back(decode(piece), std::string());
        } else {
            // Only the first "=" separates: "a=b=c" gives the name "a" and the value "b=c".
            pairs.emplace_back(decode(piece.substr(0, eq)), decode(piece.substr(eq + 1)));
        }
    }
    return pairs;
}

}  // namespace velmora::utils
