/*
 * Draws the window that compares conflict copies with their notes, and hands on what the user
 * chose once drawing is over. Each frame, window() copies the conflict rows out of the sync status
 * and sends them with an empty FrameChoice through window_body to the notices, the list of copies
 * and the comparison. Buttons that settle a conflict only fill the FrameChoice, while selecting a
 * copy and starting or cancelling a merge work on ConflictsWindow directly. After the window ends,
 * carry_out passes the choice to the worker and the application, and only then may the view be
 * dropped.
 */
#include "ui/panels/conflicts.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "app/velm_app.hpp"
#include "i18n/texts.hpp"
#include "ui/fonts/fonts.hpp"
#include "ui/widgets/text_box.hpp"
#include "ui/shell/theme.hpp"
#include "utils/time.hpp"

using velmora::i18n::Text;

namespace velmora::ui::conflicts {

namespace {

// An arc of 4.5 radians that turns with the clock; the gap makes the motion visible. The Dummy
// reserves 24 by 24, the circle of radius 10 with a margin of 2, since draw list calls take no
// layout space.
void spinner() {
    ImVec2 p = ImGui::GetCursorScreenPos();
    float r = 10, t = static_cast<float>(ImGui::GetTime()) * 6;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PathArcTo(ImVec2(p.x + r + 2, p.y + r + 2), r, t, t + 4.5f, 24);
    dl->PathStroke(theme::accent(), 0, 2.5f);
    ImGui::Dummy(ImVec2(2 * r + 4, 2 * r + 4));
}

// Tells the caller whether a font was pushed: PopFont may only follow a real push, and a font of
// the set can be null.
bool push_font(ImFont* font) {
    if (font) ImGui::PushFont(font);
    return font != nullptr;
}

// Draws one line per notice. A Dismiss click only stores the row's id in out; the row itself goes
// away once the application has dealt with it.
void notices_section(const std::vector<sync::database::ConflictRecord>& list, const i18n::Table& t,
                     FrameChoice& out) {
    // ImGui takes the ID from "###" onwards, so the header stays open or closed as the user left
    // it when the count before it changes, say from (3) to (2).
    std::string title = std::string(t[Text::SyncNotices]) + " (" + std::to_string(list.size()) + ")###sync-notices";
    if (ImGui::CollapsingHeader(title.c_str(), ImGuiTreeNodeFlags_DefaultOpen)) {
        for (const auto& row : list) {
            // All Dismiss buttons carry the same label; the row's id keeps them apart.
            ImGui::PushID(static_cast<int>(row.id));
            bool bold = push_font(fonts::font_set().bold);
            ImGui::TextUnformatted(fonts::drawable(row.path).c_str());
            if (bold) ImGui::PopFont();
            if (row.detail) {
                ImGui::SameLine();
                ImGui::TextUnformatted(fonts::drawable(*row.detail).c_str());
            }
            ImGui::SameLine();
            bool small = push_font(fonts::font_set().small);
            ImGui::PushStyleColor(ImGuiCol_Text, theme::weak_text());
            ImGui::TextUnformatted(utils::display_time(row.created_at).c_str());
            ImGui::PopStyleColor();
            if (small) ImGui::PopFont();
            ImGui::SameLine();
            if (ImGui::SmallButton(std::string(t[Text::Dismiss]).c_str())) out.dismissed = row.id;
            ImGui::PopID();
        }
    }
    ImGui::Separator();
}

// The index serves as ID, so two equal labels do not clash. With no copy selected, the comparison
// of the empty optional with i is false and no row is highlighted.
void copy_list(ConflictsWindow& w, const std::filesystem::path& notes_dir) {
    ImGui::BeginChild("##copies");
    for (std::size_t i = 0; i < w.copies.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        const std::string label = fonts::drawable("⚠ " + w.copies[i].path.str());
        if (ImGui::Selectable(label.c_str(), w.selected == i)) select_copy(w, i, notes_dir);
        ImGui::PopID();
    }
    ImGui::EndChild();
}

// The comparison, once computed (a spinner until then). Only the rows in
// view are laid out, so a comparison of many lines costs no more per
// frame than one screenful.
void diff_preview(const ConflictsWindow& w) {
    // Lines are not wrapped but scroll sideways, because the clipper works out positions from one
    // common row height.
    ImGui::BeginChild("##diff", ImVec2(0, 320), true, ImGuiWindowFlags_HorizontalScrollbar);
    if (!w.diff) {
        spinner();
        // EndChild must follow BeginChild on this early way out too.
        ImGui::EndChild();
        return;
    }
    const std::vector<DiffLine>& lines = *w.diff;
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(lines.size()));
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const DiffLine& line = lines[static_cast<std::size_t>(i)];
            ImU32 colour = line.kind == DiffKind::Removed ? theme::kFailed
                           : line.kind == DiffKind::Added ? theme::kGood
                                                          : theme::weak_text();
            const std::string text = fonts::drawable(std::string(diff_prefix(line.kind)) + line.text);
            ImGui::PushStyleColor(ImGuiCol_Text, colour);
            ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
            ImGui::PopStyleColor();
        }
    }
    ImGui::EndChild();
}

