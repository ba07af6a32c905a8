/*
 * Builds text_box options from the current ImGui style; the editing state stays with text_box,
 * keyed by id.
 */
#include "ui/widgets/line_field.hpp"

#include <imgui_internal.h>

namespace velmora::ui::line_field {

// Hashed on the current ID stack, so call it where the field is drawn.
ImGuiID id_of(std::string_view str_id) { return ImGui::GetID(str_id.data(), str_id.data() + str_id.size()); }

// The "-area" suffix keeps the scroll area's id apart from the box's.
text_box::BoxResponse field(std::string_view str_id, std::string& text, const FieldOptions& options) {
    const ImGuiStyle& style = ImGui::GetStyle();
    text_box::BoxOptions o;
    o.font = ImGui::GetFont();
    o.font_size = ImGui::GetFontSize();
    o.single_line = true;
    o.word_wrap = false;
    o.min_rows = 1;
    o.width = ImGui::CalcItemWidth();
    o.left = o.right = style.FramePadding.x;
    o.top = o.bottom = style.FramePadding.y;
    o.fill = options.fill ? options.fill : ImGui::GetColorU32(ImGuiCol_FrameBg);
    o.outline = style.FrameBorderSize > 0;
    o.hint = options.hint;
    o.scroll_id = std::string(str_id) + "-area";
    return text_box::text_box(id_of(str_id), text, o);
}

// Forgetting must come first: it erases pending requests too. The selection and focus then wait in
// a new state until the next draw.
void start(ImGuiID id, const std::string& text) {
    text_box::forget(id);
    text_box::set_selection(id, 0, text_box::count_chars(text));
    text_box::request_focus(id);
}

}  // namespace velmora::ui::line_field
