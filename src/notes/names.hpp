// The rules for names of notes and folders (one path component each):
// which names are valid, how foreign text becomes a usable name, which
// names are hidden or temporary, how conflict copies are named and how a
// rename keeps a note's ".txt". Lengths are bytes of UTF-8. Every part of
// the system applies exactly these functions; all are pure and thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::notes::paths {

// The longest valid name, in bytes.
inline constexpr std::size_t MAX_NAME_BYTES = 200;

// True for the nine forbidden characters (" * / : < > ? \ |) and every
// control character (U+0000-U+001F, U+007F-U+009F).
bool is_forbidden_char(char32_t c);

// A name split by the extension rule: the extension is the text from the
// last "." to the end (the "." included, possibly alone) unless that "."
// is the first character; otherwise there is no extension.
// "a.tar.gz" -> ("a.tar", ".gz"); "a." -> ("a", "."); ".bashrc" -> (".bashrc", none).
struct NameParts {
    std::string_view stem;
    std::optional<std::string_view> extension;
};
NameParts split_extension(std::string_view name);

// The extension of a name by the rule above, or none.
std::optional<std::string_view> extension_of(std::string_view name);

// Whether a user may give this name: 1-200 bytes, not "." or "..", no
// forbidden character, no trailing space or ".", no leading space, and a
// stem (text before the first ".") that is not a reserved device name
// (CON, PRN, AUX, NUL, COM1-9, LPT1-9, ASCII case ignored).
bool is_valid_name(std::string_view name);

// Any text made into a usable name (forbidden characters become "_",
// white space and trailing dots trimmed, reserved stems prefixed with "_",
// long names shortened in the stem keeping the extension).
std::string sanitize_name(std::string_view text);

// Hidden, office lock, system and editor temporary names, and a file
// system's "lost+found": skipped by the tree, search, watcher, sync and
// backups. ASCII case is ignored (not for "lost+found", which file systems
// make in lower case).
bool is_ignored_name(std::string_view name);

// The name of a conflict copy: stem, "_conflict_", the device label made
// into a name part (spaces become "-"), "_", the stamp and the extension.
// A result longer than MAX_NAME_BYTES is shortened in the device part down
// to its first CONFLICT_DEVICE_KEPT_BYTES (whole characters), then in the
// note's stem, never in the stamp or the extension.
inline constexpr std::size_t CONFLICT_DEVICE_KEPT_BYTES = 24;
std::string conflict_name(std::string_view name, std::string_view device_label,
                          std::string_view stamp);

// The name for a renamed note: the trimmed new name, with the old ".txt"
// extension (as spelled in the old name) put back when the new name has no
// extension of its own.
std::string restore_txt(std::string_view old_name, std::string_view new_name);

// `stem` + `extension` cut to at most MAX_NAME_BYTES by shortening the
// stem on a character boundary; an extension of MAX_NAME_BYTES or more is
// returned alone. Used for every name the system makes up.
std::string fit_name(std::string_view stem, std::string_view extension);

}  // namespace velmora::notes::paths
