// The settings file's TOML form: a strict reader (any bad key rejects the
// whole document) and a writer with a fixed key order.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "config/settings.hpp"
#include "utils/utf8.hpp"

namespace velmora::config {
namespace {

// ---- reading ---------------------------------------------------------------

struct KeyError {
    // The finished message with key, position and reason; parse_settings returns it as its Error.
    std::string text;
};

std::string where(const toml::node& n) {
    const auto& b = n.source().begin;
    return fmt::format("line {}, column {}", b.line, b.column);
}

// Throwing lets a reader at any depth drop the whole document at once. KeyError does not derive
// from std::exception, so parse_settings catches it by its own type. The noreturn mark is what
// lets as_table end without a return after calling this.
[[noreturn]] void reject(std::string_view key, const toml::node& n, std::string_view reason) {
    throw KeyError{fmt::format("key `{}` at {}: {}", key, where(n), reason)};
}

void read_bool(bool& out, std::string_view key, const toml::node& n) {
    if (auto v = n.as_boolean()) {
        out = v->get();
        return;
    }
    reject(key, n, "expected a boolean");
}

void read_text(std::string& out, std::string_view key, const toml::node& n) {
    if (auto v = n.as_string()) {
        out = v->get();
        return;
    }
    reject(key, n, "expected a string");
}

// An integer is taken as well, so a hand-written font_size = 18 reads the same as 18.0.
void read_float(float& out, std::string_view key, const toml::node& n) {
    double d;
    if (auto f = n.as_floating_point()) {
        d = f->get();
    } else if (auto i = n.as_integer()) {
        d = static_cast<double>(i->get());
    } else {
        reject(key, n, "expected a number");
    }
    // Out of the float range becomes an infinity rather than undefined.
    if (std::isfinite(d) && std::fabs(d) > FLT_MAX) d = std::copysign(INFINITY, d);
    // A nan or an infinity is let through on purpose: 1e39 arrives here as inf, and apply_limits
    // later swaps it for the default instead of rejecting the document.
    out = static_cast<float>(d);
}

void read_u32(std::uint32_t& out, std::string_view key, const toml::node& n) {
    auto i = n.as_integer();
    if (!i) reject(key, n, "expected an integer");
    std::int64_t v = i->get();
    // The range is checked in 64 bits before narrowing. Without it 4294967296 would wrap to 0 and
    // -1 to 4294967295, both of which look like valid settings.
    if (v < 0 || v > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()))
        reject(key, n, fmt::format("{} is out of range 0 to 4294967295", v));
    out = static_cast<std::uint32_t>(v);
}

// E is deduced from the field passed in, so the field's type alone decides which spellings are
// accepted.
template <class E>
void read_enum(E& out, std::string_view key, const toml::node& n) {
    auto s = n.as_string();
    if (!s) reject(key, n, "expected a string");
    auto v = parse_spelling<E>(s->get());
    if (!v) reject(key, n, fmt::format("unknown value \"{}\"", s->get()));
    out = *v;
}

void read_list(std::vector<std::string>& out, std::string_view key, const toml::node& n) {
    auto arr = n.as_array();
    if (!arr) reject(key, n, "expected an array of strings");
    // Items gather in a local list, so out changes only once every element has proved to be a
    // string.
    std::vector<std::string> items;
    items.reserve(arr->size());
    for (const auto& el : *arr) {
        auto s = el.as_string();
        // The position reported is that of the bad element, not of the array, which helps in a
        // list spread over several lines.
        if (!s) reject(key, el, "expected an array of strings");
        items.push_back(s->get());
    }
    out = std::move(items);
}

const toml::table& as_table(std::string_view key, const toml::node& n) {
    if (auto t = n.as_table()) return *t;
    reject(key, n, "expected a table");
}

// Only keys present in the table are assigned; the others keep the value s already has. A key that
// matches no branch is skipped without an error, and since nothing stores it, the next save leaves
// it out. The names given to the readers carry the table's prefix, so that an error message shows
// which table the key is in.
void read_sync(SyncSettings& s, const toml::table& t) {
    for (const auto& [k, v] : t) {
        const std::string_view key = k.str();
        if (key == "auto_sync") read_bool(s.auto_sync, "sync.auto_sync", v);
        else if (key == "interval_minutes") read_u32(s.interval_minutes, "sync.interval_minutes", v);
        else if (key == "paused") read_bool(s.paused, "sync.paused", v);
        else if (key == "device_name") read_text(s.device_name, "sync.device_name", v);
        else if (key == "conflict_policy") read_enum(s.conflict_policy, "sync.conflict_policy", v);
        else if (key == "max_file_mb") read_u32(s.max_file_mb, "sync.max_file_mb", v);
    }
}

void read_google(GoogleSettings& g, const toml::table& t) {
    for (const auto& [k, v] : t) {
        const std::string_view key = k.str();
        if (key == "client_id") read_text(g.client_id, "google.client_id", v);
        else if (key == "client_secret") read_text(g.client_secret, "google.client_secret", v);
        else if (key == "scope") read_text(g.scope, "google.scope", v);
    }
}

// A new setting needs a branch here and a line in serialise_settings. Without the branch its saved
// value is silently ignored on load; without the line it falls back to its default after the next
// save and load.
void read_settings(Settings& s, const toml::table& t) {
    for (const auto& [k, v] : t) {
        const std::string_view key = k.str();
        if (key == "language") read_enum(s.language, key, v);
        else if (key == "theme") read_enum(s.theme, key, v);
        else if (key == "color_scheme") read_enum(s.color_scheme, key, v);
        else if (key == "font_size") read_float(s.font_size, key, v);
        else if (key == "word_wrap") read_bool(s.word_wrap, key, v);
        else if (key == "show_line_numbers") read_bool(s.show_line_numbers, key, v);
        else if (key == "notes_dir") read_text(s.notes_dir, key, v);
        else if (key == "startup_open") read_enum(s.startup_open, key, v);
        else if (key == "last_opened") read_text(s.last_opened, key, v);
        else if (key == "search_history") read_list(s.search_history, key, v);
        else if (key == "search_ignore_case") read_bool(s.search_ignore_case, key, v);
        else if (key == "show_search_panel") read_bool(s.show_search_panel, key, v);
        else if (key == "left_panel_width") read_float(s.left_panel_width, key, v);
        else if (key == "right_panel_width") read_float(s.right_panel_width, key, v);
        else if (key == "delete_protection") read_enum(s.delete_protection, key, v);
        else if (key == "use_os_trash") read_bool(s.use_os_trash, key, v);
        else if (key == "sync") read_sync(s.sync, as_table(key, v));
        else if (key == "google") read_google(s.google, as_table(key, v));
    }
}

// A number that is not finite (nan, inf, or beyond the float range) is as
// unusable as a wrong type, but only costs its own key: it takes its default.
void default_if_not_finite(float& value, float fallback) {
    if (!std::isfinite(value)) value = fallback;
}

// The finite checks must come first. A nan fails both font size comparisons and would stay, and an
// infinity would end as 72 instead of the default 18. A finite size is moved to the nearest limit,
// so 4 becomes 8 and 100 becomes 72. The panel widths get no range here.
void apply_limits(Settings& s) {
    const Settings defaults;
    default_if_not_finite(s.font_size, defaults.font_size);
    default_if_not_finite(s.left_panel_width, defaults.left_panel_width);
    default_if_not_finite(s.right_panel_width, defaults.right_panel_width);
    if (s.font_size < 8.0f) s.font_size = 8.0f;
    if (s.font_size > 72.0f) s.font_size = 72.0f;
    // An interval of 0 becomes 1 and one of 5000 becomes 1440; a max_file_mb of 20 becomes 5.
    s.sync.interval_minutes = std::clamp<std::uint32_t>(s.sync.interval_minutes, 1, 1440);
    s.sync.max_file_mb = std::clamp<std::uint32_t>(s.sync.max_file_mb, 1, 5);
    // Cutting at the end keeps the newest entries, because push_search_history inserts at the
    // front.
    if (s.search_history.size() > kSearchHistoryMax) s.search_history.resize(kSearchHistoryMax);
}

// ---- writing ---------------------------------------------------------------

struct Writer {
    // The document so far. serialise_settings also appends the table headers to it directly.
    std::string out;
    // The first key whose text was not valid UTF-8. Writing carries on after it, so that the calls
    // need no check of their own; out must not be used while this is set.
    std::optional<std::string> bad_key;

