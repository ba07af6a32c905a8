// ImGui's own text fields (the names typed in dialogs, the search keyword,
// the settings): the characters typed, pasted or composed into the active
// field reach the font atlas, and the input method's composition shows at
// the field's caret, as the note editor's own text box does for itself.
#pragma once

namespace velmora::ui::field_input {

// Call once a frame, after the widgets are drawn and before rendering.
void end_frame();

}  // namespace velmora::ui::field_input
