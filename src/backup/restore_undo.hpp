// What a restore changed in the notes folder, kept as it goes, so that a
// restore that fails part-way can put the folder back as it was: the
// files it added are removed, the notes it replaced are written back from
// the safety backup made before it started, and the folders it created
// are removed again.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "notes/paths.hpp"
#include "utils/result.hpp"

namespace velmora::backup {

class RestoreUndo {
public:
    explicit RestoreUndo(std::filesystem::path notes_dir) : notes_dir_(std::move(notes_dir)) {}

    // Creates the folder `rel` below the notes folder with its missing
    // parents, one at a time, remembering each one it made.
    Status make_folders(const notes::paths::RelPath& rel);
    // The folder that holds `rel`, made like make_folders (none for a note
    // at the top).
    Status make_parent(const notes::paths::RelPath& rel);

    // A restored note took a path where no file was.
    void added(const notes::paths::RelPath& rel) { added_.push_back(rel); }
    // A restored note replaced the file at a path, which had `mode`.
    void replaced(const notes::paths::RelPath& rel, mode_t mode) { replaced_.push_back({rel, mode}); }
    // A restored note replaced a symbolic link (no backup holds links).
    void replaced_link(const notes::paths::RelPath& rel, std::string link) {
        replaced_links_.push_back({rel, std::move(link)});
    }

    // Puts the notes folder back, from the safety backup for the replaced
    // notes. The error names what could not be put back.
    Status undo(const std::filesystem::path& safety_backup) const;

private:
    Status make_folder_chain(std::string_view rel);
    Status rewrite_replaced(const std::filesystem::path& safety_backup) const;

    std::filesystem::path notes_dir_;
    std::vector<std::filesystem::path> created_folders_;  // in creation order
    std::vector<notes::paths::RelPath> added_;
    struct Replaced {
        notes::paths::RelPath path;
        mode_t mode = 0;
    };
    std::vector<Replaced> replaced_;
    struct ReplacedLink {
        notes::paths::RelPath path;
        std::string link;
    };
    std::vector<ReplacedLink> replaced_links_;
};

}  // namespace velmora::backup
