/*
 * Gives a notice a text identity and keeps a list of notices free of repeats. The key starts with
 * the kind's fixed name, so changing such a name changes the key of each notice of that kind.
 */
#include "sync/notice.hpp"

#include <algorithm>

namespace velmora::sync {

const char* notice_kind_text(NoticeKind kind) {
    switch (kind) {
        case NoticeKind::NameNotText: return "name_not_text";
        case NoticeKind::Unreadable: return "unreadable";
        case NoticeKind::CaseClash: return "case_clash";
        case NoticeKind::TooLargeHere: return "too_large_here";
        case NoticeKind::TooLargeInDrive: return "too_large_in_drive";
        case NoticeKind::IgnoredInDrive: return "ignored_in_drive";
        case NoticeKind::UnseenInDrive: return "unseen_in_drive";
        case NoticeKind::Link: return "link";
        case NoticeKind::NotMounted: return "not_mounted";
    }
    return "unknown";
}

std::string Notice::key() const {
    // NUL cannot occur in a path or a Drive name, so the parts stay apart.
    std::string k = notice_kind_text(kind);
    // Both separators are written even when detail is empty, so a key has three parts in a fixed
    // order.
    k.push_back('\0');
    k += path;
    k.push_back('\0');
    k += detail;
    return k;
}

void add_notice(std::vector<Notice>& list, Notice notice) {
    // Equality covers kind, path and detail, so one path may appear twice with different details.
    if (std::find(list.begin(), list.end(), notice) == list.end()) list.push_back(std::move(notice));
}

}  // namespace velmora::sync