// The merge text in our own text box, which keeps every character of it
// (the toolkit's field holds 16-bit characters only).
void merge_box(ConflictsWindow& w) {
    // Edits merge_text in place, so it must hold a value; compare_column comes here only when it
    // does.
    ImGui::BeginChild("##merge", ImVec2(0, 320), false);
    text_box::BoxOptions o;
    o.font = fonts::font_set().mono;
    // Without a monospaced font the size falls back to that of the current font.
    o.font_size = o.font ? o.font->FontSize : ImGui::GetFontSize();
    o.word_wrap = false;
    o.fill = theme::text_box_fill();
    o.outline = true;
    o.scroll_id = "##merge-scroll";
    // The key contains the selection number, such as "merge:3", so the box of another selection
    // gets another key.
    o.document = "merge:" + std::to_string(w.selection);
    text_box::text_box(merge_box_id(), *w.merge_text, o);
    ImGui::EndChild();
}

// Draws nothing when no_merge_reason has no text for the given value, so the caller need not check
// first.
void no_merge_note(std::optional<NoMerge> why, const i18n::Table& t) {
    const std::optional<Text> reason = no_merge_reason(why);
    if (!reason) return;
    const std::string text(t[*reason]);
    fonts::want_text(text);
    ImGui::PushStyleColor(ImGuiCol_Text, theme::weak_text());
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopStyleColor();
}

// Shows one of several stages: nothing without a selected copy or texts on the way, a spinner
// while a merge is being prepared, the preview with its buttons, or the merge box once merge_text
// is set.
void compare_column(ConflictsWindow& w, const i18n::Table& t, config::Language lang, FrameChoice& out) {
    const sync::conflict::ConflictCopy* copy = w.selected_copy();
    if (!copy || (!w.texts && !w.texts_wanted)) return;
    const std::size_t index = *w.selected;
    if (!copy->original) {
        ImGui::PushStyleColor(ImGuiCol_Text, theme::kWarning);
        ImGui::TextUnformatted(std::string(t[Text::OriginalNoteGone]).c_str());
        ImGui::PopStyleColor();
    } else {
        ImGui::TextUnformatted(fonts::drawable(std::string(t[Text::ThisDevice]) + ": " + copy->original->str()).c_str());
    }
    ImGui::TextUnformatted(fonts::drawable(std::string(t[Text::OtherVersion]) + ": " + copy->path.str()).c_str());

    // A merge of large texts is built on a background job.
    if (w.merge_wanted) {
        spinner();
        return;
    }
    if (!w.merge_text) {
        diff_preview(w);
        // Large files are still being read: no choice yet.
        if (!w.texts) return;
        bool small = push_font(fonts::font_set().small);
        ImGui::PushStyleColor(ImGuiCol_Text, theme::weak_text());
        std::string legend = std::string(diff_prefix(DiffKind::Removed)) + std::string(t[Text::ThisDevice]) + "   " +
                             std::string(diff_prefix(DiffKind::Added)) + std::string(t[Text::OtherVersion]);
        ImGui::TextUnformatted(legend.c_str());
        ImGui::PopStyleColor();
        if (small) ImGui::PopFont();
        // The right edge in screen coordinates, because GetItemRectMax reports the previous button
        // in those as well.
        float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
        bool first = true;
        for (ActionButton b : action_buttons(!w.no_merge)) {
            std::string_view label = b == ActionButton::KeepLocal   ? t[Text::KeepLocal]
                                     : b == ActionButton::KeepOther ? t[Text::KeepCloudOrOther]
                                     : b == ActionButton::KeepBoth  ? t[Text::KeepBoth]
                                                                    : t[Text::MergeManually];
            std::string text(label);
            // A button is as wide as its text plus the padding on both sides. If the previous one
            // ends at 400 with a spacing of 8, a button of 100 stays on the line only when the
            // right edge is at 508 or beyond; otherwise it starts a new line.
            float width = ImGui::CalcTextSize(text.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x;
            if (!first && ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width <= right)
                ImGui::SameLine();
            first = false;
            if (!ImGui::Button(text.c_str())) continue;
            // The three keep choices are reported with the index of their copy for carry_out.
            // Merge alone acts at once on the window's state, which the checks above pick up in
            // the next frame.
            switch (b) {
                case ActionButton::KeepLocal: out.action.emplace(index, conflict_action::KeepLocal{}); break;
                case ActionButton::KeepOther: out.action.emplace(index, conflict_action::KeepOther{}); break;
                case ActionButton::KeepBoth: out.action.emplace(index, conflict_action::KeepBoth{}); break;
                case ActionButton::Merge: start_merge(w, lang); break;
            }
        }
        no_merge_note(w.no_merge, t);
        return;
    }
    merge_box(w);
    if (ImGui::Button(std::string(t[Text::SaveMergedResult]).c_str())) out.action.emplace(index, conflict_action::SaveMerged{*w.merge_text});
    ImGui::SameLine();
    // Dropping the text is enough to return to the preview, since merge_text decides which of the
    // two is drawn.
    if (ImGui::Button(std::string(t[Text::Cancel]).c_str())) w.merge_text.reset();
}

}  // namespace

