/*
 * Pins the wording of the sync messages, calling static builders with fixed arguments and
 * comparing whole strings. Three of the tests walk tables whose rows pair an input with its
 * expected text, so adding a case there means adding a row. Chinese is spelled out throughout,
 * while the English of Drive and sign-in errors is compared with what the error object itself
 * says. The tests share no state and need no files or network, so they can run in any order.
 * Changing a wording in a builder means changing the matching literal here too.
 */
#include <gtest/gtest.h>

#include <functional>

#include "sync/messages/messages.hpp"

namespace velmora::sync::messages {
namespace {

using config::Language;
using google_drive::auth::SignInError;
using google_drive::client::DriveError;
using notes::paths::RelPath;

// Dereferences the parse result without checking it, so the text must be a valid relative path;
// meant for literals such as "Work/a.txt", not for trying out bad input.
RelPath P(const char* text) { return *RelPath::parse(text); }

// Rows are filled by position, and both texts have the same type: Chinese must come before
// English, as swapping them would still compile and only fail when the test runs.
struct TextCase {
    const char* name;
    // Takes only the language, with the other arguments fixed inside the lambda, so one row can be
    // built in several languages from identical input. It returns a std::string, which makes the
    // comparison with the literals one of content, not of pointers.
    std::function<std::string(Language)> build;
    const char* zh;
    const char* en;
};

// Each builder in both languages; an unknown language byte reads as English.
TEST(SyncMessages, BuildersGiveExactTextsInBothLanguages) {
    // Arguments are chosen so that a mix-up shows. The counts 1 to 6 all differ, so two swapped
    // counters would change the text, which the all-zero row could not reveal; that row instead
    // shows that zero counts are still printed. Likewise 12 and 40 tell the notes to be deleted
    // from the total. For local_error only Chinese adds a prefix; English is the detail unchanged.
    const std::vector<TextCase> cases = {
        {"no_keyring", [](Language l) { return Msg::no_keyring(l, "no D-Bus"); },
         "找不到系統憑證儲存區（no D-Bus）；重新啟動程式後需要再次登入",
         "No secure credential store available (no D-Bus); you will need to sign in again after restarting."},
        {"signed_out", [](Language l) { return Msg::signed_out(l); }, "已登出 Google；本機筆記已保留",
         "signed out; local notes were kept"},
        {"large_deletion", [](Language l) { return Msg::large_deletion(l, 12, 40); },
         "此次同步將刪除 12 個筆記（共 40 個），等待你確認", "12 of 40 notes would be deleted; waiting for confirmation"},
        {"local_error", [](Language l) { return Msg::local_error(l, "writing a.txt: disk full"); },
         "本機錯誤：writing a.txt: disk full", "writing a.txt: disk full"},
        {"summary_counts_zero", [](Language l) { return Msg::summary_counts(l, 0, 0, 0, 0, 0, 0); },
         "同步完成：上傳 0、下載 0、移動 0、本機刪除 0、雲端刪除 0、衝突 0",
         "sync: 0 up, 0 down, 0 moved, 0 deleted locally, 0 deleted in Drive, 0 conflicts"},
        {"summary_counts_order", [](Language l) { return Msg::summary_counts(l, 1, 2, 3, 4, 5, 6); },
         "同步完成：上傳 1、下載 2、移動 3、本機刪除 4、雲端刪除 5、衝突 6",
         "sync: 1 up, 2 down, 3 moved, 4 deleted locally, 5 deleted in Drive, 6 conflicts"},
        {"root_failed", [](Language l) { return Msg::root_failed(l); }, "無法建立或找到 Google Drive 資料夾",
         "could not establish the Drive folder"},
        {"conflict_log", [](Language l) { return Msg::conflict_log(l, P("Work/a.txt"), "both"); },
         "「Work/a.txt」發生衝突：both", "conflict on Work/a.txt: both"},
        {"items_failed", [](Language l) { return Msg::items_failed(l, 1); }, "有 1 個項目無法同步，詳見同步紀錄",
         "1 item(s) could not be synced; see the log"},
        {"creating_root", [](Language l) { return Msg::creating_root(l); }, "在 Google Drive 建立 Velmora 資料夾",
         "creating Velmora folder in Google Drive"},
        {"token_expired", [](Language l) { return Msg::token_expired(l); },
         "變更追蹤憑證已過期，重新完整比對雲端檔案", "change token expired; doing a full listing"},
        {"multiple_roots", [](Language l) { return Msg::multiple_roots(l, 3, "id9"); },
         "Google Drive 中有 3 個 Velmora 資料夾，使用最早建立的那個（id9）",
         "3 Velmora folders found in Drive; using the oldest (id9)"},
        {"account_changed", [](Language l) { return Msg::account_changed(l, "a@x", "b@x"); },
         "Google 帳號已由 a@x 切換為 b@x；本機筆記保留並與新帳號合併",
         "account changed from a@x to b@x; local notes are kept and merged"},
        {"checksum_mismatch", [](Language l) { return Msg::checksum_mismatch(l, P("a.txt")); },
         "上傳「a.txt」後檢查碼不一致，下次同步會再確認", "checksum mismatch after uploading a.txt"},
        {"conflict_copy_log", [](Language l) { return Msg::conflict_copy_log(l, P("a.txt"), P("a_conflict_x.txt")); },
         "「a.txt」發生衝突：另一個版本已存成「a_conflict_x.txt」",
         "conflict on a.txt: the other version was saved as a_conflict_x.txt"},
        {"detail_edited_both", [](Language l) { return Msg::detail_edited_both(l); },
         "這台電腦與另一台電腦都修改了此筆記；兩個版本都已保留",
         "changed on this device and on another device; both versions kept"},
        {"detail_renamed_both", [](Language l) { return Msg::detail_renamed_both(l, "b.txt"); },
         "另一台電腦把它改名為「b.txt」；已保留這台電腦的名稱",
         "renamed differently on another device (to \"b.txt\"); kept this device's name"},
        {"detail_deleted_here_edited_there", [](Language l) { return Msg::detail_deleted_here_edited_there(l); },
         "這台電腦刪除了此筆記，但另一台電腦修改過它；已還原修改後的版本",
         "deleted on this device but edited on another; the edited version was restored"},
        {"detail_edited_here_deleted_there", [](Language l) { return Msg::detail_edited_here_deleted_there(l); },
         "這台電腦修改了此筆記，但另一台電腦刪除了它；已重新上傳你的版本",
         "edited on this device but deleted on another; your version was uploaded again"},
        {"root_lost", [](Language l) { return Msg::root_lost(l); },
         "Google Drive 中的 Velmora 資料夾已被刪除或移到垃圾桶；本機筆記保留，將重新上傳",
         "the Velmora folder in Google Drive was deleted or trashed; local notes are kept and will be uploaded again"},
    };
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports all the
    // wrong rows, each by its name.
    for (const auto& c : cases) {
        EXPECT_EQ(c.build(Language::Zh), c.zh) << c.name;
        EXPECT_EQ(c.build(Language::En), c.en) << c.name;
        // A builder that tested for English and took anything else as Chinese would pass the two
        // checks above and fail this one.
        EXPECT_EQ(c.build(static_cast<Language>(7)), c.en) << c.name;
    }
}

TEST(SyncMessages, ActionFailedLabelsEveryKind) {
    using planner::ActionKind;
    // The sentence is put together from the kind's label, the path and the detail: "上傳", then the
    // path in 「」, then "失敗：" and the reason. English sets the path bare between the label and
    // "failed:".
    EXPECT_EQ(Msg::action_failed(Language::Zh, ActionKind::Upload, P("Work/a.txt"), "磁碟已滿"),
              "上傳「Work/a.txt」失敗：磁碟已滿");
    EXPECT_EQ(Msg::action_failed(Language::En, ActionKind::TrashRemote, P("Work/a.txt"), "not found"),
              "delete in Drive Work/a.txt failed: not found");
    // A row's position is the numeric value of its ActionKind, counted from 0: "link" is 0,
    // "upload" is 8, "delete local item" is 13. Inserting or reordering enumerators needs the same
    // change here, and a kind appended to the enum is covered only once it has a row.
    const std::vector<std::pair<const char*, const char*>> labels = {
        {"連結", "link"}, {"更新同步基準", "rebase"}, {"移除同步記錄", "forget"},
        {"建立本機資料夾", "create local folder"}, {"建立雲端資料夾", "create Drive folder"},
        {"移動本機檔案", "move local item"}, {"移動雲端檔案", "move Drive item"}, {"下載", "download"},
        {"上傳", "upload"}, {"下載更新", "download update"}, {"上傳更新", "upload update"},
        {"建立衝突副本", "save conflict copy"}, {"刪除雲端檔案", "delete in Drive"},
        {"刪除本機檔案", "delete local item"}};
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const auto kind = static_cast<ActionKind>(i);
        // The index is printed on failure because the rows carry no name; it is also the
        // enumerator's value.
        EXPECT_EQ(Msg::action_label(Language::Zh, kind), labels[i].first) << i;
        EXPECT_EQ(Msg::action_label(Language::En, kind), labels[i].second) << i;
    }
}

TEST(SyncMessages, DriveErrorsInChineseByKindAndEnglishFromTheError) {
    // The details passed in also fix which of them reach the Chinese text. "timeout", "no", "bad"
    // and "odd" appear in it, but "revoked", "slow" and "backend" do not; for the server error
    // only the status 503 is shown.
    const std::vector<std::pair<DriveError, const char*>> cases = {
        {DriveError::network("timeout"), "無法連線到 Google Drive（目前離線），恢復網路後會自動同步。（timeout）"},
        {DriveError::auth("revoked"), "Google 授權已過期或被撤銷，請重新登入。"},
        {DriveError::rate_limited("slow"), "Google Drive 請求過於頻繁，稍後會自動重試。"},
        {DriveError::server(503, "backend"), "Google Drive 伺服器暫時無法使用（503），稍後會自動重試。"},
        {DriveError::not_found(), "Google Drive 找不到該檔案。"},
        {DriveError::already_exists(), "Google Drive 中已有相同的檔案。"},
        {DriveError::forbidden("no"), "Google Drive 拒絕存取：no"},
        {DriveError::page_token_expired(), "變更追蹤憑證已過期。"},
        {DriveError::api(400, "bad"), "Google Drive API 錯誤（400）：bad"},
        {DriveError::other("odd"), "Google Drive 錯誤：odd"},
    };
    for (const auto& [err, zh] : cases) {
        EXPECT_EQ(Msg::drive_error(Language::Zh, err), zh);
        // Compared with display() instead of a literal, so rewording an error's English does not
        // break this test; a builder that added to or replaced that text would.
        EXPECT_EQ(Msg::drive_error(Language::En, err), err.display());
    }
}

TEST(SyncMessages, SignInErrorsInChineseByKindAndEnglishFromTheError) {
    // Only denied, local and exchange carry a detail, and each must end the Chinese sentence
    // unchanged, as "access_denied" does.
    const std::vector<std::pair<SignInError, const char*>> cases = {
        {SignInError::not_configured(), "尚未設定 Google OAuth Client ID，請參考 docs/GOOGLE_DRIVE_SETUP.md。"},
        {SignInError::cancelled(), "已取消登入。"},
        {SignInError::timed_out(), "登入逾時，請再試一次。"},
        {SignInError::denied("access_denied"), "Google 拒絕了登入要求：access_denied"},
        {SignInError::state_mismatch(), "登入驗證碼不符（可能遭到攔截），已中止登入。"},
        {SignInError::scope_not_granted(), "未授與 Google Drive 權限，請重新登入並允許存取 Velmora 建立的檔案。"},
        {SignInError::no_refresh_token(), "Google 沒有回傳長期授權，請再登入一次。"},
        {SignInError::local("port busy"), "登入時發生錯誤：port busy"},
        {SignInError::exchange("HTTP 500"), "與 Google 通訊失敗：HTTP 500"},
    };
    for (const auto& [err, zh] : cases) {
        EXPECT_EQ(Msg::sign_in_error(Language::Zh, err), zh);
        // Sign-in errors give their English through to_string(), where Drive errors use display().
        EXPECT_EQ(Msg::sign_in_error(Language::En, err), err.to_string());
    }
}

// A disk away from its mount point among the notes: one text per
// language, naming the folder.
TEST(SyncMessages, ADiskThatIsNotMountedIsToldByItsFolder) {
    // The folder name mixes ASCII, a space and a Chinese character, and must come through
    // unaltered in both languages. The 5 passed along below has no place in either expected text.
    const Notice n{NoticeKind::NotMounted, "Work/USB 盤", {}};
    EXPECT_EQ(Msg::notice(Language::En, n, 5),
              "Work/USB 盤 is where another disk is mounted, and that disk is not mounted now; nothing in it is "
              "synced until it is back.");
    EXPECT_EQ(Msg::notice(Language::Zh, n, 5),
              "「Work/USB 盤」是另一個磁碟的掛載點，但該磁碟目前沒有掛載；在它重新掛載之前，其中的筆記不會同步。");
}

}  // namespace
}  // namespace velmora::sync::messages
