#include "sync/google_drive/token_response.hpp"

#include <array>
#include <set>
#include <vector>

#include <glib.h>
#include <nlohmann/json.hpp>

namespace velmora::sync::google_drive::auth {
namespace {

using nlohmann::json;

// The reader's message for a body that is not JSON, without the lexeme it
// stopped at (which could be part of a token).
std::string parse_message(const json::parse_error& e) {
    std::string text = e.what();
    if (const auto close = text.find("] "); text.starts_with("[json.exception") && close != std::string::npos) {
        text.erase(0, close + 2);
    }
    if (const auto last = text.find("; last read"); last != std::string::npos) text.erase(last);
    return text;
}

// Parses one JSON value and reports the first key that appears twice in
// the same object.
Result<json> parse_strict(std::string_view body) {
    std::vector<std::set<std::string>> open_objects;
    std::optional<std::string> duplicate;
    auto watch = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start: open_objects.emplace_back(); break;
            case json::parse_event_t::object_end:
                if (!open_objects.empty()) open_objects.pop_back();
                break;
            case json::parse_event_t::key:
                if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second &&
                    !duplicate) {
                    duplicate = parsed.get<std::string>();
                }
                break;
            default: break;
        }
        return true;
    };
    json value;
    try {
        value = json::parse(body.begin(), body.end(), watch);
    } catch (const json::parse_error& e) {
        return Error(parse_message(e));
    }
    if (duplicate) return Error("duplicate field `" + *duplicate + "`");
    return value;
}

std::string type_name(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return "boolean";
        case json::value_t::number_integer: return "integer";
        case json::value_t::number_unsigned: return "integer";
        case json::value_t::number_float: return "floating point";
        case json::value_t::string: return "string";
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return "value";
    }
}

Error wrong_type(const json& v, const char* expected, const std::string& key) {
    return Error("invalid type: " + type_name(v) + ", expected " + expected + " for field `" + key + "`");
}

// A required or optional text member.
Result<std::optional<std::string>> text_field(const json& obj, const std::string& key, bool required,
                                              const char* record) {
    const auto it = obj.find(key);
    if (it == obj.end() || (!required && it->is_null())) {
        if (required) return Error("missing field `" + key + "` in " + record);
        return std::optional<std::string>();
    }
    if (!it->is_string()) return wrong_type(*it, "a string", key);
    return std::optional<std::string>(it->get<std::string>());
}

Result<json> object_body(std::string_view body, const char* record) {
    auto value = parse_strict(body);
    if (!value) return value;
    if (!value->is_object()) return Error("invalid type: " + type_name(*value) + ", expected " + record);
    return value;
}

}  // namespace

Result<TokenResponse> parse_token_response(std::string_view body) {
    constexpr const char* kRecord = "struct TokenResponse";
    auto obj = object_body(body, kRecord);
    if (!obj) return std::move(obj).error();
    TokenResponse out;

    auto access = text_field(*obj, "access_token", true, kRecord);
    if (!access) return std::move(access).error();
    out.access_token = std::move(**access);

    if (const auto it = obj->find("expires_in"); it != obj->end() && !it->is_null()) {
        if (!it->is_number_unsigned()) return wrong_type(*it, "u64", "expires_in");
        out.expires_in = it->get<std::uint64_t>();
    }

    auto refresh = text_field(*obj, "refresh_token", false, kRecord);
    if (!refresh) return std::move(refresh).error();
    if (*refresh && !(*refresh)->empty()) out.refresh_token = std::move(*refresh);

    auto scope = text_field(*obj, "scope", false, kRecord);
    if (!scope) return std::move(scope).error();
    out.scope = std::move(*scope);
    return out;
}

Result<OAuthErrorBody> parse_oauth_error_body(std::string_view body) {
    constexpr const char* kRecord = "struct OAuthErrorBody";
    auto obj = object_body(body, kRecord);
    if (!obj) return std::move(obj).error();
    OAuthErrorBody out;
    auto error = text_field(*obj, "error", true, kRecord);
    if (!error) return std::move(error).error();
    out.error = std::move(**error);
    auto description = text_field(*obj, "error_description", false, kRecord);
    if (!description) return std::move(description).error();
    out.error_description = std::move(*description);
    return out;
}

namespace {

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
        if (j >= text.size() || (text[j] != ':' && text[j] != '=')) continue;
        ++j;
        while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
        out.append(text.substr(i, j - i));
        const bool quoted = j < text.size() && (text[j] == '"' || text[j] == '\'');
        const char quote = quoted ? text[j] : 0;
        std::size_t k = quoted ? j + 1 : j;
        while (k < text.size()) {
            const char c = text[k];
            if (quoted ? c == quote : (c == '&' || c == ',' || c == '}' || c == ';' || c == ' ' || c == '\n' ||
                                       c == '\r' || c == '\t' || c == '"'))
                break;
            ++k;
        }
        if (quoted) out += quote;
        out += "[removed]";
        if (quoted && k < text.size()) ++k;
        if (quoted) out += quote;
        i = k;
    }
    return out;
}

}  // namespace

std::string redact_token_body(std::string_view body) {
    gchar* valid = g_utf8_make_valid(body.data(), static_cast<gssize>(body.size()));
    std::string text = valid;
    g_free(valid);

    json value = json::parse(text, nullptr, false);
    if (!value.is_discarded() && (value.is_object() || value.is_array())) {
        redact_json(value);
        text = value.dump();
    } else {
        text = redact_text(text);
    }
    constexpr glong kMaxChars = 300;
    if (g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size())) > kMaxChars) {
        const char* cut = g_utf8_offset_to_pointer(text.c_str(), kMaxChars);
        text.resize(static_cast<std::size_t>(cut - text.c_str()));
    }
    return text;
}

}  // namespace velmora::sync::google_drive::auth
