// The About window: product and version, where the notes live, the update
// check on demand, the program's folders as links, the CJK font and the
// build environment.
#include <imgui.h>

#include "app/velm_app.hpp"
#include "platform/opener.hpp"
#include "ui/about.hpp"
#include "ui/fonts.hpp"
#include "ui/theme.hpp"
#include "update/check.hpp"
#include "utils/reveal.hpp"

using velmora::i18n::Text;

namespace velmora::ui::about {

// The toolchain part is settled at compile time. Clang is tested first because it defines __GNUC__
// as well, so the reverse order would report it as GCC.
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

// Turns the state into plain values, so update_check_ui only has to draw them. Idle matches no
// branch and keeps the defaults: an enabled button and no text.
UpdateRow update_row(const app::UpdateState& state, const i18n::Table& t) {
    UpdateRow row;
    row.button_enabled = !std::holds_alternative<app::update_state::Checking>(state);
    if (std::holds_alternative<app::update_state::Checking>(state)) {
        row.spinner = true;
        row.text = std::string(t[Text::CheckingForUpdates]);
    } else if (auto* f = std::get_if<app::update_state::Failed>(&state)) {
        // The error follows the label directly, so a separator has to be part of the translated
        // text.
        row.text = std::string(t[Text::UpdateCheckFailed]) + f->error;
        row.colour = theme::kFailed;
    } else if (auto* d = std::get_if<app::update_state::Done>(&state)) {
        if (d->info.newer) {
            // Both "v1.4.0" and "1.4.0" come out as "v1.4.0".
            row.text = std::string(t[Text::NewVersionAvailable]) + "v" + std::string(without_v_prefix(d->info.latest_version));
            row.colour = theme::accent();
            row.link = true;
            row.notes = !d->info.release_notes.empty();
        } else {
            // This is the running program's own version, not the one the service reported.
            row.text = std::string(t[Text::LatestVersion]) + " (v" + app::kVersion + ")";
            row.colour = theme::kGood;
        }
    }
    return row;
}

}  // namespace velmora::ui::about

namespace velmora::app {

// Checking is set before the job starts, so the next frame already shows the button disabled. The
// job holds its own copy of the endpoint and hands its result back as a message instead of writing
// `update` from the background.
void VelmApp::start_update_check() {
    update = update_state::Checking{};
    spawn_bg([endpoint = options_.update_endpoint] { return BgMsg(bg::UpdateChecked{update::fetch_latest(endpoint)}); });
}

void VelmApp::update_check_ui() {
    const auto& t = tr();
    // The row is taken once, before the button. A click changes `update` at once, but both tests
    // around the button still read this row, so BeginDisabled and EndDisabled stay paired.
    auto row = ui::about::update_row(update, t);
    if (!row.button_enabled) ImGui::BeginDisabled();
    if (ImGui::Button(std::string(t[Text::CheckForUpdates]).c_str())) start_update_check();
    if (!row.button_enabled) ImGui::EndDisabled();
    // Without this flag the tip would vanish while a check runs, since a disabled item does not
    // count as hovered.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%.*s", static_cast<int>(t[Text::UpdateCheckTip].size()), t[Text::UpdateCheckTip].data());
    if (row.text.empty()) return;
    ImGui::SameLine();
    if (row.colour) ImGui::PushStyleColor(ImGuiCol_Text, *row.colour);
    // The text goes through "%s" because an error message may hold percent signs.
    ImGui::TextWrapped("%s", row.text.c_str());
    if (row.colour) ImGui::PopStyleColor();
    if (row.link) {
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Text, ui::theme::accent());
        // The label's own size is passed because a zero width would stretch the link across the
        // rest of the line. The state is read again on a click, as the button above may have
        // replaced Done in this same frame.
        if (ImGui::Selectable(std::string(t[Text::OpenDownloadPage]).c_str(), false, 0, ImGui::CalcTextSize(std::string(t[Text::OpenDownloadPage]).c_str())))
            if (auto* d = std::get_if<update_state::Done>(&update)) (void)platform::open_url(d->info.page_url);
        ImGui::PopStyleColor();
    }
}

void VelmApp::about_ui() {
    const auto& t = tr();
    auto weak = ui::theme::weak_text();
    std::string heading = std::string("Velmora v") + kVersion;
    ImGui::PushStyleColor(ImGuiCol_Text, ui::theme::accent());
    // The heading font may be null, and then the current font is used. The same test guards the
    // pop, keeping the two paired.
    if (ui::fonts::font_set().heading) ImGui::PushFont(ui::fonts::font_set().heading);
    ImGui::TextUnformatted(heading.c_str());
    if (ui::fonts::font_set().heading) ImGui::PopFont();
    ImGui::PopStyleColor();
    ImGui::PushStyleColor(ImGuiCol_Text, weak);
    ImGui::TextUnformatted("by the Velmora developers");
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::TextWrapped("%.*s", static_cast<int>(t[Text::AboutTagline].size()), t[Text::AboutTagline].data());
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::TextWrapped("%.*s", static_cast<int>(t[Text::PrivacyNote].size()), t[Text::PrivacyNote].data());
    ImGui::Separator();
    update_check_ui();
    // This reads `update` itself and not the row, so starting a check hides the notes in the same
    // frame.
    if (auto* d = std::get_if<update_state::Done>(&update); d && d->info.newer && !d->info.release_notes.empty()) {
        // The fixed height makes long notes scroll instead of pushing the folder rows down.
        ImGui::BeginChild("##notes", ImVec2(0, 120), true);
        ImGui::TextWrapped("%s", d->info.release_notes.c_str());
        ImGui::EndChild();
    }
    ImGui::Separator();
    const std::pair<Text, std::filesystem::path> rows[] = {{Text::Notes, paths.notes_dir},
        {Text::Backup, paths.backups_dir}, {Text::Settings, paths.config_file},
        {Text::InternalDataLabel, paths.internal_dir}};
    if (ImGui::BeginTable("##paths", 2)) {
        for (const auto& [text, path] : rows) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(t[text].data(), t[text].data() + t[text].size());
            ImGui::TableNextColumn();
            ImGui::PushStyleColor(ImGuiCol_Text, ui::theme::accent());
            std::string p = path.string();
            // ImGui hides what follows "##" but includes it in the item's ID, so two rows with
            // equal paths remain separate links.
            if (ImGui::Selectable((p + "##" + std::to_string(static_cast<int>(text))).c_str())) (void)utils::reveal_in_file_manager(path);
            ImGui::PopStyleColor();
            // The link colour is popped before this, so the tip is drawn in the normal text
            // colour.
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%.*s", static_cast<int>(t[Text::ShowInFileManager].size()), t[Text::ShowInFileManager].data());
        }
        ImGui::EndTable();
    }
    // One push covers both the font line and the build line, so its pop stands outside the
    // condition on the font.
    ImGui::PushStyleColor(ImGuiCol_Text, weak);
    if (!font_description.empty()) ImGui::TextWrapped("%s%s", std::string(t[Text::CjkFontLabel]).c_str(), font_description.c_str());
    ImGui::Separator();
    ImGui::TextWrapped("%s", ui::about::environment_line().c_str());
    ImGui::PopStyleColor();
}

}  // namespace velmora::app
