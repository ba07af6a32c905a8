/*
 * Decides which names notes and folders may have, and builds names that fit those rules. Names are
 * handled as UTF-8 with limits counted in bytes, so shortening goes through fit_name or a
 * character boundary and does not split a character. is_valid_name judges a name as it stands,
 * while sanitize_name repairs arbitrary text. conflict_name builds on sanitize_name,
 * split_extension and fit_name. The functions share no state and do not touch the disk.
 */
#include "notes/names.hpp"

#include <algorithm>
#include <array>

#include <unicode/utf8.h>

#include "utils/unicode.hpp"
#include "utils/utf8.hpp"

namespace velmora::notes::paths {

namespace {

// Bytes of a multi-byte UTF-8 character lie outside A to Z and pass through unchanged, so "É" and
// "é" stay different.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}


bool iends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && iequals(s.substr(s.size() - suffix.size()), suffix);
}

// These are device names on Windows, where an extension does not free them. The stem ends at the
// first dot, so "con.tar.gz" is reserved through "con", while "console.txt" is not.
bool has_reserved_stem(std::string_view name) {
    static constexpr std::array<std::string_view, 22> kReserved = {
        "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4",
        "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
        "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
    const std::string_view stem = name.substr(0, name.find('.'));
    for (auto r : kReserved)
        if (iequals(stem, r)) return true;
    return false;
}

// Calls f(code point, byte offset, byte length) for each character; a
// byte that is not valid UTF-8 comes as -1 with its length.
template <class F>
void for_each_char(std::string_view s, F&& f) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const auto len = static_cast<int32_t>(s.size());
    int32_t i = 0;
    while (i < len) {
        const int32_t start = i;
        UChar32 c;
        // U8_NEXT moves i past the character, or past the ill-formed bytes, so the loop always
        // advances.
        U8_NEXT(p, i, len, c);
        f(c, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
}

}  // namespace

bool is_forbidden_char(char32_t c) {
    switch (c) {
        case U'"': case U'*': case U'/': case U':': case U'<':
        case U'>': case U'?': case U'\\': case U'|':
            return true;
        default:
            // The ranges are the C0 controls, then DEL and the C1 controls.
            return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
    }
}

// Only the last dot counts: "a.tar.gz" gives "a.tar" and ".gz". A name whose only dot comes first,
// such as ".plan", has no extension, while "a." has the extension ".". Both parts are views into
// `name` and must not outlive it.
NameParts split_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
    return {name.substr(0, dot), name.substr(dot)};
}

std::optional<std::string_view> extension_of(std::string_view name) {
    return split_extension(name).extension;
}

bool is_valid_name(std::string_view name) {
    if (name.empty() || name.size() > MAX_NAME_BYTES || name == "." || name == "..") return false;
    bool ok = true;
    for_each_char(name, [&](UChar32 c, std::size_t, std::size_t) {
        // The sign is tested first because -1 cast to char32_t is a huge value that
        // is_forbidden_char would let through.
        if (c < 0 || is_forbidden_char(static_cast<char32_t>(c))) ok = false;
    });
    if (!ok) return false;
    if (name.back() == ' ' || name.back() == '.' || name.front() == ' ') return false;
    return !has_reserved_stem(name);
}

// The extension is kept whole and the stem pays for the excess: with ".txt" the stem gets at most
// MAX_NAME_BYTES - 4 bytes, or slightly fewer when the cut would fall inside a character. An
// extension that fills the limit by itself drops the stem.
std::string fit_name(std::string_view stem, std::string_view extension) {
    if (stem.size() + extension.size() <= MAX_NAME_BYTES) {
        std::string out(stem);
        out.append(extension);
        return out;
    }
    if (extension.size() >= MAX_NAME_BYTES) {
        // An extension alone too long for a name: keep what fits of it.
        return std::string(extension.substr(0, utils::utf8_floor_boundary(extension, MAX_NAME_BYTES)));
    }
    std::string out(stem.substr(0, utils::utf8_floor_boundary(stem, MAX_NAME_BYTES - extension.size())));
    out.append(extension);
    return out;
}

// "a/b: c. " becomes "a_b_ c", "con.txt" becomes "_con.txt" and "..." becomes "_". Replacement
// runs before trimming, so a line break at the end turns into "_" instead of vanishing.
std::string sanitize_name(std::string_view text) {
    const std::string valid = utils::to_utf8_lossy(text);
    std::string replaced;
    replaced.reserve(valid.size());
    for_each_char(valid, [&](UChar32 c, std::size_t at, std::size_t n) {
        if (is_forbidden_char(static_cast<char32_t>(c)))
            replaced.push_back('_');
        else
            replaced.append(valid, at, n);
    });
    std::string name(utils::trim_unicode_space(replaced));
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    if (name.empty() || name == "." || name == "..") name.assign(1, '_');
    if (has_reserved_stem(name)) name = std::string(1, '_') + name;
    // Length is settled last because the "_" put before a reserved stem adds a byte.
    if (name.size() > MAX_NAME_BYTES) {
        const NameParts parts = split_extension(name);
        name = fit_name(parts.stem, parts.extension.value_or(std::string_view{}));
    }
    return name;
}

// The empty name is turned away first because front() and back() need a character. The suffixes
// and the two .ini and .db names match in any ASCII case, "lost+found" only as written.
bool is_ignored_name(std::string_view name) {
    if (name.empty()) return false;
    // A file system's own folder of recovered fragments (at the top of
    // every ext file system, so also of a disk mounted among the notes).
    if (name == "lost+found") return true;
    return name.front() == '.' || name.starts_with("~$") || iequals(name, "desktop.ini") ||
           iequals(name, "thumbs.db") || iends_with(name, ".tmp") || iends_with(name, ".swp") ||
           name.back() == '~';
}

// "Plan.txt" with the label "My PC" and the stamp "S" gives "Plan_conflict_My-PC_S.txt".
std::string conflict_name(std::string_view name, std::string_view device_label,
                          std::string_view stamp) {
    const NameParts parts = split_extension(name);
    const std::string_view ext = parts.extension.value_or(std::string_view{});
    std::string device = sanitize_name(device_label);
    for (char& c : device)
        if (c == ' ') c = '-';

    // The marker, the stamp and the extension stay whole so that copies
    // stay apart and keep their kind. Past the limit the device label is
    // shortened first, but never below its first CONFLICT_DEVICE_KEPT_BYTES
    // (whole characters), so that the user can still tell where the copy
    // came from; beyond that the note's own stem is shortened.
    const std::size_t fixed = std::string_view("_conflict_").size() + 1 + stamp.size() + ext.size();
    std::string_view stem = parts.stem;
    const std::size_t room = fixed < MAX_NAME_BYTES ? MAX_NAME_BYTES - fixed : 0;
    if (stem.size() + device.size() > room) {
        const std::size_t least =
            utils::utf8_floor_boundary(device, std::min(device.size(), CONFLICT_DEVICE_KEPT_BYTES));
        // With room for 100 bytes, a stem of 40 and a device of 80, beside_stem is 60: the device
        // is cut to 60 and the stem stays whole, provided `least` is no larger. With a stem of 95
        // only 5 would be left, so the device keeps `least` and the stem is cut to the rest.
        const std::size_t beside_stem = stem.size() < room ? room - stem.size() : 0;
        const std::size_t for_device = std::min(std::max(least, beside_stem), room);
        device.resize(utils::utf8_floor_boundary(device, for_device));
        stem = stem.substr(0, utils::utf8_floor_boundary(stem, room - device.size()));
    }
    std::string out(stem);
    out += "_conflict_";
    out += device;
    out += '_';
    out.append(stamp);
    // Reached only when the marker, stamp and extension alone exceed the limit; stem and device
    // are empty by then, and the end of the stamp is cut.
    if (out.size() + ext.size() > MAX_NAME_BYTES) return fit_name(out, ext);
    out.append(ext);
    return out;
}

// Renaming "Plan.TXT" to "Trip" gives "Trip.TXT", with the old spelling of the extension. "v1.2"
// already has an extension and stays, and a note that was "list.md" gets nothing added.
std::string restore_txt(std::string_view old_name, std::string_view new_name) {
    const std::string_view trimmed = utils::trim_unicode_space(new_name);
    if (extension_of(trimmed)) return std::string(trimmed);
    const auto old_ext = extension_of(old_name);
    if (old_ext && old_ext->size() == 4 && iequals(*old_ext, ".txt")) {
        std::string out(trimmed);
        out.append(*old_ext);
        return out;
    }
    return std::string(trimmed);
}

}  // namespace velmora::notes::paths
