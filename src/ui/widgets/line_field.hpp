// A one-line text field in the look of the toolkit's own fields (frame
// fill, padding, item width), drawn by our text box so that it holds every
// character of the UTF-8 text: names in the dialogs, the search keyword,
// the settings that hold the user's text.
#pragma once

#include <string>
#include <string_view>

#include <imgui.h>

#include "ui/widgets/text_box.hpp"

namespace velmora::ui::line_field {

struct FieldOptions {
    std::string hint;  // shown dimmed while the text is empty
    ImU32 fill = 0;    // 0: the style's frame fill
};

// The id under which the field `str_id` of the current window keeps its
// state (for text_box::set_selection, request_focus, ...).
ImGuiID id_of(std::string_view str_id);

// Draws the field `str_id`, as wide as the next item width (as
// ImGui::SetNextItemWidth sets it), bound to `text`.
text_box::BoxResponse field(std::string_view str_id, std::string& text, const FieldOptions& options = {});

// Starts the field over for a new question: forgets its history and
// scroll, selects all of `text` and takes the keyboard focus.
void start(ImGuiID id, const std::string& text);

}  // namespace velmora::ui::line_field
