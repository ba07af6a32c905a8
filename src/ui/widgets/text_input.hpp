// Typed and composed text from the window system, for our own text box.
//
// ImGui 1.86 keeps typed characters in 16 bits (anything above U+FFFF
// arrives as U+FFFD) and knows nothing of input-method composition. The
// window loop therefore hands its SDL text-input and text-editing events
// here as UTF-8; the focused text box takes the committed text, shows the
// composition at its caret and tells where the input method's candidate
// window should appear. Without a window loop (tests, benchmarks) the
// text box reads ImGui's own character queue instead. Main thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::ui::text_input {

// --- the window loop's side ---
// Marks that a window loop feeds this queue (typed text is then taken
// from here rather than from ImGui's character queue).
void set_fed(bool fed);
bool fed();
// A committed text (SDL_TEXTINPUT).
void push_text(std::string_view utf8);
// The current composition (SDL_TEXTEDITING); empty when it ends.
void set_composition(std::string_view utf8, int cursor);
// After the frame: drops text no text box took this frame and returns
// the rectangle (x, y, w, h in window points) where the input method's
// window belongs, when a text box asked for one.
struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};
std::optional<Rect> end_frame();

// --- the text box's side ---
// Takes the committed text of this frame.
std::string take_text();
const std::string& composition();
int composition_cursor();
void want_ime_at(Rect r);

}  // namespace velmora::ui::text_input
