/*
 * Turns the outcome of a sync run into text for the user, Chinese for Zh and English for any other
 * language. A failed run goes through sync_error, which passes Drive errors on to drive_error and
 * words the other failures itself. A single failed action goes through action_failed, which takes
 * its label from action_label. The functions keep no state, so they can be called in any order.
 */
#include "sync/messages/run_messages.hpp"

#include <fmt/format.h>

#include <array>

#include "sync/engine/engine.hpp"
#include "sync/messages.hpp"

namespace velmora::sync::messages::Msg {

namespace {
bool zh(Language lang) { return lang == Language::Zh; }
}  // namespace

std::string sync_error(Language lang, const engine::SyncError& err) {
    if (err.is_drive()) return drive_error(lang, err.drive());
    if (err.is_large_deletion()) {
        const auto& d = err.deletion();
        return zh(lang) ? fmt::format("此次同步將刪除 {} 個筆記（共 {} 個），等待你確認", d.would_delete, d.total)
                        : fmt::format("{} of {} notes would be deleted; waiting for confirmation", d.would_delete,
                                      d.total);
    }
    // Whatever is neither a Drive error nor a large deletion is taken to be a local failure, so a
    // new kind of error needs its own test above this line.
    return zh(lang) ? "本機錯誤：" + err.local_text() : err.local_text();
}

std::string_view action_label(Language lang, planner::ActionKind kind) {
    struct Label {
        std::string_view zh, en;
    };
    // The rows are found by position, so their order must follow the numeric values of ActionKind;
    // a kind inserted in the enum needs its row at the same place.
    static constexpr std::array<Label, 14> labels{{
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
    }};
    // at() throws std::out_of_range for a kind past the last row.
    const auto& l = labels.at(static_cast<std::size_t>(kind));
    return zh(lang) ? l.zh : l.en;
}

std::string action_failed(Language lang, planner::ActionKind kind, const notes::paths::RelPath& path,
                          std::string_view error_text) {
    auto label = action_label(lang, kind);
    return zh(lang) ? fmt::format("{}「{}」失敗：{}", label, path.str(), error_text)
                    : fmt::format("{} {} failed: {}", label, path.str(), error_text);
}

std::string summary(Language lang, const engine::SyncReport& r) {
    return zh(lang) ? fmt::format("同步完成：上傳 {}、下載 {}、移動 {}、本機刪除 {}、雲端刪除 {}、衝突 {}", r.uploaded,
                                  r.downloaded, r.moved, r.deleted_local, r.deleted_remote, r.conflicts)
                    : fmt::format("sync: {} up, {} down, {} moved, {} deleted locally, {} deleted in Drive, {} conflicts",
                                  r.uploaded, r.downloaded, r.moved, r.deleted_local, r.deleted_remote, r.conflicts);
}

}  // namespace velmora::sync::messages::Msg
