// ImGui's own text fields (the OAuth client id and secret in Settings; the
// fields that hold the user's text are our one-line text boxes, see
// line_field.hpp): the characters typed, pasted or composed into the active
// field reach the font atlas, and the input method's composition shows at
// the field's caret, as the note editor's own text box does for itself.
#pragma once

namespace velmora::ui::field_input {

// Call once a frame, after the widgets are drawn and before rendering.
void end_frame();

}  // namespace velmora::ui::field_input
