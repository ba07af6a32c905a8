/*
 * Draws the to-do button and, below it in a scrolling child window, the note tree, and turns
 * clicks, Enter and menu picks into a list of actions. tree lays out the panel, tree_contents
 * walks the root nodes, and node_ui recurses through expanded folders, drawing rows with row_ui
 * and their menus with menu. One action list is passed down by reference, and tree_panel gives it
 * to carry_out once drawing is over. A folder toggled now is therefore still drawn in its old
 * state for the rest of this frame.
 */
#include "ui/panels/file_tree/tree_panel.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "app/velm_app.hpp"
#include "ui/fonts/fonts.hpp"
#include "ui/fonts/icons.hpp"
#include "ui/shell/theme.hpp"
#include "ui/widgets/context_menu.hpp"

using velmora::i18n::Text;

namespace velmora::ui::file_tree {

namespace {

using notes::manager::TreeNode;
using app::file_tree::MenuEntry;
using namespace app::file_tree;

constexpr float kRowHeight = 34;
constexpr float kIndent = 18;
constexpr ImU32 kConflictColour = IM_COL32(217, 140, 31, 255);

enum class Arrow { None, Collapsed, Expanded };

// Text cut with "…" to fit `width`.
std::string fitted(const std::string& text, float width) {
    if (ImGui::CalcTextSize(text.c_str()).x <= width) return text;
    std::string out = text;
    while (!out.empty()) {
        do out.pop_back();
        while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80);
        if (!out.empty()) out.pop_back();  // drop the lead byte left over
        std::string candidate = out + "\u2026";
        if (ImGui::CalcTextSize(candidate.c_str()).x <= width) return candidate;
    }
    return "\u2026";
}

// A folder's expand arrow centred on `centre`: a solid triangle pointing
// right (collapsed) or down (expanded), about two thirds of the text's
// height on its long side.
void draw_arrow(ImDrawList* dl, ImVec2 centre, bool expanded) {
    // The triangle is equilateral: its height is side * 0.866, and a third of that lies between
    // the base and the centroid, so the shape is balanced on the centre. A 20 px font gives side
    // 14, depth about 12.1 and third about 4.
    const float side = std::round(ImGui::GetFontSize() * 0.7f);
    const float half = side * 0.5f, depth = side * 0.866f, third = depth / 3;
    const ImVec2 c = centre;
    if (expanded)
        dl->AddTriangleFilled(ImVec2(c.x - half, c.y - third), ImVec2(c.x + half, c.y - third),
                              ImVec2(c.x, c.y + 2 * third), theme::weak_text());
    else
        dl->AddTriangleFilled(ImVec2(c.x - third, c.y - half), ImVec2(c.x + 2 * third, c.y),
                              ImVec2(c.x - third, c.y + half), theme::weak_text());
}

// One row; returns the toolkit's response (clicked / right-clicked).
struct RowResponse {
    bool clicked = false;
    bool secondary = false;
};

RowResponse row_ui(int depth, icons::Icon icon, const std::string& name, Arrow arrow, bool open, bool conflict) {
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + width, min.y + kRowHeight);
    // An invisible button reacts only to the left mouse button by default, so the right one is
    // asked for as well, for the menu. ImGui asserts on a zero size, hence the minimum width of 1.
    ImGui::InvisibleButton("##row", ImVec2(std::max(width, 1.0f), kRowHeight),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    RowResponse r;
    // A click counts on the press, not the release. Key repeat is off for Enter, since holding it
    // would otherwise toggle a folder over and over.
    r.clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left) ||
                (ImGui::IsItemFocused() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false));
    r.secondary = ImGui::IsItemClicked(ImGuiMouseButton_Right);
    // Rows scrolled out of view still take up their height and report input, but skip text
    // measuring and drawing.
    if (!ImGui::IsItemVisible()) return r;
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImGuiStyle& style = ImGui::GetStyle();
    dl->AddLine(ImVec2(min.x, max.y - 0.5f), ImVec2(max.x, max.y - 0.5f),
                theme::fade(ImGui::GetColorU32(ImGuiCol_Separator), 0.6f), 1.0f);
    if (open)
        dl->AddRectFilled(ImVec2(min.x, min.y + 5), ImVec2(min.x + 3, min.y + 29), theme::accent(), 2.0f);
    // A level of depth moves the row 18 px right: at depth 2 x is min.x + 44, and the name starts
    // at min.x + 82.
    const float x = min.x + 8 + kIndent * static_cast<float>(depth);
    const float cy = (min.y + max.y) * 0.5f;
    if (arrow != Arrow::None) draw_arrow(dl, ImVec2(x + 5, cy), arrow == Arrow::Expanded);
    icons::paint_icon(dl, icon, ImVec2(x + 23 - 9.5f, cy - 9.5f), ImVec2(x + 23 + 9.5f, cy + 9.5f), true);
    ImU32 colour = open       ? theme::accent()
                   : conflict ? kConflictColour
                   : hovered  ? ImGui::GetColorU32(ImGuiCol_Text)
                              : ImGui::GetColorU32(ImGuiCol_Text);
    ImFont* bold = fonts::font_set().bold ? fonts::font_set().bold : ImGui::GetFont();
    const float size = 17;
    const float avail = std::max(10.0f, max.x - 4 - (x + 38));
    ImGui::PushFont(bold);
    // CalcTextSize measures at the window's current font size while the name is drawn at 17 px, so
    // the window is scaled to match; a 20 px bold font gives 0.85. The scale stays with the window
    // and must go back to 1, or later text would change size too.
    const float scale = size / std::max(1.0f, bold->FontSize);
    ImGui::SetWindowFontScale(scale);
    std::string shown = fitted(fonts::drawable(name), avail);
    ImVec2 sz = ImGui::CalcTextSize(shown.c_str());
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopFont();
    dl->AddText(bold, size, ImVec2(x + 38, cy - sz.y * 0.5f), colour, shown.c_str());
    (void)style;
    return r;
}

