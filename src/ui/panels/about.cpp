// The About window: product and version, where the notes live, the update
// check on demand, the program's folders as links, the CJK font and the
// build environment.
#include <imgui.h>

#include <algorithm>
#include <filesystem>

#include "app/velm_app.hpp"
#include "platform/opener.hpp"
#include "ui/panels/about.hpp"
#include "ui/fonts/fonts.hpp"
#include "ui/shell/theme.hpp"
#include "ui/widgets/wrapped_text.hpp"
#include "update/check.hpp"
#include "platform/reveal.hpp"

using velmora::i18n::Text;

namespace velmora::ui::about {

// Clang is tested first because it defines __GNUC__ as well and would otherwise be reported as
// GCC.
std::string environment_line() {
#if defined(__clang__)
    std::string compiler = std::string("clang ") + __clang_version__;
#elif defined(__GNUC__)
    std::string compiler = "GCC " + std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__) + "." +
                           std::to_string(__GNUC_PATCHLEVEL__);
#else
    std::string compiler = "C++ compiler";
#endif
    return compiler + " · Dear ImGui " + IMGUI_VERSION + " · linux x86_64";
}

// The service may send the version with its "v" already in front; the row
// writes its own, so those given are dropped (as the version comparison
// ignores them) rather than doubled.
std::string_view without_v_prefix(std::string_view version) {
    while (!version.empty() && (version.front() == 'v' || version.front() == 'V')) version.remove_prefix(1);
    return version;
}

// Turns the state of the check into plain row data, which update_check_ui draws. A state that
// matches no branch leaves the text empty, and the row then ends after the button.
UpdateRow update_row(const app::UpdateState& state, const i18n::Table& t) {
    UpdateRow row;
    // Disabled during a check, so the button cannot start a second one beside it.
    row.button_enabled = !std::holds_alternative<app::update_state::Checking>(state);
    if (std::holds_alternative<app::update_state::Checking>(state)) {
        row.spinner = true;
        row.text = std::string(t[Text::CheckingForUpdates]);
    } else if (auto* f = std::get_if<app::update_state::Failed>(&state)) {
        row.text = std::string(t[Text::UpdateCheckFailed]) + f->error;
        row.colour = theme::kFailed;
    } else if (auto* d = std::get_if<app::update_state::Done>(&state)) {
        if (d->info.newer) {
            // Both "1.4" and "v1.4" come out as "v1.4": the prefix is stripped, then written once.
            row.text = std::string(t[Text::NewVersionAvailable]) + "v" + std::string(without_v_prefix(d->info.latest_version));
            row.colour = theme::accent();
            row.link = true;
            row.notes = !d->info.release_notes.empty();
        } else {
            row.text = std::string(t[Text::LatestVersion]) + " (v" + app::kVersion + ")";
            row.colour = theme::kGood;
        }
    }
    return row;
}

// Takes one line off the front per round until nothing is left; an empty path gives no lines. With
// a width of 8 and one unit per character, "/data/my/files" first fits "/data/my", is cut back
// after the slash at index 5 to "/data/", and the rest, "my/files", fits whole. A slash at index 0
// does not count, or a line could hold "/" alone.
std::vector<std::string> path_lines(std::string_view path, float width,
                                    const std::function<float(std::string_view)>& width_of) {
    std::vector<std::string> lines;
    while (!path.empty()) {
        if (width_of(path) <= width) {
            lines.emplace_back(path);
            break;
        }
        // The longest start that fits, in whole characters (at least one).
        std::size_t fit = 0;
        for (std::size_t i = 1; i <= path.size(); ++i) {
            // A byte of the form 10xxxxxx continues a UTF-8 character, so cutting before it would
            // split that character. The end of the path is always a valid cut.
            if (i < path.size() && (static_cast<unsigned char>(path[i]) & 0xC0) == 0x80) continue;
            if (width_of(path.substr(0, i)) > width) break;
            fit = i;
        }
        // Not even the first character fits. It is taken whole all the same, because a cut of zero
        // bytes would never shorten the path and the loop would not end.
        if (fit == 0) {
            fit = 1;
            while (fit < path.size() && (static_cast<unsigned char>(path[fit]) & 0xC0) == 0x80) ++fit;
        }
        // Prefer to end the line after its last "/".
        if (const std::size_t slash = path.substr(0, fit).rfind('/'); slash != std::string_view::npos && slash > 0)
            fit = slash + 1;
        lines.emplace_back(path.substr(0, fit));
        path.remove_prefix(fit);
    }
    return lines;
}

}  // namespace velmora::ui::about

