// Notices: items the sync leaves alone on purpose (a name that is not
// text, a file it cannot read, a name that another note holds apart from
// letter case, a note over the size limit, a Drive name this device
// ignores, a symbolic link, a disk that is not mounted). Nothing is planned for such an item and nothing counts as
// failed; instead the user is told once, in the sync log, and told again
// only after the notice went away and came back, or changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::sync {

enum class NoticeKind : std::uint8_t {
    NameNotText,     // a name that is not valid UTF-8; `path` shown with replacements
    Unreadable,      // a file or folder that cannot be read; `detail` the system's text
    CaseClash,       // `detail` the path of the note that holds the name
    TooLargeHere,    // a local note over the size limit
    TooLargeInDrive, // a Drive file over the size limit
    IgnoredInDrive,  // a synced item renamed in Drive to `detail`, a name ignored here
    UnseenInDrive,   // a synced item moved in Drive into a folder this program cannot see
    Link,            // a symbolic link: never followed, never written through
    NotMounted,      // a folder another disk is mounted on, with the disk away
};

struct Notice {
    NoticeKind kind = NoticeKind::Unreadable;
    std::string path;    // the local path as shown
    std::string detail;  // by kind, see above

    // Identity of the notice: equal keys mean the same item in the same
    // state, already told.
    std::string key() const;

    bool operator==(const Notice&) const = default;
};

// The kind's name as written in keys and test output ("too_large_here").
const char* notice_kind_text(NoticeKind kind);

// Appends the notice unless an equal one is already in the list.
void add_notice(std::vector<Notice>& list, Notice notice);

}  // namespace velmora::sync
