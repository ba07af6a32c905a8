// A plain stand-in for the file tree until the full one arrives: the note
// tree (click opens a note; the context menu renames, moves, deletes and
// creates). The note editor is ui/editor.cpp.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <functional>

#include "app/velm_app.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/theme.hpp"

namespace velmora::app {

namespace {

// Appends folders depth first, a parent before its children, and skips files. Nothing is cleared,
// so the recursive calls add to the same list.
void collect_folders(const std::vector<notes::manager::TreeNode>& nodes, std::vector<RelPath>& out) {
    for (const auto& n : nodes) {
        if (!n.is_dir) continue;
        out.push_back(n.path);
        collect_folders(n.children, out);
    }
}

}  // namespace

void VelmApp::tree_panel_ui() {
    const auto& t = tr();
    if (ui::icons::icon_button("##todo", ui::icons::Icon::Todo, t[24], ImGui::GetColorU32(ImGuiCol_Text), 16))
        open_todo();
    ImGui::Separator();
    // A right click is only noted during the walk. OpenPopup hashes its name with the current ID
    // stack, so called inside a row's PushID it would open a different ID from the one BeginPopup
    // asks for below.
    std::optional<RelPath> menu_for;
    bool menu_is_dir = false;
    // A std::function, so that the lambda can call itself by name for the children.
    std::function<void(const std::vector<notes::manager::TreeNode>&)> draw = [&](const auto& nodes) {
        for (const auto& n : nodes) {
            ui::fonts::want_text(n.name);
            ImGui::PushID(n.path.str().c_str());
            if (n.is_dir) {
                bool is_open = expanded.count(n.path.key()) > 0;
                // The expanded set decides what is open and is imposed on ImGui each frame, so
                // now_open differs from is_open only when the user has just toggled the node.
                ImGui::SetNextItemOpen(is_open);
                std::string label = ui::icons::icon_text(ui::icons::Icon::Folder);
                bool now_open = ImGui::TreeNodeEx("##dir", ImGuiTreeNodeFlags_SpanAvailWidth, "%s", n.name.c_str());
                if (ImGui::IsItemClicked(1)) {
                    menu_for = n.path;
                    menu_is_dir = true;
                }
                if (now_open != is_open) {
                    if (now_open)
                        expanded.insert(n.path.key());
                    else
                        expanded.erase(n.path.key());
                }
                if (now_open) {
                    draw(n.children);
                    // TreeNodeEx pushes onto the tree stack only when it returns true, so the pop
                    // belongs in this branch.
                    ImGui::TreePop();
                }
            } else {
                bool is_current = doc && doc->path == n.path;
                if (ImGui::Selectable(n.name.c_str(), is_current)) open_file(n.path);
                if (ImGui::IsItemClicked(1)) {
                    menu_for = n.path;
                    menu_is_dir = false;
                }
            }
            ImGui::PopID();
        }
    };
    draw(tree);

    // menu_for lives for one frame, but the popup stays open over many; the statics keep its
    // target until another right click replaces it.
    static std::optional<RelPath> menu_path;
    static bool menu_dir = false;
    if (menu_for) {
        menu_path = menu_for;
        menu_dir = menu_is_dir;
        ImGui::OpenPopup("##tree-menu");
    }
    if (ImGui::BeginPopup("##tree-menu")) {
        if (menu_path) {
            const RelPath p = *menu_path;
            if (menu_dir && ImGui::MenuItem(std::string(t[3]).c_str())) {
                // With unsaved changes in the open note, the new note waits as a pending step in
                // the dialog instead of being prompted for at once.
                if (doc && doc->dirty)
                    dialog = ui::dialogs::kind::UnsavedChanges{pending::NewNote{p}};
                else
                    prompt_new_note(p);
            }
            if (menu_dir && ImGui::MenuItem(std::string(t[4]).c_str())) prompt_new_folder(p);
            if (ImGui::MenuItem(std::string(t[30]).c_str())) {
                std::string name(p.file_name());
                // The prompt offers a note's name without its ending: "a.txt" (5 bytes) becomes
                // "a". A bare ".txt" (4 bytes) stays whole, as do folder names and endings in
                // other case such as ".TXT".
                if (!menu_dir && name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0)
                    name.resize(name.size() - 4);
                dialog = ui::dialogs::kind::NamePrompt{ui::dialogs::target::Rename{p}, std::string(t[30]),
                                                       std::string(t[41]), name};
            }
            if (ImGui::MenuItem(std::string(t[44]).c_str())) {
                std::vector<RelPath> folders, targets;
                // The targets are the tree's folders less those within p, because a folder cannot
                // move into its own subtree.
                collect_folders(tree, folders);
                for (auto& f : folders)
                    if (!f.is_within(p)) targets.push_back(f);
                dialog = ui::dialogs::kind::MoveTo{std::nullopt, p, std::move(targets)};
            }
            if (ImGui::MenuItem(std::string(t[32]).c_str())) {
                // With protection set to None the path is deleted on this click; any other setting
                // asks first.
                if (settings.delete_protection == config::DeleteProtection::None)
                    delete_path(p);
                else
                    dialog = ui::dialogs::kind::ConfirmDelete{p, "", menu_dir};
            }
        }
        ImGui::EndPopup();
    }
}

}  // namespace velmora::app