namespace velmora::app {

// The state changes before the job starts, so the row shows the spinner and a disabled button
// while it runs. The lambda holds its own copy of the endpoint and does not touch the app from the
// background; the result travels back as an UpdateChecked message.
void VelmApp::start_update_check() {
    update = update_state::Checking{};
    spawn_bg([endpoint = options_.update_endpoint] { return BgMsg(bg::UpdateChecked{update::fetch_latest(endpoint)}); });
}

namespace {

// A text in the small style (12 points), optionally in the weak colour,
// wrapped at the window's edge.
void small_text(std::string_view text, std::optional<ImU32> colour = std::nullopt) {
    ImFont* f = ui::fonts::font_set().small;
    if (f) ImGui::PushFont(f);
    // The scale is worked out from the font in force after the push, so the text comes out at 12
    // whichever font that is: a 16 point font gets 0.75. The scale belongs to the window and must
    // go back to 1 for what follows.
    ImGui::SetWindowFontScale(12.0f / ImGui::GetFont()->FontSize);
    if (colour) ImGui::PushStyleColor(ImGuiCol_Text, *colour);
    ui::widgets::wrapped_text(text);
    if (colour) ImGui::PopStyleColor();
    ImGui::SetWindowFontScale(1.0f);
    if (f) ImGui::PopFont();
}

// A line centred in the window's content width.
void centred(std::string_view text) {
    const float w = ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
    const float avail = ImGui::GetContentRegionAvail().x;
    // With 300 available and a text of 200 the cursor moves 50 to the right. A text wider than the
    // space starts at the left edge instead of moving to a negative offset.
    if (avail > w) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - w) * 0.5f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

// The angle grows by 6 radians a second, about one turn, and the 4.5 radian arc leaves a gap that
// makes the turning visible. Drawing into the draw list does not move the layout cursor, so the
// Dummy reserves the space.
void spinner() {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float r = 6, cy = p.y + ImGui::GetFrameHeight() * 0.5f;
    const float a = static_cast<float>(ImGui::GetTime() * 6.0);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PathArcTo(ImVec2(p.x + r + 1, cy), r, a, a + 4.5f, 16);
    dl->PathStroke(ui::theme::accent(), 0, 2);
    ImGui::Dummy(ImVec2(2 * r + 2, ImGui::GetFrameHeight()));
}

// A path as a link that wraps after its "/"s; true when clicked.
bool path_link(const std::filesystem::path& path, int id) {
    const std::string p = path.string();
    ui::fonts::want_text(p);
    const float width = std::max(40.0f, ImGui::GetContentRegionAvail().x);
    const auto lines = ui::about::path_lines(p, width, [](std::string_view s) {
        return ImGui::CalcTextSize(s.data(), s.data() + s.size()).x;
    });
    ImGui::PushID(id);
    // The group makes all lines one item: after EndGroup, IsItemHovered covers the whole block,
    // here and in about_ui, which asks again for its tooltip.
    ImGui::BeginGroup();
    ImGui::PushStyleColor(ImGuiCol_Text, ui::theme::accent());
    for (const std::string& line : lines) ImGui::TextUnformatted(line.c_str());
    ImGui::PopStyleColor();
    ImGui::EndGroup();
    ImGui::PopID();
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // Plain text has no click behaviour of its own, so hover and mouse button are combined by
    // hand.
    return hovered && ImGui::IsMouseClicked(0);
}

}  // namespace

void VelmApp::update_check_ui() {
    const auto& t = tr();
    // The row is worked out once, before the button. A click changes the update state in the
    // middle of this function, but BeginDisabled and EndDisabled still test the same value and
    // stay paired; the new state shows in the next frame.
    auto row = ui::about::update_row(update, t);
    if (!row.button_enabled) ImGui::BeginDisabled();
    if (ImGui::Button(std::string(t[Text::CheckForUpdates]).c_str())) start_update_check();
    if (!row.button_enabled) ImGui::EndDisabled();
    // Without the flag a disabled button does not count as hovered, and the tooltip would be
    // missing during a check.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%.*s", static_cast<int>(t[Text::UpdateCheckTip].size()), t[Text::UpdateCheckTip].data());
    if (row.text.empty()) return;
    if (row.spinner) {
        ImGui::SameLine();
        spinner();
    }
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    if (row.colour) ImGui::PushStyleColor(ImGuiCol_Text, *row.colour);
    // Push and pop share this one condition; without a bold font the link row keeps the normal
    // one.
    const bool strong = row.link && ui::fonts::font_set().bold;
    if (strong) ImGui::PushFont(ui::fonts::font_set().bold);
    ImGui::TextWrapped("%s", row.text.c_str());
    if (strong) ImGui::PopFont();
    if (row.colour) ImGui::PopStyleColor();
    if (row.link) {
        ImGui::PushStyleColor(ImGuiCol_Text, ui::theme::accent());
        const std::string link(t[Text::OpenDownloadPage]);
        // The explicit size limits the clickable area to the text; by default a Selectable takes
        // the remaining width.
        if (ImGui::Selectable(link.c_str(), false, 0, ImGui::CalcTextSize(link.c_str())))
            if (auto* d = std::get_if<update_state::Done>(&update)) (void)platform::open_url(d->info.page_url);
        ImGui::PopStyleColor();
    }
}

// Lays the window out from top to bottom. The update row comes before the release notes, so a
// click that starts a check hides the notes in the same frame, as the state is then no longer
// Done.
void VelmApp::about_ui() {
    const auto& t = tr();
    const auto weak = ui::theme::weak_text();
    const std::string heading = std::string("Velmora v") + kVersion;
    ImGui::PushStyleColor(ImGuiCol_Text, ui::theme::accent());
    if (ui::fonts::font_set().heading) ImGui::PushFont(ui::fonts::font_set().heading);
    centred(heading);
    if (ui::fonts::font_set().heading) ImGui::PopFont();
    ImGui::PopStyleColor();
    ImGui::PushStyleColor(ImGuiCol_Text, weak);
    centred(t[Text::AboutCredit]);
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 6));
    ui::widgets::wrapped_text(t[Text::AboutTagline]);
    ImGui::Dummy(ImVec2(0, 6));
    small_text(t[Text::PrivacyNote]);
    ImGui::Separator();
    update_check_ui();
    if (auto* d = std::get_if<update_state::Done>(&update); d && d->info.newer && !d->info.release_notes.empty()) {
        ui::fonts::want_text(d->info.release_notes);
        // The fixed height of 120 makes long release notes scroll here instead of pushing the
        // paths down.
        ImGui::BeginChild("##notes", ImVec2(0, 120), true);
        small_text(d->info.release_notes);
        ImGui::EndChild();
    }
    ImGui::Separator();
    const std::pair<Text, std::filesystem::path> rows[] = {{Text::Notes, paths.notes_dir},
        {Text::Backup, paths.backups_dir}, {Text::Settings, paths.config_file},
        {Text::InternalDataLabel, paths.internal_dir}};
    if (ImGui::BeginTable("##paths", 2, ImGuiTableFlags_SizingFixedFit)) {
        // The labels take the width they need and the second column gets the rest, which path_link
        // reads as its wrapping width.
        ImGui::TableSetupColumn("##what", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("##where", ImGuiTableColumnFlags_WidthStretch);
        for (const auto& [text, path] : rows) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(t[text].data(), t[text].data() + t[text].size());
            ImGui::TableNextColumn();
            // The label's Text value serves as the ID, so it differs from row to row.
            if (path_link(path, static_cast<int>(text))) (void)utils::reveal_in_file_manager(path);
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%.*s", static_cast<int>(t[Text::ShowInFileManager].size()), t[Text::ShowInFileManager].data());
        }
        ImGui::EndTable();
    }
    if (!font_description.empty()) small_text(std::string(t[Text::CjkFontLabel]) + font_description, weak);
    ImGui::Separator();
    small_text(ui::about::environment_line(), weak);
}

}  // namespace velmora::app
