// The status bar, and what it shows worked out without drawing.
#pragma once

#include <string>
#include <vector>

namespace velmora::app {
class VelmApp;
}

namespace velmora::ui::status_bar {

struct Left {
    enum class Kind { Busy, Message, Ready } kind;
    std::string text;
};

enum class Colour { Text, Weak, Good, ReadOnly, Lossy };
struct Piece {
    std::string text;
    Colour colour;
};

// The left part at input time `now`.
Left left_part(const app::VelmApp& app, double now);
// The right part in placing order from the right edge: font size, then
// (with a note open) mode, encoding, size and caret.
std::vector<Piece> right_parts(const app::VelmApp& app);

// Draws the bar from the application's state; it changes nothing.
void draw(const app::VelmApp& app);

}  // namespace velmora::ui::status_bar