// The dismissal goes out first and does not depend on the view. The action needs the view still
// open and its index still within the list.
void carry_out(app::VelmApp& app, FrameChoice choice) {
    if (choice.dismissed) app.send_worker(sync::worker::command::ResolveConflict{*choice.dismissed});
    if (!choice.action || !app.conflicts_view) return;
    auto& [index, action] = *choice.action;
    if (index >= app.conflicts_view->copies.size()) return;
    // Taken by value, so the action keeps its copy even if the list changes while it is carried
    // out.
    sync::conflict::ConflictCopy copy = app.conflicts_view->copies[index];
    app.apply_conflict_action(action, copy);
}

void window_body(ConflictsWindow& window, const std::vector<sync::database::ConflictRecord>& rows,
                 config::Language lang, const std::filesystem::path& notes_dir, FrameChoice& out) {
    if (window.loading) {
        spinner();
        return;
    }
    const auto& t = i18n::texts(lang);
    // From here on only the rows that notices() picks count; the message for no conflicts needs
    // both these and the copies to be empty.
    auto open_rows = notices(rows);
    if (window.copies.empty() && open_rows.empty()) {
        ImGui::TextUnformatted(std::string(t[Text::NoConflicts]).c_str());
        return;
    }
    if (!open_rows.empty()) notices_section(open_rows, t, out);
    if (ImGui::BeginTable("##conflict-columns", 2, ImGuiTableFlags_SizingStretchSame | ImGuiTableFlags_Resizable)) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        copy_list(window, notes_dir);
        ImGui::TableNextColumn();
        compare_column(window, t, lang, out);
        ImGui::EndTable();
    }
}

// Hashed without a window or ID stack as seed, so the id is the same wherever it is asked for.
ImGuiID merge_box_id() { return ImHashStr("velmora-merge-box"); }

void window(app::VelmApp& app) {
    if (!app.conflicts_view) return;
    // The lambda returns the conflicts by value, so drawing works on its own list after the read
    // has ended.
    auto rows = app.sync_view.status()->read([](const sync::status::SyncStatus& s) { return s.conflicts; });
    const auto& t = app.tr();
    // The part after "###" alone identifies the window, so its position and size survive a change
    // of language.
    std::string title = "⚠ " + std::string(t[Text::ResolveConflicts]) + "###resolve-conflicts";
    ImGui::SetNextWindowSize(ImVec2(820, 520), ImGuiCond_FirstUseEver);
    bool open = true;
    FrameChoice choice;
    if (ImGui::Begin(title.c_str(), &open))
        window_body(*app.conflicts_view, rows, app.settings.language, app.paths.notes_dir, choice);
    // End is due even when Begin returned false for a collapsed window.
    ImGui::End();
    // Runs after the body, so a copy selected in this frame is already taken into account.
    app.compare_selected_copy();
    // The spinner turns while the texts are read or compared.
    if (app.conflicts_view && (app.conflicts_view->texts_wanted || app.conflicts_view->comparing ||
                               app.conflicts_view->preparing_merge || app.conflicts_view->loading))
        app.ctx->request_repaint_after(1.0 / 30);
    carry_out(app, std::move(choice));
    // The close button acts last: the calls above still use the view, and a choice made in the
    // same frame is not lost.
    if (!open) app.conflicts_view.reset();
}

}  // namespace velmora::ui::conflicts
