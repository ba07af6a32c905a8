/*
 * Reads the token endpoint's answers and makes their bodies fit for error messages. The two parse
 * functions pick known fields out of the JSON and return an error when it cannot be read.
 * redact_token_body works on any body: JSON is cleaned field by field, other text by a scan for
 * the same field names, and the result is then shortened.
 */
#include "sync/google_drive/token_response.hpp"

#include <array>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "sync/google_drive/json_reader.hpp"

namespace velmora::sync::google_drive::auth {
using nlohmann::json;

Result<TokenResponse> parse_token_response(std::string_view body) {
    return json_reader::read(body, [](json_reader::Value root) {
        const json_reader::Record r = root.record("struct TokenResponse");
        TokenResponse out;
        out.access_token = r.required("access_token").string();
        if (auto v = r.optional("expires_in")) out.expires_in = v->unsigned_integer();
        // Callers such as the sign-in test only whether a refresh token is present, so an empty
        // one has to be dropped here.
        if (auto v = r.optional("refresh_token")) {
            // An empty refresh token is no refresh token.
            if (std::string token = v->string(); !token.empty()) out.refresh_token = std::move(token);
        }
        if (auto v = r.optional("scope")) out.scope = v->string();
        return out;
    });
}

Result<OAuthErrorBody> parse_oauth_error_body(std::string_view body) {
    return json_reader::read(body, [](json_reader::Value root) {
        const json_reader::Record r = root.record("struct OAuthErrorBody");
        OAuthErrorBody out;
        out.error = r.required("error").string();
        if (auto v = r.optional("error_description")) out.error_description = v->string();
        return out;
    });
}

namespace {

// Names match exactly and with case. Both the JSON and the plain-text path use this list, so a new
// secret field needs adding only here.
constexpr std::array<std::string_view, 8> kSecretFields = {
    "access_token", "refresh_token", "id_token", "code", "code_verifier", "client_secret", "token", "assertion"};

bool is_secret_field(std::string_view key) {
    for (const auto name : kSecretFields) {
        if (key == name) return true;
    }
    return false;
}

void redact_json(json& value) {
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            // The whole value goes, even an object or array, so nothing nested below a secret name
            // is kept. Other values are searched further down.
            if (is_secret_field(it.key())) it.value() = "[removed]";
            else redact_json(it.value());
        }
    } else if (value.is_array()) {
        for (auto& item : value) redact_json(item);
    }
}

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Text that is not JSON: after every secret field name (as a whole word,
// optionally quoted) followed by ":" or "=", the value up to the next
// delimiter is replaced.
std::string redact_text(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        // A word is taken only from its first character, so "token" inside "my_token" is not seen
        // as a field name.
        if (!is_name_char(text[i]) || (i > 0 && is_name_char(text[i - 1]))) {
            out += text[i++];
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && is_name_char(text[end])) ++end;
        const std::string_view word = text.substr(i, end - i);
        out.append(word);
        i = end;
        if (!is_secret_field(word)) continue;
        std::size_t j = i;
        if (j < text.size() && (text[j] == '"' || text[j] == '\'')) ++j;
        while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
        // Without a separator this is ordinary prose, such as "code expired". i still stands right
        // after the word, so the quote and blanks that j passed are copied by the main loop.
        if (j >= text.size() || (text[j] != ':' && text[j] != '=')) continue;
        ++j;
        while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
        // Keeps the closing quote, blanks and separator as they stood: "refresh_token=abc&x=1"
        // becomes "refresh_token=[removed]&x=1".
        out.append(text.substr(i, j - i));
        const bool quoted = j < text.size() && (text[j] == '"' || text[j] == '\'');
        const char quote = quoted ? text[j] : 0;
        std::size_t k = quoted ? j + 1 : j;
        while (k < text.size()) {
            const char c = text[k];
            // A quoted value ends only at its own quote character, so blanks and commas inside it
            // are removed too. An unquoted one ends at the first of the listed delimiters.
            if (quoted ? c == quote : (c == '&' || c == ',' || c == '}' || c == ';' || c == ' ' || c == '\n' ||
                                       c == '\r' || c == '\t' || c == '"'))
                break;
            ++k;
        }
        if (quoted) out += quote;
        out += "[removed]";
        // Steps over the closing quote, which is written again below. When it is absent, the rest
        // of the text has been removed and the quote is still added.
        if (quoted && k < text.size()) ++k;
        if (quoted) out += quote;
        // The delimiter itself is not consumed; the next round copies it.
        i = k;
    }
    return out;
}

}  // namespace

std::string redact_token_body(std::string_view body) {
    // Invalid bytes are replaced first, because dump() throws on broken UTF-8 and the character
    // functions below expect valid text. The returned string must be released with g_free.
    gchar* valid = g_utf8_make_valid(body.data(), static_cast<gssize>(body.size()));
    std::string text = valid;
    g_free(valid);

    // With exceptions turned off, a body that is not JSON gives a discarded value.
    json value = json::parse(text, nullptr, false);
    // A bare string or number is valid JSON but has no field names, so it takes the text path.
    if (!value.is_discarded() && (value.is_object() || value.is_array())) {
        redact_json(value);
        text = value.dump();
    } else {
        text = redact_text(text);
    }
    constexpr glong kMaxChars = 300;
    // Shortening comes last, since a body cut before the parse would no longer be JSON. The limit
    // counts characters, so the cut never splits one: 400 two-byte characters are cut at byte 600.
    if (g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size())) > kMaxChars) {
        const char* cut = g_utf8_offset_to_pointer(text.c_str(), kMaxChars);
        text.resize(static_cast<std::size_t>(cut - text.c_str()));
    }
    return text;
}

}  // namespace velmora::sync::google_drive::auth
