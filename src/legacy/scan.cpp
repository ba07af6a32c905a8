/*
 * Plans an import without writing: scan locates the legacy folders, Walk goes through the notes
 * folder recursively, and plan_item picks a target for each regular file. The set `planned` is
 * shared by all these calls, so two legacy notes don't get the same new name although neither
 * exists on disk yet. The legacy "start.txt" is planned after the walk, and the settings file is
 * read last. A note that can't be planned ends the scan with an error, while an unlistable folder
 * or unusable settings file does not.
 */
#include "legacy/scan.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "backup/entry_filter.hpp"
#include "backup/safe_target.hpp"
#include "legacy/case_twin.hpp"
#include "legacy/read_beneath.hpp"
#include "notes/manager.hpp"
#include "notes/names.hpp"
#include "notes/storage.hpp"
#include "utils/trim.hpp"
#include "utils/utf8.hpp"

namespace velmora::legacy {

namespace fs = std::filesystem;
using notes::paths::RelPath;

namespace {

constexpr std::string_view kNotepad = "Notepad";
constexpr std::string_view kConfigFile = "Calvora.exe.config";

// Compares without regard to ASCII letter case. The length test must come first, because
// std::equal reads as many characters from kNotepad as the name has.
bool is_notepad_name(const fs::path& p) {
    const std::string name = p.filename().string();
    return name.size() == kNotepad.size() &&
           std::equal(name.begin(), name.end(), kNotepad.begin(),
                      [](char a, char b) { return (a | 0x20) == (b | 0x20); });
}

enum class Kind { Missing, Regular, Folder, Link, Other };

// Uses lstat, so a link is reported as a link whatever it points to. Any lstat failure, not just
// an absent file, gives Missing.
Kind kind_of(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return Kind::Missing;
    if (S_ISLNK(st.st_mode)) return Kind::Link;
    if (S_ISREG(st.st_mode)) return Kind::Regular;
    if (S_ISDIR(st.st_mode)) return Kind::Folder;
    return Kind::Other;
}

// What occupies a target in the notes folder. A target below a symbolic
// link counts as free here; the import refuses to write it.
Kind target_kind(const fs::path& notes_dir, const RelPath& target) {
    auto linked = backup::symlink_on_the_way(notes_dir, target, false);
    if (!linked.ok() || *linked) return Kind::Missing;
    return kind_of(target.to_fs(notes_dir));
}

// What occupies a target or a name that differs from it only in letter
// case, and where.
struct Occupant {
    Kind kind;
    RelPath path;
};

// The exact name goes first; a twin matters only when that is free. The returned path is the
// spelling found on disk, which callers need for reading the file and for reporting it.
Occupant occupant(const fs::path& notes_dir, const RelPath& target) {
    const Kind exact = target_kind(notes_dir, target);
    if (exact != Kind::Missing) return {exact, target};
    if (auto twin = case_twin(notes_dir, target)) return {target_kind(notes_dir, *twin), *twin};
    return {Kind::Missing, target};
}

Result<std::string> read_note(const fs::path& root, const RelPath& rel) {
    auto bytes = read_beneath(root, rel);
    if (!bytes) return std::move(bytes).error().context(fmt::format("reading {}", rel.to_fs(root).string()));
    return bytes;
}

// Holds references only, so the paths, the result and the set must outlive the walk; scan keeps
// them all until it is done.
struct Walk {
    const fs::path& notepad;
    const fs::path& notes_dir;
    LegacyScan& out;
    std::set<std::string>& planned;

