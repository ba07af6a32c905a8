/*
 * One process-wide queue passes typed text from the window loop to the text box that takes it.
 * Pushes append until take_text swaps the string out, and end_frame must run after drawing because
 * it clears leftover text and the requested rectangle.
 */
#include "ui/widgets/text_input.hpp"

namespace velmora::ui::text_input {

namespace {

struct Queue {
    bool fed = false;
    std::string text;
    std::string composition;
    int cursor = 0;
    std::optional<Rect> ime;
};

Queue& queue() {
    static Queue q;
    return q;
}

}  // namespace

void set_fed(bool fed) { queue().fed = fed; }
bool fed() { return queue().fed; }

void push_text(std::string_view utf8) {
    queue().text.append(utf8);
    // Committed text ends the composition, which end_frame leaves alone.
    queue().composition.clear();
}

void set_composition(std::string_view utf8, int cursor) {
    queue().composition.assign(utf8);
    queue().cursor = cursor;
}

std::optional<Rect> end_frame() {
    Queue& q = queue();
    q.text.clear();
    std::optional<Rect> r = q.ime;
    q.ime.reset();
    return r;
}

std::string take_text() {
    std::string out;
    out.swap(queue().text);
    return out;
}

const std::string& composition() { return queue().composition; }
int composition_cursor() { return queue().cursor; }
void want_ime_at(Rect r) { queue().ime = r; }

}  // namespace velmora::ui::text_input
