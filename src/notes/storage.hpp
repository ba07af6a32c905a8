// Reading and writing the files whose loss would hurt: notes, the settings
// file, everything the sync, a restore or an import writes into the notes
// folder. Bytes <-> note text, atomic replacement with a flush to stable
// storage, creation that never overwrites, the app trash, removal of
// temporary files left by a crash, and binary-file detection.
//
// Nothing here keeps state or takes a lock: callers writing into the notes
// folder hold the shared I/O lock around these calls.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "notes/paths.hpp"
#include "utils/result.hpp"

namespace velmora::notes::storage {

// Prefix of the system's own temporary files (followed by 32 hex digits).
// It starts with "." so every such file is an ignored name.
inline constexpr std::string_view TEMP_PREFIX = ".velm-tmp-";

// Prefix of the folder that holds an item on its way to a name that
// differs only in letter case (followed by 32 hex digits). The item waits
// inside under its new name, so a start after a crash knows where it goes.
inline constexpr std::string_view CASE_RENAME_PREFIX = ".velm-case-";

// A note's text as read from disk.
struct DecodedText {
    std::string text;    // decoded text, without the byte-order mark
    std::string sha256;  // SHA-256 (lower-case hex) of the raw bytes, mark included
    bool had_bom = false;  // the bytes began with EF BB BF
    bool lossy = false;    // invalid UTF-8 was replaced by U+FFFD
};

// A fresh temporary file name: TEMP_PREFIX + 32 hex digits of a random UUID.
std::string temp_name();

// Bytes -> text: strips and remembers a UTF-8 byte-order mark; invalid
// sequences become U+FFFD and mark the result lossy. Never fails.
DecodedText decode_text(std::string_view bytes);

// Text -> bytes, with EF BB BF in front when `with_bom`.
std::string encode_text(std::string_view text, bool with_bom);

// The whole file as bytes ("reading {path}" on failure).
Result<std::string> read_bytes(const std::filesystem::path& path);

// The whole file, decoded ("reading {path}" on failure).
Result<DecodedText> read_text(const std::filesystem::path& path);

// Replaces the file at `path` in one step: the bytes go to a temporary
// file in the same folder (created with its folders when missing), are
// flushed, and the temporary file is renamed over the target; the folder
// is flushed afterwards. Readers see the old or the new content, never a
// part. The new file keeps the permission bits of the file it replaces,
// or gets `mode` when given. On failure the old file is untouched and no
// temporary file remains ("writing {path}").
Status atomic_write(const std::filesystem::path& path, std::string_view bytes,
                    std::optional<mode_t> mode = std::nullopt);

// Creates a new file with the bytes; never replaces anything that exists
// ("creating {path}" when something does). The content is written and
// flushed under a temporary name and linked into place, so a failure never
// leaves a partly written file at `path`.
Status write_new(const std::filesystem::path& path, std::string_view bytes);

// Moves the item at `src` (a note or a whole folder) into the app trash:
// `trash`/<local time stamp>[_n]/<rel>, or `trash`/<stamp_folder>/<rel>
// when a stamp folder is given and that place is free (items deleted
// together stay together). Returns where it went. Across volumes a file
// is copied and then deleted; a folder cannot be ("cannot move folder
// {src} to trash").
Result<std::filesystem::path> move_to_app_trash(const std::filesystem::path& trash,
                                                const paths::RelPath& rel,
                                                const std::filesystem::path& src,
                                                const std::string& stamp_folder = {});

// Gives the item at `from` the name `to`, which differs from it only in
// letter case, through a parking folder beside it (CASE_RENAME_PREFIX...),
// so that file systems that ignore case see a real change. Nothing is ever
// replaced; a failure of the last step puts the item back under `from`.
// The result is 0 or the errno of the failed step.
int rename_case_only(const std::filesystem::path& from, const std::filesystem::path& to);

// Called by rename_case_only while the item is parked, before it takes its
// new name. Tests stop the process here; empty in the app.
inline std::function<void()> case_rename_parked_hook;

// Deletes every regular file named TEMP_PREFIX... anywhere below the notes
// folder (hidden folders included, links not followed), and finishes every
// case-only rename that a crash left parked: the item takes its new name,
// or a free numbered one beside it when that is taken. Errors are ignored.
void cleanup_temp_files(const std::filesystem::path& notes_dir);

// True for names whose extension is one of the known binary kinds (zip,
// png, pdf, sqlite, ...), ASCII case ignored.
bool is_binary_extension(std::string_view name);

}  // namespace velmora::notes::storage
