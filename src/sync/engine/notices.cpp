// Notices reach the user once: each notice of a run that was not told
// before becomes one "warn" row of the sync log (shown in the Cloud Sync
// window). The digests of the run's notices are kept in meta, so a notice
// that stays is not told again, and one that went away and came back, or
// changed, is.
#include <algorithm>
#include <set>

#include "sync/database/meta.hpp"
#include "sync/engine/engine.hpp"
#include "sync/messages/messages.hpp"
#include "utils/hash.hpp"

namespace velmora::sync::engine {

namespace {

constexpr const char* kMetaNoticesTold = "notices_told";

std::set<std::string> split_lines(const std::string& text) {
    std::set<std::string> out;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        if (end > from) out.insert(text.substr(from, end - from));
        from = end + 1;
    }
    return out;
}

}  // namespace

SyncStatus SyncEngine::tell_notices(const std::vector<Notice>& notices) {
    auto stored = database::get_meta(db, kMetaNoticesTold);
    if (!stored) return SyncError::from(stored.error());
    const std::set<std::string> told = split_lines(stored->value_or(""));

    std::set<std::string> now;
    for (const Notice& notice : notices) {
        std::string digest = utils::sha256_hex(notice.key());
        if (!told.count(digest))
            log(database::LogLevel::Warn, messages::Msg::notice(settings.language, notice, settings.max_file_bytes >> 20));
        now.insert(std::move(digest));
    }
    if (now == told) return {};
    std::string value;
    for (const std::string& digest : now) value += digest + "\n";
    if (auto st = database::set_meta(db, kMetaNoticesTold, value); !st) return SyncError::from(st.error());
    return {};
}

}  // namespace velmora::sync::engine