    void text_value(std::string_view key, std::string_view v) {
        if (!utils::is_valid_utf8(v)) {
            if (!bad_key) bad_key = std::string(key);
            out += "\"\"";
            return;
        }
        out += '"';
        // The bytes are taken as unsigned because those of multi-byte characters are 0x80 or
        // above. As negative signed values they would pass the c < 0x20 test and be escaped one by
        // one, which would break the character.
        for (unsigned char c : v) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\b': out += "\\b"; break;
                case '\t': out += "\\t"; break;
                case '\n': out += "\\n"; break;
                case '\f': out += "\\f"; break;
                case '\r': out += "\\r"; break;
                default:
                    if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{:04X}", c);
                    else out += static_cast<char>(c);
            }
        }
        out += '"';
    }

    void line_start(std::string_view key) { out.append(key).append(" = "); }
    void text(std::string_view key, std::string_view v) {
        line_start(key);
        text_value(key, v);
        out += '\n';
    }
    void boolean(std::string_view key, bool v) {
        line_start(key);
        out.append(v ? "true" : "false").append("\n");
    }
    void unsigned_int(std::string_view key, std::uint32_t v) {
        line_start(key);
        out.append(std::to_string(v)).append("\n");
    }
    void floating(std::string_view key, float v) {
        line_start(key);
        std::string f;
        if (std::isnan(v)) f = "nan";
        else if (std::isinf(v)) f = v < 0 ? "-inf" : "inf";
        else {
            // Shortest text that reads back as the same float, always with
            // a fractional part ("18.0", "1.0e+20").
            f = fmt::format("{}", v);
            // A bare "18" would be an integer in TOML, so the fraction is added to keep the value
            // a float in the file.
            if (f.find('.') == std::string::npos) {
                auto e = f.find_first_of("eE");
                // With an exponent the fraction has to go before the e: in "1e-07" it is found at
                // index 1, which gives "1.0e-07".
                if (e == std::string::npos) f += ".0";
                else f.insert(e, ".0");
            }
        }
        out.append(f).append("\n");
    }
    template <class E>
    void enumeration(std::string_view key, E v) {
        line_start(key);
        text_value(key, spelling(v));
        out += '\n';
    }
    void list(std::string_view key, const std::vector<std::string>& items) {
        line_start(key);
        out += '[';
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i) out += ", ";
            // Each item is written under the list's key, so a bad entry is reported as a fault of
            // search_history. An empty list comes out as [].
            text_value(key, items[i]);
        }
        out += "]\n";
    }
};

}  // namespace

