#include "sync/messages/messages.hpp"

#include <iterator>

#include <fmt/format.h>

#include "i18n/fmt.hpp"
#include "i18n/texts.hpp"

namespace velmora::sync::messages::Msg {

namespace {

// The only language test for the texts written here: a language added later would get the English
// wording until the two-way choices below are extended.
bool zh(Language lang) { return lang == Language::Zh; }

}  // namespace

std::string no_keyring(Language lang, std::string_view reason) {
    return zh(lang) ? fmt::format("找不到系統憑證儲存區（{}）；重新啟動程式後需要再次登入", reason)
                    : fmt::format("No secure credential store available ({}); you will need to sign in "
                                  "again after restarting.",
                                  reason);
}

std::string signed_out(Language lang) {
    return zh(lang) ? "已登出 Google；本機筆記已保留" : "signed out; local notes were kept";
}

// Only some kinds add a value from the error: the status for Server and Api, the text for Network,
// Forbidden, Api and Other. The remaining kinds have a fixed sentence, so any detail the error
// holds is not shown in Chinese.
std::string drive_error(Language lang, const google_drive::client::DriveError& err) {
    using Kind = google_drive::client::DriveError::Kind;
    // English returns here, so a change to the switch below affects the Chinese wording alone.
    if (!zh(lang)) return err.display();
    switch (err.kind()) {
        case Kind::Network:
            return fmt::format("無法連線到 Google Drive（目前離線），恢復網路後會自動同步。（{}）", err.text());
        case Kind::Auth: return "Google 授權已過期或被撤銷，請重新登入。";
        case Kind::RateLimited: return "Google Drive 請求過於頻繁，稍後會自動重試。";
        case Kind::Server:
            return fmt::format("Google Drive 伺服器暫時無法使用（{}），稍後會自動重試。", err.status());
        case Kind::NotFound: return "Google Drive 找不到該檔案。";
        case Kind::AlreadyExists: return "Google Drive 中已有相同的檔案。";
        case Kind::Forbidden: return fmt::format("Google Drive 拒絕存取：{}", err.text());
        case Kind::PageTokenExpired: return "變更追蹤憑證已過期。";
        case Kind::Api: return fmt::format("Google Drive API 錯誤（{}）：{}", err.status(), err.text());
        case Kind::Other: return fmt::format("Google Drive 錯誤：{}", err.text());
    }
    // Reached only by a kind the switch does not list; it gets the same wording as Other. Leaving
    // out a default label lets the compiler warn when a new kind has no case.
    return fmt::format("Google Drive 錯誤：{}", err.text());
}

std::string root_failed(Language lang) {
    return zh(lang) ? "無法建立或找到 Google Drive 資料夾" : "could not establish the Drive folder";
}

// Both counts have the same type, so swapped arguments would compile unnoticed: the deletions come
// first, then the total. With 12 and 40 the English text begins "12 of 40 notes would be deleted".
std::string large_deletion(Language lang, std::uint64_t would_delete, std::uint64_t total) {
    return zh(lang) ? fmt::format("此次同步將刪除 {} 個筆記（共 {} 個），等待你確認", would_delete, total)
                    : fmt::format("{} of {} notes would be deleted; waiting for confirmation", would_delete, total);
}

std::string local_error(Language lang, std::string_view text) {
    // English shows the text without a prefix. The explicit std::string gives both arms one type,
    // as a string_view does not convert to it implicitly.
    return zh(lang) ? fmt::format("本機錯誤：{}", text) : std::string(text);
}

// The six counts share one type and fill the placeholders by position, so callers and both formats
// must keep this order. The values 3, 1, 0, 0, 2, 0 give "sync: 3 up, 1 down, 0 moved, 0 deleted
// locally, 2 deleted in Drive, 0 conflicts".
std::string summary_counts(Language lang, std::uint64_t uploaded, std::uint64_t downloaded,
                           std::uint64_t moved, std::uint64_t deleted_local,
                           std::uint64_t deleted_remote, std::uint64_t conflicts) {
    return zh(lang) ? fmt::format("同步完成：上傳 {}、下載 {}、移動 {}、本機刪除 {}、雲端刪除 {}、衝突 {}", uploaded,
                                  downloaded, moved, deleted_local, deleted_remote, conflicts)
                    : fmt::format("sync: {} up, {} down, {} moved, {} deleted locally, {} deleted in Drive, {} conflicts",
                                  uploaded, downloaded, moved, deleted_local, deleted_remote, conflicts);
}

// `detail` is inserted as given, so it must already be in `lang`; the detail_ functions below
// produce such texts when called with the same language.
std::string conflict_log(Language lang, const notes::paths::RelPath& path, std::string_view detail) {
    return zh(lang) ? fmt::format("「{}」發生衝突：{}", path, detail)
                    : fmt::format("conflict on {}: {}", path, detail);
}

std::string items_failed(Language lang, std::uint64_t count) {
    return zh(lang) ? fmt::format("有 {} 個項目無法同步，詳見同步紀錄", count)
                    : fmt::format("{} item(s) could not be synced; see the log", count);
}

// Looks the label up by the numeric value of `kind`. The view returned points at string literals,
// so it stays valid for the whole run of the program.
std::string_view action_label(Language lang, planner::ActionKind kind) {
    struct Label {
        const char* zh;
        const char* en;
    };
    // In the order of ActionKind.
    static constexpr Label kLabels[] = {
        {"連結", "link"},
        {"更新同步基準", "rebase"},
        {"移除同步記錄", "forget"},
        {"建立本機資料夾", "create local folder"},
        {"建立雲端資料夾", "create Drive folder"},
        {"移動本機檔案", "move local item"},
        {"移動雲端檔案", "move Drive item"},
        {"下載", "download"},
        {"上傳", "upload"},
        {"下載更新", "download update"},
        {"上傳更新", "upload update"},
        {"建立衝突副本", "save conflict copy"},
        {"刪除雲端檔案", "delete in Drive"},
        {"刪除本機檔案", "delete local item"},
    };
    // A negative value would turn into a very large index here, so the single upper check below
    // covers both ends of the table.
    const auto index = static_cast<std::size_t>(kind);
    // The table has 14 rows, for the values 0 to 13. A kind added at the end without a row gets
    // this general word, but one inserted in the middle would shift the labels of those after it
    // without any error.
    if (index >= std::size(kLabels)) return zh(lang) ? "同步" : "sync";
    return zh(lang) ? kLabels[index].zh : kLabels[index].en;
}

// Puts the action's label in front of the path: the ninth row of the table with "a/b.md" and the
// error "timeout" gives "upload a/b.md failed: timeout".
std::string action_failed(Language lang, planner::ActionKind kind, const notes::paths::RelPath& path,
                          std::string_view error) {
    const std::string_view label = action_label(lang, kind);
    return zh(lang) ? fmt::format("{}「{}」失敗：{}", label, path, error)
                    : fmt::format("{} {} failed: {}", label, path, error);
}

std::string creating_root(Language lang) {
    return zh(lang) ? "在 Google Drive 建立 Velmora 資料夾" : "creating Velmora folder in Google Drive";
}

// Follows the pattern of drive_error: English comes whole from the error object, and the switch
// serves Chinese only. Denied, Local, Exchange and NoAccount add the error's own text, which is
// shown untranslated.
std::string sign_in_error(Language lang, const google_drive::auth::SignInError& err) {
    using Kind = google_drive::auth::SignInError::Kind;
    if (!zh(lang)) return err.to_string();
    switch (err.kind()) {
        case Kind::NotConfigured:
            return "尚未設定 Google OAuth Client ID，請參考 docs/GOOGLE_DRIVE_SETUP.md。";
        case Kind::Cancelled: return "已取消登入。";
        case Kind::TimedOut: return "登入逾時，請再試一次。";
        case Kind::Denied: return fmt::format("Google 拒絕了登入要求：{}", err.text());
        case Kind::StateMismatch: return "登入驗證碼不符（可能遭到攔截），已中止登入。";
        case Kind::ScopeNotGranted:
            return "未授與 Google Drive 權限，請重新登入並允許存取 Velmora 建立的檔案。";
        case Kind::NoRefreshToken: return "Google 沒有回傳長期授權，請再登入一次。";
        case Kind::Local: return fmt::format("登入時發生錯誤：{}", err.text());
        case Kind::Exchange: return fmt::format("與 Google 通訊失敗：{}", err.text());
        case Kind::NoClientSecret:
            return "尚未設定 Google OAuth Client Secret，Google 不接受沒有它的登入，請參考 docs/GOOGLE_DRIVE_SETUP.md。";
        case Kind::NoAccount: return fmt::format("無法得知登入的是哪個 Google 帳號：{}", err.text());
    }
    // A kind without a case above is worded like Local, so the error's text still reaches the
    // user.
    return fmt::format("登入時發生錯誤：{}", err.text());
}

std::string token_expired(Language lang) {
    return zh(lang) ? "變更追蹤憑證已過期，重新完整比對雲端檔案" : "change token expired; doing a full listing";
}

// Only reports the choice: the caller picks the folder and must pass the id of the one it uses, or
// the text would name the wrong folder.
std::string multiple_roots(Language lang, std::uint64_t count, std::string_view folder_id) {
    return zh(lang) ? fmt::format("Google Drive 中有 {} 個 Velmora 資料夾，使用最早建立的那個（{}）", count, folder_id)
                    : fmt::format("{} Velmora folders found in Drive; using the oldest ({})", count, folder_id);
}

// The old address comes before the new one; both are plain views, so a swap would compile and
// reverse the message.
std::string account_changed(Language lang, std::string_view old_email, std::string_view new_email) {
    return zh(lang) ? fmt::format("Google 帳號已由 {} 切換為 {}；本機筆記保留並與新帳號合併", old_email, new_email)
                    : fmt::format("account changed from {} to {}; local notes are kept and merged", old_email,
                                  new_email);
}

std::string checksum_mismatch(Language lang, const notes::paths::RelPath& path) {
    return zh(lang) ? fmt::format("上傳「{}」後檢查碼不一致，下次同步會再確認", path)
                    : fmt::format("checksum mismatch after uploading {}", path);
}

std::string link_not_synced(Language lang, std::string_view path) {
    return zh(lang) ? fmt::format("「{}」是符號連結；連結及其內容不會同步", path)
                    : fmt::format("{} is a symbolic link; links and what they point to are not synced", path);
}

// The original path comes first and the saved copy second. Both are RelPath, so the compiler
// cannot catch a swap.
std::string conflict_copy_log(Language lang, const notes::paths::RelPath& path,
                              const notes::paths::RelPath& copy_path) {
    return zh(lang) ? fmt::format("「{}」發生衝突：另一個版本已存成「{}」", path, copy_path)
                    : fmt::format("conflict on {}: the other version was saved as {}", path, copy_path);
}

std::string detail_edited_both(Language lang) {
    return zh(lang) ? "這台電腦與另一台電腦都修改了此筆記；兩個版本都已保留"
                    : "changed on this device and on another device; both versions kept";
}

// `other_name` is the name given on the other device, the one that was not kept. The kept name
// does not appear in this text.
std::string detail_renamed_both(Language lang, std::string_view other_name) {
    return zh(lang) ? fmt::format("另一台電腦把它改名為「{}」；已保留這台電腦的名稱", other_name)
                    : fmt::format("renamed differently on another device (to \"{}\"); kept this device's name",
                                  other_name);
}

// The counterpart of detail_edited_here_deleted_there: in both the edit wins over the deletion,
// and they differ in which side edited. Mixing them up would tell the user that the wrong version
// survived.
std::string detail_deleted_here_edited_there(Language lang) {
    return zh(lang) ? "這台電腦刪除了此筆記，但另一台電腦修改過它；已還原修改後的版本"
                    : "deleted on this device but edited on another; the edited version was restored";
}

std::string detail_edited_here_deleted_there(Language lang) {
    return zh(lang) ? "這台電腦修改了此筆記，但另一台電腦刪除了它；已重新上傳你的版本"
                    : "edited on this device but deleted on another; your version was uploaded again";
}

std::string root_lost(Language lang) {
    return zh(lang) ? "Google Drive 中的 Velmora 資料夾已被刪除或移到垃圾桶；本機筆記保留，將重新上傳"
                    : "the Velmora folder in Google Drive was deleted or trashed; local notes are kept and "
                      "will be uploaded again";
}

std::string notice(Language lang, const Notice& notice, std::uint64_t limit_mb) {
    // Links have their wording in this namespace rather than in the i18n table, so they leave
    // before a table text is chosen.
    if (notice.kind == NoticeKind::Link)
        return link_not_synced(lang, notice.path);
    using i18n::Text;
    // The starting value also serves a kind that the switch does not list, so the table is never
    // indexed with an unset text.
    Text text = Text::NotSyncedInvalidName;
    switch (notice.kind) {
        case NoticeKind::NameNotText: text = Text::NotSyncedInvalidName; break;
        case NoticeKind::Unreadable: text = Text::NotSyncedUnreadable; break;
        case NoticeKind::CaseClash: text = Text::NotSyncedCaseClash; break;
        case NoticeKind::TooLargeHere: text = Text::NotSyncedTooLarge; break;
        case NoticeKind::TooLargeInDrive: text = Text::NotDownloadedTooLarge; break;
        case NoticeKind::IgnoredInDrive: text = Text::NotSyncedIgnoredRemoteName; break;
        case NoticeKind::UnseenInDrive: text = Text::NotSyncedUnseenInDrive; break;
        case NoticeKind::NotMounted: text = Text::NotSyncedDiskNotMounted; break;
        // Not reached, because links returned above; the case keeps the kind named in a switch
        // that has no default.
        case NoticeKind::Link: break;
    }
    // Limit, detail and path are handed over whichever text was chosen, so a new kind needs only a
    // case above as long as its text uses these three placeholders.
    const std::string mb = std::to_string(limit_mb);
    // The path last, so that a path holding "{n}" or "{d}" is shown as it is.
    return i18n::fmt(i18n::texts(lang)[text], {{"n", mb}, {"d", notice.detail}, {"p", notice.path}});
}

}  // namespace velmora::sync::messages::Msg
