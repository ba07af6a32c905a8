// RelPath: a note or folder named by its place below the notes folder,
// components joined by "/". The one way the whole system refers to notes;
// turned into a file-system path only at the moment of access (to_fs).
//
// Equality, ordering and hashing compare the text byte for byte (case
// sensitive). Case-insensitive identity goes through key() (every
// character replaced by its full Unicode lower-case mapping, one character
// at a time, no context rules) and is_within().
#pragma once

#include <compare>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "notes/names.hpp"

namespace velmora::notes::paths {

// The full lower-case mapping of each character of the text, one
// character at a time (İ becomes "i̇", Σ always "σ"). Bytes that are not
// valid UTF-8 are kept as they are. This is the fold of RelPath::key and
// of every case-insensitive name comparison.
std::string lower_key(std::string_view text);

class RelPath {
public:
    // Normalises user or stored text: "\" becomes "/", empty components
    // are dropped; none for a leading "/", a "." or ".." component, a NUL,
    // or no component at all.
    static std::optional<RelPath> parse(std::string_view text);

    // The exact inverse of str(), for paths this program stored itself:
    // components split at "/" only, so a "\" stays part of its name. None
    // for an empty text or component, a leading or trailing "/", a "." or
    // ".." component, or a NUL.
    static std::optional<RelPath> from_stored(std::string_view text);

    // The path of `abs` relative to `root` (whole components compared);
    // none when outside the root, the root itself, or a component is not a
    // plain valid-UTF-8 name.
    static std::optional<RelPath> from_fs(const std::filesystem::path& root,
                                          const std::filesystem::path& abs);

    // A top-level path of one name; none unless is_valid_name(name).
    static std::optional<RelPath> from_name(std::string_view name);

    // parent + "/" + name, or the name alone; the name is used unchanged.
    static RelPath child_of(const std::optional<RelPath>& parent, std::string_view name);

    // The case-insensitive identity of the path (see lower_key).
    std::string key() const { return lower_key(text_); }
    // Number of "/" in the text (0 at the top of the notes folder).
    std::size_t depth() const;
    // The root followed by each component.
    std::filesystem::path to_fs(const std::filesystem::path& root) const;
    // The text before the last "/"; none at depth 0.
    std::optional<RelPath> parent() const;
    // The text after the last "/"; the whole text at depth 0.
    std::string_view file_name() const;
    // True when the keys are equal or this key starts with other's key + "/".
    bool is_within(const RelPath& other) const;
    // Where this path lands when `from` is moved to `to`; none when it is
    // not within `from`. The rest below `from` keeps its own letter case.
    std::optional<RelPath> rebase(const RelPath& from, const RelPath& to) const;

    // The text, as shown in every message.
    const std::string& str() const { return text_; }

    friend bool operator==(const RelPath&, const RelPath&) = default;
    friend std::strong_ordering operator<=>(const RelPath& a, const RelPath& b) {
        return a.text_.compare(b.text_) <=> 0;
    }

private:
    explicit RelPath(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

std::ostream& operator<<(std::ostream& os, const RelPath& p);

}  // namespace velmora::notes::paths

template <>
struct std::hash<velmora::notes::paths::RelPath> {
    std::size_t operator()(const velmora::notes::paths::RelPath& p) const noexcept {
        return std::hash<std::string>{}(p.str());
    }
};

template <>
struct fmt::formatter<velmora::notes::paths::RelPath> : fmt::formatter<std::string_view> {
    template <class Ctx>
    auto format(const velmora::notes::paths::RelPath& p, Ctx& ctx) const {
        return fmt::formatter<std::string_view>::format(p.str(), ctx);
    }
};
