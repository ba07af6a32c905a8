// Importing the notes of the legacy product, Calvora: its data folder holds
// the to-do note "start.txt", the settings file "Calvora.exe.config" and
// the notes folder "Notepad". The scan plans every note's target in the
// notes folder and writes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "legacy/legacy_config.hpp"
#include "notes/paths.hpp"
#include "utils/result.hpp"

namespace velmora::legacy {

enum class ImportStatus : std::uint8_t {
    New = 0,             // the target name is free
    AlreadyPresent = 1,  // a note with the same bytes is at the target; not imported
    Renamed = 2,         // the legacy name holds other content; "(legacy n)" planned
};

struct ImportItem {
    std::filesystem::path source;       // the legacy file
    std::filesystem::path source_root;  // the legacy folder it is read below
    notes::paths::RelPath target;       // in the notes folder
    std::uint64_t size = 0;
    ImportStatus status = ImportStatus::New;
};

struct LegacyScan {
    std::filesystem::path base;
    std::optional<std::filesystem::path> notepad;  // the legacy notes folder
    std::vector<ImportItem> items;                 // walk order, "start.txt" last
    std::vector<notes::paths::RelPath> folders;    // walk order
    std::vector<std::string> skipped;              // entries left out
    std::optional<LegacyConfig> config;            // absent without a readable settings file
};

// Finds the legacy data from the folder the user picked (the data folder or
// its "Notepad" folder) and plans the import. Fails when there is neither
// a "Notepad" folder nor a "start.txt", or when a note that must be read
// can't be. No file is read through a symbolic link: links inside the
// legacy folder are listed as skipped, and a "Notepad" that is a link is
// not used.
// The first failure has the kind ScanFailure::NoLegacyData.
enum class ScanFailure : std::uint8_t { NoLegacyData = 1 };
Result<LegacyScan> scan(const std::filesystem::path& picked, const std::filesystem::path& notes_dir);

// Plans one legacy note (`source_rel` below `source_root`) for `target`:
// `New` when nothing is there, `AlreadyPresent` when the same bytes are
// there, otherwise the first "<stem> (legacy n)<ext>" (n = 2, 3, ...) that
// is free or holds the same bytes. Targets already in `planned` (by
// case-insensitive key) count as taken; the chosen target's key is added.
Result<ImportItem> plan_item(const std::filesystem::path& source_root, const notes::paths::RelPath& source_rel,
                             const notes::paths::RelPath& target, const std::filesystem::path& notes_dir,
                             std::set<std::string>& planned);

// Whether the notes folder's "start.txt" still holds only the text a new
// to-do note gets ("Welcome!", surrounding white space and a byte-order
// mark allowed).
bool start_note_is_placeholder(const std::filesystem::path& notes_dir);

}  // namespace velmora::legacy
