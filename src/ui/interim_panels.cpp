// Plain stand-ins for the side panels until the full file tree and note
// editor arrive: the note tree (click opens a note; the context menu
// renames, moves, deletes and creates), and the open note shown read-only,
// or as a plain text box while editing.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <functional>

#include "app/velm_app.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/theme.hpp"

namespace velmora::app {

namespace {

std::size_t char_index(const char* buf, int byte_pos) {
    std::size_t n = 0;
    for (int i = 0; i < byte_pos && buf[i]; ++i)
        if ((static_cast<unsigned char>(buf[i]) & 0xC0) != 0x80) ++n;
    return n;
}

std::size_t byte_offset(std::string_view s, std::size_t index) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && n++ == index) return i;
    return s.size();
}

// Characters above U+FFFF cannot pass through the toolkit's 16-bit text
// box unchanged, so such notes are never edited through it.
bool has_supplementary(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0xF0) return true;
    return false;
}

void collect_folders(const std::vector<notes::manager::TreeNode>& nodes, std::vector<RelPath>& out) {
    for (const auto& n : nodes) {
        if (!n.is_dir) continue;
        out.push_back(n.path);
        collect_folders(n.children, out);
    }
}

struct EditorState {
    VelmApp* app;
    bool editable;
};

int editor_callback(ImGuiInputTextCallbackData* data) {
    auto* st = static_cast<EditorState*>(data->UserData);
    VelmApp& app = *st->app;
    if (st->editable && app.pending_insert) {
        if (data->HasSelection()) data->DeleteChars(std::min(data->SelectionStart, data->SelectionEnd),
                                                     std::abs(data->SelectionEnd - data->SelectionStart));
        data->InsertChars(data->CursorPos, app.pending_insert->c_str());
        app.pending_insert.reset();
    }
    auto apply_range = [&](std::size_t start, std::size_t end) {
        std::string_view text(data->Buf, static_cast<std::size_t>(data->BufTextLen));
        data->SelectionStart = static_cast<int>(byte_offset(text, start));
        data->SelectionEnd = data->CursorPos = static_cast<int>(byte_offset(text, end));
    };
    if (app.pending_selection) {
        apply_range(app.pending_selection->first, app.pending_selection->first + app.pending_selection->second);
        app.pending_selection.reset();
    } else if (app.restore_selection) {
        apply_range(app.restore_selection->first, app.restore_selection->second);
        app.restore_selection.reset();
    }
    std::size_t anchor = char_index(data->Buf, data->SelectionStart);
    std::size_t caret = char_index(data->Buf, data->CursorPos);
    app.editor_selection = CharRange{anchor, caret};
    app.caret_index = caret;
    std::size_t line = 1, col = 1;
    for (int i = 0; i < data->CursorPos && data->Buf[i]; ++i) {
        unsigned char c = static_cast<unsigned char>(data->Buf[i]);
        if (c == '\n') {
            ++line;
            col = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++col;
        }
    }
    app.caret_line = line;
    app.caret_col = col;
    return 0;
}

}  // namespace

void VelmApp::tree_panel_ui() {
    const auto& t = tr();
    if (ui::icons::icon_button("##todo", ui::icons::Icon::Todo, t[24], ImGui::GetColorU32(ImGuiCol_Text), 16))
        open_todo();
    ImGui::Separator();
    std::optional<RelPath> menu_for;
    bool menu_is_dir = false;
    std::function<void(const std::vector<notes::manager::TreeNode>&)> draw = [&](const auto& nodes) {
        for (const auto& n : nodes) {
            ui::fonts::want_text(n.name);
            ImGui::PushID(n.path.str().c_str());
            if (n.is_dir) {
                bool is_open = expanded.count(n.path.key()) > 0;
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
                if (doc && doc->dirty)
                    dialog = ui::dialogs::kind::UnsavedChanges{pending::NewNote{p}};
                else
                    prompt_new_note(p);
            }
            if (menu_dir && ImGui::MenuItem(std::string(t[4]).c_str())) prompt_new_folder(p);
            if (ImGui::MenuItem(std::string(t[30]).c_str())) {
                std::string name(p.file_name());
                if (!menu_dir && name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0)
                    name.resize(name.size() - 4);
                dialog = ui::dialogs::kind::NamePrompt{ui::dialogs::target::Rename{p}, std::string(t[30]),
                                                       std::string(t[41]), name};
            }
            if (ImGui::MenuItem(std::string(t[44]).c_str())) {
                std::vector<RelPath> folders, targets;
                collect_folders(tree, folders);
                for (auto& f : folders)
                    if (!f.is_within(p)) targets.push_back(f);
                dialog = ui::dialogs::kind::MoveTo{std::nullopt, p, std::move(targets)};
            }
            if (ImGui::MenuItem(std::string(t[32]).c_str())) {
                if (settings.delete_protection == config::DeleteProtection::None)
                    delete_path(p);
                else
                    dialog = ui::dialogs::kind::ConfirmDelete{p, "", menu_dir};
            }
        }
        ImGui::EndPopup();
    }
}

void VelmApp::note_panel_ui() {
    if (!doc) {
        ImGui::TextDisabled("%s", std::string(tr()[28]).c_str());
        return;
    }
    ui::icons::icon_label(ui::icons::Icon::Note, doc->path.str(), ImGui::GetColorU32(ImGuiCol_Text), 16);
    const bool editable = doc->editing && !has_supplementary(doc->text);
    if (doc->editing && !editable)
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(ui::theme::kWarning), "%s",
                           "This note holds characters that this editor cannot keep; it is shown read-only.");
    if (doc->disk_state == DiskState::Missing)
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(ui::theme::kWarning), "%s", "File missing on disk.");
    else if (doc->disk_state == DiskState::Changed)
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(ui::theme::kWarning), "%s", "File changed on disk.");
    ImFont* f = ui::fonts::font_set().editor;
    if (f) ImGui::PushFont(f);
    EditorState st{this, editable};
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackAlways | ImGuiInputTextFlags_AllowTabInput;
    if (!editable) flags |= ImGuiInputTextFlags_ReadOnly;
    if (focus_editor) {
        ImGui::SetKeyboardFocusHere();
        focus_editor = false;
    }
    if (ImGui::InputTextMultiline("##editor", &doc->text, ImVec2(-1, -1), flags, editor_callback, &st) && editable) {
        doc->dirty = true;
        ui::fonts::want_text(doc->text);
    }
    if (f) ImGui::PopFont();
}

}  // namespace velmora::app
