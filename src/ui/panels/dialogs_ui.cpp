// Drawing the modal dialog: a centred panel over a dimmed backdrop; Escape
// or a click on the backdrop closes it without an answer. The body reports
// the button pressed; the application's answers (app/dialog_answers.cpp)
// carry it out.
#include <imgui.h>
#include <imgui_internal.h>

#include "utils/overloaded.hpp"

#include <algorithm>

#include "app/velm_app.hpp"
#include "i18n/fmt.hpp"
#include "ui/panels/dialogs.hpp"
#include "ui/fonts/fonts.hpp"
#include "ui/shell/theme.hpp"
#include "ui/widgets/line_field.hpp"

using velmora::i18n::Text;

namespace velmora::ui::dialogs {
namespace {

using utils::Overloaded;

// All kinds of dialog share this one popup id, so ImGui sees one modal whatever it shows.
// dialog_frame has to use the same id to ask whether it is open, to open it and to begin it.
constexpr const char* kModalId = "##velm-dialog";
constexpr float kButtonMin = 80;

// The font and the colour are each popped under the condition that pushed them, so a font that is
// not loaded leaves ImGui's stacks balanced and the text in the current font.
void heading(std::string_view raw, std::optional<ImU32> colour = std::nullopt) {
    const std::string text = fonts::drawable(raw);
    ImFont* f = fonts::font_set().heading;
    if (f) ImGui::PushFont(f);
    if (colour) ImGui::PushStyleColor(ImGuiCol_Text, *colour);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (colour) ImGui::PopStyleColor();
    if (f) ImGui::PopFont();
}

void strong(std::string_view raw) {
    const std::string text = fonts::drawable(raw);
    ImFont* f = fonts::font_set().bold;
    if (f) ImGui::PushFont(f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (f) ImGui::PopFont();
}

void small(std::string_view raw, bool weak) {
    const std::string text = fonts::drawable(raw);
    ImFont* f = fonts::font_set().small;
    if (f) ImGui::PushFont(f);
    // Scales the text to a height of 12 whatever size the font was loaded at: a font of 16 gets
    // 0.75. It has to come after PushFont, since it reads the current font, and the scale belongs
    // to the window, so it is put back to 1 before returning.
    ImGui::SetWindowFontScale(12.0f / ImGui::GetFont()->FontSize);
    if (weak) ImGui::PushStyleColor(ImGuiCol_Text, theme::weak_text());
    ImGui::TextWrapped("%.*s", static_cast<int>(text.size()), text.data());
    if (weak) ImGui::PopStyleColor();
    ImGui::SetWindowFontScale(1.0f);
    if (f) ImGui::PopFont();
}

// TextWrapped keeps to a wrap position already pushed in its window, so directly in the modal the
// text breaks where dialog_frame says. A child window starts without one, and there it breaks at
// the child's right edge. The text goes in as an argument, so a percent sign in it is not read as
// a format.
void wrapped(std::string_view raw) {
    const std::string text = fonts::drawable(raw);
    ImGui::TextWrapped("%.*s", static_cast<int>(text.size()), text.data());
}

// One line of a list of names.
void plain(std::string_view raw) {
    const std::string text = fonts::drawable(raw);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

// In button_row, Strong draws the label in the bold font if there is one, and Destructive changes
// only the colour of the label.
enum class Look { Plain, Strong, Destructive };

// The first button of a list ends up rightmost, and its place in the list is the index button_row
// returns. Reordering a list therefore means changing the code that reads that index.
struct ButtonSpec {
    std::string_view label;
    Look look = Look::Plain;
    bool enabled = true;
};

// A row of buttons laid out from the right edge; returns the index of the
// clicked one, or -1.
int button_row(std::initializer_list<ButtonSpec> buttons) {
    ImGui::Dummy(ImVec2(0, 8));
    const ImGuiStyle& style = ImGui::GetStyle();
    float right = ImGui::GetWindowContentRegionMax().x;
    float x = right;
    int clicked = -1, i = 0;
    float y = ImGui::GetCursorPosY();
    for (const auto& b : buttons) {
        std::string label(b.label);
        // The width is measured on the label alone, before the id suffix is added: a label 30 wide
        // with a padding of 4 needs 38 and gets the minimum of 80.
        float w = std::max(kButtonMin, ImGui::CalcTextSize(label.c_str()).x + 2 * style.FramePadding.x);
        // x moves left by the button's width before drawing and by the spacing after it. With the
        // right edge at 500, buttons of 80 and a spacing of 8, the first starts at 420 and the
        // second at 332.
        x -= w;
        ImGui::SetCursorPos(ImVec2(x, y));
        if (b.look == Look::Destructive) ImGui::PushStyleColor(ImGuiCol_Text, theme::kDestructive);
        ImFont* bold = b.look == Look::Strong ? fonts::font_set().bold : nullptr;
        if (bold) ImGui::PushFont(bold);
        if (!b.enabled) ImGui::BeginDisabled();
        // ImGui shows nothing from ## on but hashes it into the id, so two buttons of a row with
        // the same label stay distinct.
        if (ImGui::Button((label + "##b" + std::to_string(i)).c_str(), ImVec2(w, 0)) && b.enabled) clicked = i;
        if (!b.enabled) ImGui::EndDisabled();
        if (bold) ImGui::PopFont();
        if (b.look == Look::Destructive) ImGui::PopStyleColor();
        x -= style.ItemSpacing.x;
        ++i;
    }
    return clicked;
}

// A collapsible section whose identity is its label (not the count). It
// starts closed each time its dialog opens, whatever an earlier dialog
// left open.
bool section(std::string_view label, std::size_t count, bool opening, std::optional<ImU32> colour = std::nullopt) {
    // ImGui shows the part before ### and takes the id from ### on: "New: 3###New" and "New:
    // 4###New" are the same header, so a changed count does not lose its open state.
    std::string header = std::string(label) + ": " + std::to_string(count) + "###" + std::string(label);
    // Only on the first frame: forced on each frame, the section would shut again as soon as the
    // user opened it.
    if (opening) ImGui::SetNextItemOpen(false);
    if (colour) ImGui::PushStyleColor(ImGuiCol_Text, *colour);
    bool open = ImGui::CollapsingHeader(header.c_str());
    if (colour) ImGui::PopStyleColor();
    return open;
}

// The visitor dialog_body hands to std::visit, with one overload for each kind of dialog. The
// overloads change the draft in place and put the outcome into the shared result; a frame without
// a click leaves the result as it was. It holds only references, so it must not outlive the call.
struct Body {
    const DialogView& view;
    const i18n::Table& t;
    DialogResult& result;

    // Button `b` of a row whose first button answers with `confirm` and
    // whose others are Cancel.
    void one_action(int b) {
        // button_row gives -1 when nothing was clicked, and then neither line applies.
        if (b == 0) result.pressed = DialogButton::Confirm;
        if (b > 0) result.closed = true;
    }

    void operator()(kind::NamePrompt& d) {
        heading(d.title);
        ImGui::TextUnformatted(d.label.c_str());
        // A new prompt starts with its whole proposed name selected, so
        // typing replaces it; the field keeps the focus while it is open.
        const ImGuiID field = line_field::id_of("##name");
        if (view.opening) line_field::start(field, d.text);
        ImGui::SetNextItemWidth(-1);
        const text_box::BoxResponse box = line_field::field("##name", d.text);
        // Focus is asked for again only while no item is active. Without that check the request
        // could take it from a button the mouse is still holding down, before the click is
        // complete.
        if (!box.focused && !ImGui::IsAnyItemActive()) text_box::request_focus(field);
        const bool enter = box.entered;
        int b = button_row({{t[Text::Ok]}, {t[Text::Cancel]}});
        // An empty name leaves the prompt open without a message.
        if (b == 0 || enter)
            result.pressed = DialogButton::Confirm;
        else if (b == 1)
            result.closed = true;
    }

    // d.selected is an index into d.targets, and no value stands for the root folder. The root row
    // therefore clears it, and is the one highlighted when nothing else has been chosen.
    void operator()(kind::MoveTo& d) {
        heading(t[Text::Move]);
        strong(d.source.str());
        ImGui::TextUnformatted(t[Text::TargetFolderLabel].data(), t[Text::TargetFolderLabel].data() + t[Text::TargetFolderLabel].size());
        // One row of 30 for each target and one for the root: 3 targets make 120, while 8 would
        // make 270 and are held to 260, where the list scrolls.
        ImGui::BeginChild("##targets", ImVec2(0, std::min(260.0f, 30.0f * (d.targets.size() + 1))), true);
        std::string root = fonts::drawable("🗀 " + std::string(t[Text::RootFolder]));
        if (ImGui::Selectable(root.c_str(), !d.selected)) d.selected.reset();
        for (std::size_t i = 0; i < d.targets.size(); ++i) {
            std::string row = fonts::drawable(move_row_label(d.targets[i]));
            fonts::want_text(row);
            // The index keeps the ids apart when two folders have the same row label.
            row += "##" + std::to_string(i);
            if (ImGui::Selectable(row.c_str(), d.selected == i)) d.selected = i;
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", fonts::drawable(d.targets[i].str()).c_str());
        }
        ImGui::EndChild();
        one_action(button_row({{t[Text::Move]}, {t[Text::Cancel]}}));
    }

    void operator()(kind::ConfirmDelete& d) {
        heading(t[Text::ConfirmDelete]);
        strong(d.path.str());
        wrapped(d.is_folder ? t[Text::ConfirmDeleteFolder] : t[Text::ConfirmDeleteFile]);
        if (view.use_os_trash) small(t[Text::DeleteGoesToRecycleBin], true);
        if (view.delete_protection == config::DeleteProtection::TypeName) {
            ImGui::TextUnformatted(t[Text::TypeNameToConfirm].data(), t[Text::TypeNameToConfirm].data() + t[Text::TypeNameToConfirm].size());
            // The field has the same id in each delete dialog, so what the box holds from an
            // earlier one is dropped before the field is first drawn.
            if (view.opening) text_box::forget(line_field::id_of("##typed"));
            line_field::field("##typed", d.typed);
        }
        // Worked out after the field has been drawn, so that a letter typed in this frame already
        // counts for the button.
        bool enabled = delete_enabled(view.delete_protection, d.path, d.typed);
        one_action(button_row({{t[Text::Delete], Look::Destructive, enabled}, {t[Text::Cancel]}}));
    }

    void operator()(kind::UnsavedChanges&) {
        heading(t[Text::UnsavedChanges]);
        if (view.open_note) strong(*view.open_note);
        wrapped(t[Text::CurrentNoteHasUnsavedChanges]);
        // Cancel comes first here, and so stands at the right edge. That is why the indexes are
        // read one by one instead of through one_action, which takes the first button for the
        // confirming one.
        int b = button_row({{t[Text::Cancel]}, {t[Text::DontSave]}, {t[Text::SaveAnswer], Look::Strong}});
        if (b == 0) result.closed = true;
        if (b == 1) result.pressed = DialogButton::DontSave;
        if (b == 2) result.pressed = DialogButton::Save;
    }

    void operator()(kind::DiskChanged&) {
        heading(t[Text::UnsavedChanges]);
        wrapped(t[Text::SaveConflictQuestion]);
        // As in the unsaved-changes dialog, index 0 is Cancel; the other three each report an
        // answer of their own.
        int b = button_row({{t[Text::Cancel]}, {t[Text::Reload]}, {t[Text::SaveAsCopy]}, {t[Text::Overwrite], Look::Destructive}});
        if (b == 0) result.closed = true;
        if (b == 1) result.pressed = DialogButton::Reload;
        if (b == 2) result.pressed = DialogButton::SaveAsCopy;
        if (b == 3) result.pressed = DialogButton::Overwrite;
    }

    void operator()(kind::NonUtf8Edit&) {
        heading(t[Text::Edit]);
        wrapped(t[Text::NotUtf8EditAnyway]);
        one_action(button_row({{t[Text::EditAnyway]}, {t[Text::Cancel]}}));
    }

    void operator()(kind::Message& d) {
        heading(d.title);
        fonts::want_text(d.text);
        // Measured at the width the text wraps at inside the box below.
        const float wrap_width = ImGui::GetContentRegionAvail().x;
        // The box is as high as the wrapped text plus 8, up to 300: a text 100 high gets 108, and
        // one 400 high gets 300 and scrolls.
        float h = std::min(300.0f, ImGui::CalcTextSize(d.text.c_str(), nullptr, false, wrap_width).y + 8);
        ImGui::BeginChild("##msg", ImVec2(0, h), false);
        wrapped(d.text);
        ImGui::EndChild();
        // OK counts as closing, not as a button pressed, so dialog_frame does not call the
        // application's answer for a message.
        if (button_row({{t[Text::Ok]}}) == 0) result.closed = true;
    }

    void operator()(kind::RestoreBackup& d) {
        heading(t[Text::RestoreTitle]);
        small(d.preview.archive.string(), true);
        const std::pair<backup::RestoreKind, Text> kinds[] = {{backup::RestoreKind::New, Text::RestoreNewFiles},
            {backup::RestoreKind::Overwrite, Text::RestoreOverwritten}, {backup::RestoreKind::Identical, Text::RestoreIdentical}};
        // The three groups are shown even when their count is 0. The lambda copies k with an
        // initialiser because C++17 does not let it capture a structured binding by name.
        for (auto [k, text] : kinds) {
            std::size_t n = std::count_if(d.preview.items.begin(), d.preview.items.end(),
                                          [k = k](const backup::RestoreItem& i) { return i.kind == k; });
            if (section(t[text], n, view.opening)) {
                // The list's id is built from the number of its text, so each group has its own
                // scrolling box. Its height is 22 a row plus 8, up to 140: 3 files make 74, 6 make
                // exactly 140, and more than that scroll.
                ImGui::BeginChild(("##list" + std::to_string(static_cast<int>(text))).c_str(),
                                  ImVec2(0, std::min(140.0f, 22.0f * static_cast<float>(n) + 8)), false);
                for (const auto& item : d.preview.items)
                    if (item.kind == k)
                        plain(item.path.str() + " (" + size_label(item.size) + ")");
                ImGui::EndChild();
            }
        }
        // Unlike the groups above, this section is left out when there is nothing to list, and its
        // names go straight into the dialog without a scrolling box of their own.
        if (!d.preview.skipped.empty() && section(t[Text::RestoreUnsafe], d.preview.skipped.size(), view.opening, theme::kWarning))
            for (const auto& s : d.preview.skipped) plain(s);
        std::string check(t[Text::RestoreOverwriteOption]);
        ImGui::Checkbox(check.c_str(), &d.overwrite);
        small(t[Text::RestoreMakesBackupFirst], false);
        // Asked after the checkbox has been drawn, so a tick made in this frame is taken into
        // account. Whatever reason comes back is shown and also disables the Restore button.
        const auto refusal = restore_refusal(d.preview, d.overwrite, t);
        if (refusal) {
            ImGui::PushStyleColor(ImGuiCol_Text, theme::kWarning);
            wrapped(*refusal);
            ImGui::PopStyleColor();
        }
        one_action(button_row({{t[Text::RestoreButton], Look::Strong, !refusal}, {t[Text::Cancel]}}));
    }

    void operator()(kind::ImportLegacy& d) {
        heading(t[Text::ImportLegacyTitle]);
        small(d.scan.base.string(), true);
        const std::pair<legacy::ImportStatus, Text> kinds[] = {{legacy::ImportStatus::New, Text::ImportWillImport},
                                                              {legacy::ImportStatus::Renamed, Text::ImportRenamed},
                                                              {legacy::ImportStatus::AlreadyPresent, Text::ImportAlreadyPresent}};
        // Works like the groups of the restore dialog, but lists the target path alone.
        for (auto [k, text] : kinds) {
            std::size_t n = std::count_if(d.scan.items.begin(), d.scan.items.end(),
                                          [k = k](const legacy::ImportItem& i) { return i.status == k; });
            if (section(t[text], n, view.opening)) {
                ImGui::BeginChild(("##list" + std::to_string(static_cast<int>(text))).c_str(),
                                  ImVec2(0, std::min(140.0f, 22.0f * static_cast<float>(n) + 8)), false);
                for (const auto& item : d.scan.items)
                    if (item.status == k) plain(item.target.str());
                ImGui::EndChild();
            }
        }
        // Each of these two boxes is drawn only where it applies. When one is not, its flag in the
        // draft keeps the value it came with and still goes to the answer.
        if (d.scan.config) ImGui::Checkbox(std::string(t[Text::ImportAlsoSettings]).c_str(), &d.import_settings);
        if (view.sync_connected) ImGui::Checkbox(std::string(t[Text::ImportUploadAfter]).c_str(), &d.upload);
        small(t[Text::ImportReadsOnly], false);
        one_action(button_row({{t[Text::ImportButton], Look::Strong}, {t[Text::Cancel]}}));
    }

    void operator()(kind::SignOut& d) {
        heading(t[Text::SignOutTitle]);
        wrapped(t[Text::SignOutKeepsNotes]);
        // The tick is stored in the draft, and dialog_frame passes that same draft to the answer.
        ImGui::Checkbox(std::string(t[Text::AlsoRevokeAccess]).c_str(), &d.revoke);
        one_action(button_row({{t[Text::SignOut], Look::Destructive}, {t[Text::Cancel]}}));
    }

    void operator()(kind::ConfirmMassDelete& d) {
        heading(t[Text::ConfirmLargeDeletion], theme::kWarning);
        wrapped(i18n::fmt(t[Text::LargeDeletionQuestion], {{"n", std::to_string(d.n)}, {"t", std::to_string(d.total)}}));
        // NotNow takes the place of Cancel: it closes the dialog and reports no answer.
        one_action(button_row({{t[Text::AllowAndSync], Look::Destructive}, {t[Text::NotNow]}}));
    }
};

}  // namespace

DialogResult dialog_body(const DialogView& view, Dialog& draft) {
    DialogResult result;
    std::visit(Body{view, view.t, result}, draft);
    return result;
}

namespace {
// Leaves `opening` at false, since only dialog_frame knows it. The view refers to the
// application's text table instead of copying it, and is built anew for each frame.
DialogView dialog_view(const app::VelmApp& app) {
    const app::OpenDoc* doc = app.document.doc();
    return DialogView{app.tr(), app.settings.delete_protection, app.settings.use_os_trash,
                      doc ? std::optional<std::string>(doc->path.str()) : std::nullopt,
                      app.sync_busy() != sync::status::SyncState::LocalOnly};
}
}  // namespace

// The dialog is taken out of the application for the length of the frame and put back at the end
// if it stays open. That leaves the place free for an answer to open another dialog while this one
// is still being handled.
void dialog_frame(app::VelmApp& app) {
    auto taken = app.dialog.take();
    if (!taken) return;
    Dialog d = std::move(*taken);
    bool keep_open = true;

    ImGuiIO& io = ImGui::GetIO();
    // A dialog opened during this frame (often by this frame's mouse press)
    // takes no click as its own until the next press.
    const bool shown_before = ImGui::IsPopupOpen(kModalId);
    if (!shown_before) ImGui::OpenPopup(kModalId);
    // Centred again on each frame, because the window resizes itself to its content and the pivot
    // of 0.5 refers to its current size.
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(360, 0), ImVec2(560, io.DisplaySize.y * 0.9f));
    if (ImGui::BeginPopupModal(kModalId, nullptr,
                               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove)) {
        // The backdrop (the style's colour) is full from the first frame:
        // ImGui would fade it in over frames that an idle window never draws.
        ImGui::GetCurrentContext()->DimBgRatio = 1.0f;
        // A fixed wrap position, because the window takes its width from its content: text wrapped
        // at the window's own edge would depend on the width it is meant to determine.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 540);
        DialogView view = dialog_view(app);
        view.opening = !shown_before;
        const DialogResult result = dialog_body(view, d);
        if (result.closed) keep_open = false;
        // The answer works on the draft as edited in this frame. If it returns false the dialog
        // stays open with that input, as with an empty name.
        if (result.pressed && app::dialogs::answer(app, d, *result.pressed)) keep_open = false;
        ImGui::PopTextWrapPos();
        ImVec2 min = ImGui::GetWindowPos(), max(min.x + ImGui::GetWindowWidth(), min.y + ImGui::GetWindowHeight());
        // ImGui does not close a modal on a click outside it, so the click is compared with the
        // window's rectangle here. The last argument turns off clipping, so that the whole window
        // counts as inside.
        bool outside = shown_before && ImGui::IsMouseClicked(0) && !ImGui::IsMouseHoveringRect(min, max, false);
        bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) && !io.KeyCtrl &&
                      !io.KeyShift && !io.KeyAlt && !io.KeySuper;
        if (outside || escape) keep_open = false;
        // The popup is also closed when the answer has opened another dialog. The next frame then
        // finds it not open and sets `opening`, so the new dialog starts with its sections closed
        // and its fields fresh.
        if (!keep_open || app.dialog.is_open()) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    // Outside the block above, so the dialog is also kept for the next frame when BeginPopupModal
    // returns false and nothing was drawn.
    if (keep_open) app.dialog.put_back(std::move(d));
}

}  // namespace velmora::ui::dialogs
