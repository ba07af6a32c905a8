// What passes between the application and the note editor in one frame:
// the application's requests going in (taken exactly once, by the next
// frame that draws the editor) and the editor's report coming out. The
// editor changes the note's text in place and nothing else of the
// application; everything else it learns or asks for is in the report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "app/records.hpp"

namespace velmora::app {

// The caret as the editor last saw it: 1-based line and column, and the
// character index. Line 0 means "not seen since the note was opened".
struct Caret {
    std::size_t line = 1;
    std::size_t col = 1;
    std::size_t index = 0;
};

// What the application asks of the editor for its next frame.
struct EditorRequests {
    // Text inserted at the caret (the toolbar's rules); dropped outside
    // edit mode.
    std::optional<std::string> pending_insert;
    // A selection (anchor, caret) put back without scrolling, with focus.
    std::optional<CharRange> restore_selection;
    // A range (start, length) selected, scrolled into view and focused.
    std::optional<CharRange> pending_selection;
    // The editor takes keyboard focus.
    bool focus_editor = false;
};

// What happened in the editor during one frame.
struct EditorReport {
    bool text_changed = false;  // typed into, or changed by an edit-menu action
    // The version of the note the text is an edit of, as the text box
    // knows it (an undo back over a reload gives the older one).
    std::optional<std::string> edit_base;
    Caret caret;
    // The box's selection (anchor, caret); none when the box does not
    // hold the note's text this frame.
    std::optional<CharRange> selection;
    // A range (start, length) to select on the next frame (the result of
    // an edit-menu action).
    std::optional<CharRange> select_next;
    bool repaint = false;  // another frame is needed to show a request's effect
};

// The choice on the banner about the open note's file on disk.
enum class BannerChoice : std::uint8_t { None, Reload, KeepMine, SaveAsCopy, SaveAgain, Close };

}  // namespace velmora::app
