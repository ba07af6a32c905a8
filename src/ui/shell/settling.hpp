// Whether the frame just built needs another one before it shows what it
// holds: ImGui hides a window in the frame it appears (it measures its
// size first) and fades the backdrop of a modal dialog in over a few
// frames; a text box takes in a large text over a few frames. The window
// loop draws only on input, so a window opened without input (a close
// request, a background result) asks for those frames.
#pragma once

namespace velmora::ui {

// Call between NewFrame and Render, after every window of the frame.
bool frame_needs_successor();

}  // namespace velmora::ui