// The menu `id` of the last item drawn, opened by its right-click.
void menu(const char* id, bool right_clicked, const std::vector<MenuEntry>& entries, const i18n::Table& t,
          std::vector<TreeAction>& out) {
    context_menu::open_on_right_click(id, right_clicked);
    if (!context_menu::begin(id)) return;
    std::vector<context_menu::Item> items;
    // One item is added per entry in the same order, so the chosen index can be used on entries.
    for (const auto& e : entries) items.push_back({e.glyph, t[e.text], {}, true, e.separator_before});
    if (auto chosen = context_menu::items(items)) out.push_back(entries[*chosen].action);
    context_menu::end();
}

void node_ui(const TreeView& view, const TreeNode& node, int depth, std::vector<TreeAction>& out) {
    const auto& t = view.texts;
    // The path keeps the ids apart: "##row" and "##menu" are the same for all nodes, and names can
    // repeat between folders.
    ImGui::PushID(node.path.str().c_str());
    if (node.is_dir) {
        // The expanded set is looked up by this key and Toggle carries the same one; if the two
        // differed in form, a click would not open the folder.
        std::string key = node.path.key();
        const bool expanded = view.expanded.count(key) > 0;
        auto r = row_ui(depth, icons::Icon::Folder, node.name, expanded ? Arrow::Expanded : Arrow::Collapsed, false,
                        false);
        if (r.clicked) out.push_back(action::Toggle{key});
        menu("##menu", r.secondary, folder_menu(node.path), t, out);
        if (expanded) {
            for (const auto& child : node.children) node_ui(view, child, depth + 1, out);
            if (node.children.empty()) {
                const ImVec2 min = ImGui::GetCursorScreenPos();
                ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, 28));
                std::string text(t[Text::EmptyFolder]);
                ImFont* f = ImGui::GetFont();
                ImVec2 sz = f->CalcTextSizeA(15, FLT_MAX, 0, text.c_str());
                // Lines up with the name of a file one level down: 46 is the 8 px margin plus the
                // 38 px before a name, so under a root folder the text starts at min.x + 64.
                ImGui::GetWindowDrawList()->AddText(
                    f, 15, ImVec2(min.x + 46 + kIndent * static_cast<float>(depth + 1), min.y + 14 - sz.y * 0.5f),
                    theme::weak_text(), text.c_str());
            }
        }
    } else {
        const bool open = view.open_path == node.path.str();
        const bool conflict = is_conflict_copy(node.name);
        auto r = row_ui(depth, conflict ? icons::Icon::Warning : icons::Icon::Note, shown_name(node.name, false),
                        Arrow::None, open, conflict);
        if (r.clicked) out.push_back(action::Open{node.path});
        menu("##menu", r.secondary, file_menu(node.path), t, out);
    }
    ImGui::PopID();
}