// Starts from the defaults and overwrites what the document names, which is how keys left out get
// their values. An error drops the partly filled s, so a caller gets either a whole Settings or
// none.
Result<Settings> parse_settings(std::string_view toml_text) {
    Settings s;
    try {
        toml::table t = toml::parse(toml_text);
        read_settings(s, t);
    } catch (const toml::parse_error& e) {
        const auto& b = e.source().begin;
        return Error(fmt::format("{} at line {}, column {}", e.description(), b.line, b.column));
    } catch (const KeyError& e) {
        return Error(e.text);
    }
    // Runs once everything has been read, so the limits hold for any result that is returned.
    apply_limits(s);
    return s;
}

// All plain keys must be written before the first table header, because in TOML a key belongs to
// the header above it. A use_os_trash line placed under [sync] would be read as an unknown sync
// key and lost. Values go out as they are, without the limits that loading applies.
Result<std::string> serialise_settings(const Settings& s) {
    Writer w;
    w.enumeration("language", s.language);
    w.enumeration("theme", s.theme);
    w.enumeration("color_scheme", s.color_scheme);
    w.floating("font_size", s.font_size);
    w.boolean("word_wrap", s.word_wrap);
    w.boolean("show_line_numbers", s.show_line_numbers);
    w.text("notes_dir", s.notes_dir);
    w.enumeration("startup_open", s.startup_open);
    w.text("last_opened", s.last_opened);
    w.list("search_history", s.search_history);
    w.boolean("search_ignore_case", s.search_ignore_case);
    w.boolean("show_search_panel", s.show_search_panel);
    w.floating("left_panel_width", s.left_panel_width);
    w.floating("right_panel_width", s.right_panel_width);
    w.enumeration("delete_protection", s.delete_protection);
    w.boolean("use_os_trash", s.use_os_trash);
    w.out += "\n[sync]\n";
    w.boolean("auto_sync", s.sync.auto_sync);
    w.unsigned_int("interval_minutes", s.sync.interval_minutes);
    w.boolean("paused", s.sync.paused);
    w.text("device_name", s.sync.device_name);
    w.enumeration("conflict_policy", s.sync.conflict_policy);
    w.unsigned_int("max_file_mb", s.sync.max_file_mb);
    w.out += "\n[google]\n";
    w.text("client_id", s.google.client_id);
    w.text("client_secret", s.google.client_secret);
    w.text("scope", s.google.scope);
    // Without this check the empty string that text_value wrote would silently replace the user's
    // text. The key is named without its table, for instance device_name.
    if (w.bad_key)
        return Error(fmt::format("the value of `{}` is not valid UTF-8", *w.bad_key))
            .context("serialising settings");
    // The move is spelled out because out is a member of w, and a plain return of a member would
    // copy the text.
    return std::move(w.out);
}

}  // namespace velmora::config