    Status folder(const fs::path& dir) {
        std::vector<fs::path> entries;
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            entries.push_back(it->path());
        }
        // This also drops the entries gathered before a listing broke off midway.
        if (ec) return {};  // a folder that can't be listed is passed over
        // Directory order is unspecified, and the first note planned keeps a contested name.
        // Sorting by bytes makes the result repeatable: "A.txt" comes before "a.txt", so the
        // latter gets the "(legacy 2)" name when the target is free.
        std::sort(entries.begin(), entries.end(),
                  [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
        for (const auto& entry : entries) {
            const Kind kind = kind_of(entry);
            const auto rel = RelPath::from_fs(notepad, entry);
            if (!rel) {
                out.skipped.push_back(utils::to_utf8_lossy(entry.native()));
            } else if (kind == Kind::Link) {
                out.skipped.push_back(rel->str());
            } else if (backup::has_ignored_segment(rel->str())) {
                out.skipped.push_back(rel->str());
            } else if (kind == Kind::Folder) {
                out.folders.push_back(*rel);
            } else if (kind == Kind::Regular) {
                auto item = plan_item(notepad, *rel, *rel, notes_dir, planned);
                if (!item) return std::move(item).error();
                out.items.push_back(std::move(*item));
            }
            // Folders listed as skipped are entered as well, so the entries inside them are judged
            // one by one. A link has its own kind and is not entered, which also keeps link cycles
            // out of the recursion.
            if (kind == Kind::Folder) {
                if (auto s = folder(entry); !s) return s;
            }
        }
        return {};
    }
};

std::string legacy_candidate(const RelPath& target, unsigned n) {
    const auto parts = notes::paths::split_extension(target.file_name());
    const std::string name =
        fmt::format("{} (legacy {}){}", parts.stem, n, parts.extension.value_or(std::string_view{}));
    return RelPath::child_of(target.parent(), name).str();
}

}  // namespace

// Anything but a readable regular file answers false, so in doubt the existing note counts as the
// user's own and is kept.
bool start_note_is_placeholder(const fs::path& notes_dir) {
    const auto rel = *RelPath::parse(notes::manager::START_NOTE);
    if (kind_of(rel.to_fs(notes_dir)) != Kind::Regular) return false;
    auto bytes = read_beneath(notes_dir, rel);
    if (!bytes) return false;
    const auto decoded = notes::storage::decode_text(*bytes);
    return utils::trim_space(decoded.text) == notes::manager::START_NOTE_TEXT;
}

Result<ImportItem> plan_item(const fs::path& source_root, const RelPath& source_rel, const RelPath& target,
                             const fs::path& notes_dir, std::set<std::string>& planned) {
    ImportItem item{source_rel.to_fs(source_root), source_root, target, 0, ImportStatus::New};
    struct stat st {};
    if (::lstat(item.source.c_str(), &st) != 0) {
        return Error::from_errno(fmt::format("reading {}", item.source.string()), errno);
    }
    item.size = static_cast<std::uint64_t>(st.st_size);

    // Filled by the first comparison and reused for later candidates. A note whose target is free
    // is not read at all during planning.
    std::optional<std::string> legacy_bytes;
    auto same_as_legacy = [&](const RelPath& existing) -> Result<bool> {
        if (!legacy_bytes) {
            auto bytes = read_note(source_root, source_rel);
            if (!bytes) return std::move(bytes).error();
            legacy_bytes = std::move(*bytes);
        }
        auto there = read_note(notes_dir, existing);
        if (!there) return std::move(there).error();
        return *there == *legacy_bytes;
    };

    const Occupant at_target = occupant(notes_dir, target);
    // Both tests are needed: the disk knows nothing of names given out earlier in this scan, and
    // `planned` knows nothing of the notes already there.
    if (at_target.kind == Kind::Missing && !planned.contains(target.key())) {
        planned.insert(target.key());
        return item;
    }
    if (at_target.kind == Kind::Regular) {
        auto same = same_as_legacy(at_target.path);
        if (!same) return std::move(same).error();
        if (*same) {
            item.status = ImportStatus::AlreadyPresent;
            // May differ from the requested target in letter case, since the match can be a twin.
            item.target = at_target.path;
            planned.insert(target.key());
            return item;
        }
    }
    // Reached when the name holds other content, is taken by something that is not a regular file,
    // or was given out earlier. If "a.txt" and "a (legacy 2).txt" both differ and "a (legacy
    // 3).txt" is free, n = 3 is planned as Renamed. If "a (legacy 2).txt" has the same bytes, the
    // search ends there as AlreadyPresent, so repeating an import makes no further copy.
    for (unsigned n = 2;; ++n) {
        const auto candidate = RelPath::parse(legacy_candidate(target, n));
        if (!candidate) return Error(fmt::format("no name for {}", target.str()));
        const Occupant there = occupant(notes_dir, *candidate);
        if (there.kind == Kind::Regular) {
            auto same = same_as_legacy(there.path);
            if (!same) return std::move(same).error();
            if (*same) {
                item.status = ImportStatus::AlreadyPresent;
                item.target = there.path;
                break;
            }
        } else if (there.kind == Kind::Missing && !planned.contains(candidate->key())) {
            item.status = ImportStatus::Renamed;
            item.target = *candidate;
            break;
        }
    }
    planned.insert(item.target.key());
    return item;
}

Result<LegacyScan> scan(const fs::path& picked_folder, const fs::path& notes_dir) {
    // A trailing slash leaves the file name empty: "/data/Notepad/" becomes "/data/Notepad", so
    // that the name test below works.
    const fs::path picked = picked_folder.has_filename() ? picked_folder : picked_folder.parent_path();
    LegacyScan out;
    const bool picked_notepad = is_notepad_name(picked);
    // "start.txt" and the settings file lie beside the notes folder, so picking "/data/Notepad"
    // makes "/data" the base. A bare "Notepad" has no parent path and stays the base itself.
    out.base = picked_notepad && picked.has_parent_path() && picked.parent_path() != picked ? picked.parent_path()
                                                                                           : picked;
    if (kind_of(picked / kNotepad) == Kind::Folder) {
        out.notepad = picked / kNotepad;
    } else if (picked_notepad) {
        out.notepad = picked;
    }
    const auto start_rel = *RelPath::parse(notes::manager::START_NOTE);
    const bool has_start = kind_of(start_rel.to_fs(out.base)) == Kind::Regular;
    if (!out.notepad && !has_start) {
        return Error(ScanFailure::NoLegacyData,
                     fmt::format("no Calvora data found in {} (expected a \"Notepad\" folder or start.txt)",
                                 picked.string()));
    }

    std::set<std::string> planned;
    if (out.notepad) {
        Walk walk{*out.notepad, notes_dir, out, planned};
        if (auto s = walk.folder(*out.notepad); !s) return std::move(s).error();
    }
    if (has_start) {
        const bool placeholder = start_note_is_placeholder(notes_dir);
        auto item = plan_item(out.base, start_rel, start_rel, notes_dir, planned);
        if (!item) return std::move(item).error();
        // The placeholder differs from the legacy note, so plan_item chose a numbered name; this
        // puts the note back on "start.txt". The status is then New although the target exists, so
        // the writer has to check for the placeholder itself.
        if (placeholder && item->status == ImportStatus::Renamed) {
            item->target = start_rel;
            item->status = ImportStatus::New;
        }
        out.items.push_back(std::move(*item));
    }

    // The settings are optional: a failed read or text that is not UTF-8 leaves `config` empty and
    // the scan still succeeds.
    if (auto text = read_beneath(out.base, *RelPath::parse(kConfigFile)); text && utils::is_valid_utf8(*text)) {
        out.config = parse_legacy_config(*text);
    }
    return out;
}

}  // namespace velmora::legacy