void tree_contents(const TreeView& view, std::vector<TreeAction>& out) {
    // With no vertical spacing the rows touch, leaving no dead strip between them.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    for (const auto& node : view.tree) node_ui(view, node, 0, out);
    // The rest of the area takes right-clicks for the background menu. When the rows fill or
    // overflow it, 60 px are still added below them, so the menu stays within reach.
    const float h = std::max(60.0f, ImGui::GetContentRegionAvail().y);
    ImGui::InvisibleButton("##background", ImVec2(std::max(1.0f, ImGui::GetContentRegionAvail().x), h),
                           ImGuiButtonFlags_MouseButtonRight);
    menu("##background-menu", ImGui::IsItemClicked(ImGuiMouseButton_Right), background_menu(), view.texts, out);
    ImGui::PopStyleVar();
}

}  // namespace

std::vector<TreeAction> tree(const TreeView& view) {
    const auto& t = view.texts;
    std::vector<TreeAction> actions;
    ImGui::Dummy(ImVec2(0, 4));
    {
        const ImVec2 pos = ImGui::GetCursorScreenPos();
        const float w = ImGui::GetContentRegionAvail().x;
        // The button only takes the click; its look is painted afterwards, because the fill
        // depends on this item's hover state.
        if (ImGui::InvisibleButton("##todo", ImVec2(std::max(w, 1.0f), 36))) actions.push_back(action::OpenTodo{});
        const bool hovered = ImGui::IsItemHovered();
        if (hovered) ImGui::SetTooltip("Ctrl+T");
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(pos, ImVec2(pos.x + w, pos.y + 36),
                          ImGui::GetColorU32(hovered ? ImGuiCol_ButtonHovered : ImGuiCol_Button),
                          ImGui::GetStyle().FrameRounding);
        ImGui::SetCursorScreenPos(ImVec2(pos.x + 8, pos.y + 8));
        icons::icon_label(icons::Icon::Todo, t[Text::TodoList], theme::accent(), 18);
        // Placing the label moved the cursor, so it goes back below the button; the empty item
        // makes the new position count for the layout.
        ImGui::SetCursorScreenPos(ImVec2(pos.x, pos.y + 36));
        ImGui::Dummy(ImVec2(0, 0));
    }
    ImGui::Dummy(ImVec2(0, 8 - ImGui::GetStyle().ItemSpacing.y));

    ImU32 fill = theme::dark_in_use() ? theme::text_box_fill() : theme::list_fill();
    ImGui::PushStyleColor(ImGuiCol_ChildBg, fill);
    ImGui::PushStyleColor(ImGuiCol_Border, ImGui::GetColorU32(ImGuiCol_Separator));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 6);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 4));
    if (ImGui::BeginChild("##tree-scroll", ImVec2(0, 0), true, ImGuiWindowFlags_AlwaysUseWindowPadding))
        tree_contents(view, actions);
    // ImGui requires EndChild even when BeginChild returned false.
    ImGui::EndChild();
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
    return actions;
}

void tree_panel(app::VelmApp& app) {
    auto actions = tree(app::file_tree::tree_view(app));
    // Runs after the walk over the nodes has ended, so an action may change the tree.
    app::file_tree::carry_out(app, actions);
}

}  // namespace velmora::ui::file_tree
