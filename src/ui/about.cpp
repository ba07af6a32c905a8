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

namespace velmora::ui::about {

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

UpdateRow update_row(const app::UpdateState& state, const i18n::Table& t) {
    UpdateRow row;
    row.button_enabled = !std::holds_alternative<app::update_state::Checking>(state);
    if (std::holds_alternative<app::update_state::Checking>(state)) {
        row.spinner = true;
        row.text = std::string(t[217]);
    } else if (auto* f = std::get_if<app::update_state::Failed>(&state)) {
        row.text = std::string(t[221]) + f->error;
        row.colour = theme::kFailed;
    } else if (auto* d = std::get_if<app::update_state::Done>(&state)) {
        if (d->info.newer) {
            row.text = std::string(t[219]) + "v" + std::string(without_v_prefix(d->info.latest_version));
            row.colour = theme::accent();
            row.link = true;
            row.notes = !d->info.release_notes.empty();
        } else {
            row.text = std::string(t[218]) + " (v" + app::kVersion + ")";
            row.colour = theme::kGood;
        }
    }
    return row;
}

}  // namespace velmora::ui::about

namespace velmora::app {

void VelmApp::start_update_check() {
    update = update_state::Checking{};
    spawn_bg([] { return BgMsg(bg::UpdateChecked{update::check()}); });
}

void VelmApp::update_check_ui() {
    const auto& t = tr();
    auto row = ui::about::update_row(update, t);
    if (!row.button_enabled) ImGui::BeginDisabled();
    if (ImGui::Button(std::string(t[216]).c_str())) start_update_check();
    if (!row.button_enabled) ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%.*s", static_cast<int>(t[222].size()), t[222].data());
    if (row.text.empty()) return;
    ImGui::SameLine();
    if (row.colour) ImGui::PushStyleColor(ImGuiCol_Text, *row.colour);
    ImGui::TextWrapped("%s", row.text.c_str());
    if (row.colour) ImGui::PopStyleColor();
    if (row.link) {
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Text, ui::theme::accent());
        if (ImGui::Selectable(std::string(t[220]).c_str(), false, 0, ImGui::CalcTextSize(std::string(t[220]).c_str())))
            if (auto* d = std::get_if<update_state::Done>(&update)) (void)platform::open_url(d->info.page_url);
        ImGui::PopStyleColor();
    }
}

void VelmApp::about_ui() {
    const auto& t = tr();
    auto weak = ui::theme::weak_text();
    std::string heading = std::string("Velmora v") + kVersion;
    ImGui::PushStyleColor(ImGuiCol_Text, ui::theme::accent());
    if (ui::fonts::font_set().heading) ImGui::PushFont(ui::fonts::font_set().heading);
    ImGui::TextUnformatted(heading.c_str());
    if (ui::fonts::font_set().heading) ImGui::PopFont();
    ImGui::PopStyleColor();
    ImGui::PushStyleColor(ImGuiCol_Text, weak);
    ImGui::TextUnformatted("by the Velmora developers");
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::TextWrapped("%.*s", static_cast<int>(t[223].size()), t[223].data());
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::TextWrapped("%.*s", static_cast<int>(t[146].size()), t[146].data());
    ImGui::Separator();
    update_check_ui();
    if (auto* d = std::get_if<update_state::Done>(&update); d && d->info.newer && !d->info.release_notes.empty()) {
        ImGui::BeginChild("##notes", ImVec2(0, 120), true);
        ImGui::TextWrapped("%s", d->info.release_notes.c_str());
        ImGui::EndChild();
    }
    ImGui::Separator();
    const std::pair<std::size_t, std::filesystem::path> rows[] = {
        {28, paths.notes_dir}, {12, paths.backups_dir}, {22, paths.config_file}, {224, paths.internal_dir}};
    if (ImGui::BeginTable("##paths", 2)) {
        for (const auto& [text, path] : rows) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(t[text].data(), t[text].data() + t[text].size());
            ImGui::TableNextColumn();
            ImGui::PushStyleColor(ImGuiCol_Text, ui::theme::accent());
            std::string p = path.string();
            if (ImGui::Selectable((p + "##" + std::to_string(text)).c_str())) (void)utils::reveal_in_file_manager(path);
            ImGui::PopStyleColor();
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%.*s", static_cast<int>(t[33].size()), t[33].data());
        }
        ImGui::EndTable();
    }
    ImGui::PushStyleColor(ImGuiCol_Text, weak);
    if (!font_description.empty()) ImGui::TextWrapped("%s%s", std::string(t[225]).c_str(), font_description.c_str());
    ImGui::Separator();
    ImGui::TextWrapped("%s", ui::about::environment_line().c_str());
    ImGui::PopStyleColor();
}

}  // namespace velmora::app
