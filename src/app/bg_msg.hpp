// The one result message of a background job or of the folder watcher,
// sent on the application's background channel and handled by the next
// frame.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/conflict_diff.hpp"
#include "app/conflicts_view.hpp"
#include "backup/inspect.hpp"
#include "backup/restore.hpp"
#include "backup/restore_space.hpp"
#include "legacy/import.hpp"
#include "legacy/scan.hpp"
#include "notes/paths.hpp"
#include "notes/tree.hpp"
#include "notes/watcher.hpp"
#include "platform/picker.hpp"
#include "sync/conflict/copies.hpp"
#include "update/reply.hpp"
#include "utils/result.hpp"

namespace velmora::app {

namespace bg {
struct Tree {
    std::vector<notes::manager::TreeNode> nodes;
};
struct FilesChanged {
    std::vector<notes::paths::RelPath> paths;
};
struct BackupDone {
    Result<std::filesystem::path> zip;
};
struct RestoreInspected {
    Result<backup::BackupPreview> preview;
    std::filesystem::path archive{};  // the file inspected
};
struct RestoreDone {
    Result<backup::RestoreReport> report;
    // What the restore lacked when it was refused for want of room.
    std::optional<backup::SpaceShortfall> room_lacking{};
};
struct LegacyScanned {
    Result<legacy::LegacyScan> scan;
    std::filesystem::path folder{};  // the folder scanned
};
struct LegacyImported {
    legacy::ImportReport report;
    bool upload = false;
};
// The copies found by conflicts scan number `scan`.
struct ConflictsLoaded {
    std::uint64_t scan = 0;
    std::vector<sync::conflict::ConflictCopy> copies;
};
// The two versions read for the conflicts window's selection number
// `selection`.
struct CopyTextsRead {
    std::uint64_t selection = 0;
    CopyTexts texts;
    // Their comparison, made by the same job when the texts are large.
    std::optional<std::vector<DiffLine>> lines;
};
// The comparison of the conflicts window's selection number `selection`.
struct ConflictCompared {
    std::uint64_t selection = 0;
    std::vector<DiffLine> lines;
};
// The starting text of a manual merge for selection number `selection`,
// with the two texts it was built from (lent to the job).
struct MergePrepared {
    std::uint64_t selection = 0;
    std::string text;
    std::pair<std::string, std::string> texts;
};
struct UpdateChecked {
    Result<update::UpdateInfo> info;
};
// The folder watcher started by the start-up job, for `notes_dir`.
struct WatcherStarted {
    std::filesystem::path notes_dir;
    Result<notes::watcher::NotesWatcher> watcher;
};
// What a native picker was opened for.
enum class PickFor : unsigned char { RestoreBackup, LegacyImport, NotesFolder };
// The answer of a native picker, which runs on a job of its own so that
// the window keeps drawing while it is open.
struct Picked {
    PickFor purpose;
    platform::PickResult result;
};
}  // namespace bg

using BgMsg = std::variant<bg::Tree, bg::FilesChanged, bg::BackupDone, bg::RestoreInspected, bg::RestoreDone,
                           bg::LegacyScanned, bg::LegacyImported, bg::ConflictsLoaded, bg::CopyTextsRead, bg::ConflictCompared, bg::MergePrepared,
                           bg::UpdateChecked,
                           bg::WatcherStarted, bg::Picked>;

}  // namespace velmora::app
