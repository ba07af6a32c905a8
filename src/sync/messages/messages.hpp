// The sync's texts that reach the user (status line, sync log rows,
// conflict details), each in Traditional Chinese and English. Every
// builder takes the language first: Zh (0) gives the Chinese text, any
// other value the English one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/enums.hpp"
#include "notes/paths.hpp"
#include "sync/google_drive/drive_error.hpp"
#include "sync/google_drive/sign_in_error.hpp"
#include "sync/notice.hpp"
#include "sync/planner/action.hpp"

namespace velmora::sync::messages::Msg {

using config::Language;

std::string no_keyring(Language lang, std::string_view reason);
std::string signed_out(Language lang);
// Chinese per kind; English is the error's own display text.
std::string drive_error(Language lang, const google_drive::client::DriveError& err);
std::string root_failed(Language lang);
// The texts of a failed run that are not Drive errors: a large deletion
// waiting for confirmation (notes to delete, notes in total), and a local
// failure (Chinese puts "本機錯誤：" before the text; English is the text).
std::string large_deletion(Language lang, std::uint64_t would_delete, std::uint64_t total);
std::string local_error(Language lang, std::string_view text);
// The end-of-run summary from the run's counters, in this order.
std::string summary_counts(Language lang, std::uint64_t uploaded, std::uint64_t downloaded,
                           std::uint64_t moved, std::uint64_t deleted_local,
                           std::uint64_t deleted_remote, std::uint64_t conflicts);
std::string conflict_log(Language lang, const notes::paths::RelPath& path, std::string_view detail);
std::string items_failed(Language lang, std::uint64_t count);
// "{label}「{path}」失敗：{error}" / "{label} {path} failed: {error}".
std::string action_failed(Language lang, planner::ActionKind kind, const notes::paths::RelPath& path,
                          std::string_view error);
// The label of an action kind as shown in action_failed.
std::string_view action_label(Language lang, planner::ActionKind kind);
std::string creating_root(Language lang);
// Chinese per kind; English is the error's own text.
std::string sign_in_error(Language lang, const google_drive::auth::SignInError& err);
std::string token_expired(Language lang);
std::string multiple_roots(Language lang, std::uint64_t count, std::string_view folder_id);
std::string account_changed(Language lang, std::string_view old_email, std::string_view new_email);
std::string checksum_mismatch(Language lang, const notes::paths::RelPath& path);
std::string link_not_synced(Language lang, std::string_view path);
std::string conflict_copy_log(Language lang, const notes::paths::RelPath& path,
                              const notes::paths::RelPath& copy_path);
std::string detail_edited_both(Language lang);
std::string detail_renamed_both(Language lang, std::string_view other_name);
std::string detail_deleted_here_edited_there(Language lang);
std::string detail_edited_here_deleted_there(Language lang);
std::string root_lost(Language lang);
// The sync-log text of a notice; `limit_mb` is the size limit the two
// too-large kinds name.
std::string notice(Language lang, const Notice& notice, std::uint64_t limit_mb);

}  // namespace velmora::sync::messages::Msg
