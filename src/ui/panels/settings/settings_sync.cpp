// The Cloud Sync and Advanced sections of the Settings window.
#include <imgui.h>
#include <imgui_stdlib.h>

#include "config/app_paths.hpp"
#include "app/settings_rules.hpp"
#include "ui/panels/settings/settings_window.hpp"
#include "ui/panels/sync_status/account_block.hpp"
#include "ui/shell/theme.hpp"
#include "ui/widgets/line_field.hpp"

using velmora::i18n::Text;

namespace velmora::ui::settings {

namespace {

// Written as 0xRRGGBB for colour(); ImGui's own packed ImU32 has another byte order by default, so
// the two can't be swapped.
constexpr std::uint32_t kOrange = 0xD98C1F;

// Opens a two-column grid. When the table isn't open, the padding has already been popped again
// here, so end_grid may be called only after a true result.
bool begin_grid(const char* id) {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(7, 4));
    bool open = ImGui::BeginTable(id, 2, ImGuiTableFlags_SizingFixedFit);
    if (!open) ImGui::PopStyleVar();
    // A grid's cells are as wide as their texts: nothing wraps in them.
    if (open) ImGui::PushTextWrapPos(-1.0f);
    return open;
}
// Undoes begin_grid in reverse order. Calling it after begin_grid gave false would pop entries
// that were never pushed.
void end_grid() {
    ImGui::PopTextWrapPos();
    ImGui::EndTable();
    ImGui::PopStyleVar();
}

// Fills the left cell and leaves the cursor in the right one, so whatever the caller draws next
// becomes the value. After the second column the next call starts a new row by itself, which is
// why no row calls are needed.
void label_cell(std::string_view text) {
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(std::string(text).c_str());
    ImGui::TableNextColumn();
}

}  // namespace

// Edits to the options go straight into `s`; only a press in the account block becomes a choice.
// The lambdas may capture locals by reference because card() runs its body before it returns, so
// `choice` is settled by the final return.
std::optional<SettingsChoice> cloud_sync_section(config::Settings& s, const i18n::Table& t,
                                                 const SettingsWindowView& view) {
    std::optional<SettingsChoice> choice;
    const sync::status::SyncStatus& status = view.status;
    const StateLook look = state_look(status.state);
    // A state without a colour of its own takes the theme's accent.
    const ImVec4 state_colour = look.rgb ? colour(*look.rgb) : ImGui::ColorConvertU32ToFloat4(theme::accent());

    card(t[Text::GoogleAccountSection], [&] {
        hint(t[Text::WorksWithoutSignIn]);
        if (!status.oauth_configured) ImGui::TextColored(colour(kOrange), "%s", std::string(t[Text::OAuthClientMissing]).c_str());
        if (begin_grid("##account")) {
            label_cell(t[Text::ProviderLabel]);
            ImGui::TextUnformatted("Google Drive");
            label_cell(std::string(t[Text::GoogleAccount]) + ":");
            // With no account, or an empty one, the account block stands alone in the cell;
            // otherwise SameLine puts it to the right of the account text.
            if (status.account && !status.account->empty()) {
                ImGui::AlignTextToFramePadding();
                ImGui::TextUnformatted(status.account->c_str());
                ImGui::SameLine();
            }
            if (auto pressed = sync_status::account_block(t, status.state, status.oauth_configured, view.paused))
                choice = *pressed;
            label_cell(t[Text::StatusLabel]);
            ImGui::TextColored(state_colour, "%s", std::string(t[look.text]).c_str());
            end_grid();
        }
        if (!status.keyring_available) ImGui::TextColored(colour(kOrange), "%s", std::string(t[Text::NoCredentialStore]).c_str());
    });

    card(t[Text::SyncOptionsSection], [&] {
        if (begin_grid("##options")) {
            label_cell(std::string(t[Text::AutoSync]) + ":");
            ImGui::Checkbox((std::string(t[Text::Enable]) + "##auto").c_str(), &s.sync.auto_sync);
            label_cell(t[Text::SyncIntervalLabel]);
            ImGui::SetNextItemWidth(160);
            // The preview is made from the stored number, not from the list. A stored interval
            // that isn't in kIntervalChoices therefore still shows, with no entry marked, and
            // stays as it is until the user picks one.
            if (ImGui::BeginCombo("##interval", interval_label(s.sync.interval_minutes, view.language).c_str())) {
                for (std::uint32_t m : kIntervalChoices)
                    if (ImGui::Selectable(interval_label(m, view.language).c_str(),
                                          m == s.sync.interval_minutes))
                        s.sync.interval_minutes = m;
                ImGui::EndCombo();
            }
            // Plain text with no widget: this row changes nothing in the settings.
            label_cell(t[Text::ConflictPolicyLabel]);
            ImGui::TextUnformatted(std::string(t[Text::KeepBothCopies]).c_str());
            end_grid();
        }
        ImGui::TextUnformatted(std::string(t[Text::DeviceNameLabel]).c_str());
        ImGui::SetNextItemWidth(-1);
        line_field::field("##device", s.sync.device_name, {device_name_hint()});
    });
    hint(t[Text::PrivacyNote]);
    return choice;
}

// Needs the whole copy besides the settings because show_secret is state of the window, not a
// setting.
std::optional<SettingsChoice> advanced_section(config::Settings& s, SettingsCopy& copy, const i18n::Table& t,
                                               const SettingsWindowView& view) {
    std::optional<SettingsChoice> choice;
    card(t[Text::OAuthClientSection], [&] {
        ImGui::TextUnformatted(std::string(t[Text::OAuthClientIdLabel]).c_str());
        ImGui::SetNextItemWidth(-1);
        ImGui::InputText("##client-id", &s.google.client_id);
        ImGui::TextUnformatted(std::string(t[Text::OAuthClientSecretLabel]).c_str());
        // The secret is masked unless the user asks to see it.
        const char* show = view.language == config::Language::Zh ? "\u986F\u793A" : "Show";
        // Room for the checkbox to the right of the field: its square, the gap to its label, the
        // label, and the spacing SameLine puts before it. With a frame height of 20, a label of 30
        // and spacings of 4 and 8 that is 62, so 400 points of room leave 338 for the field. The
        // field never gets narrower than 80.
        const float check_w = ImGui::GetFrameHeight() + ImGui::CalcTextSize(show).x +
                              ImGui::GetStyle().ItemInnerSpacing.x + ImGui::GetStyle().ItemSpacing.x;
        ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - check_w));
        ImGui::InputText("##client-secret", &s.google.client_secret,
                         copy.show_secret ? 0 : ImGuiInputTextFlags_Password);
        ImGui::SameLine();
        ImGui::Checkbox((std::string(show) + "##show-secret").c_str(), &copy.show_secret);
        ImGui::Dummy(ImVec2(0, 4 - ImGui::GetStyle().ItemSpacing.y));
        ImGui::TextUnformatted(std::string(t[Text::DriveScopeLabel]).c_str());
        // `full` is worked out afresh from the stored scope on each frame, and the result is
        // written back on each frame too, clicked or not. scope_for_window therefore also decides
        // what becomes of a scope the user hasn't touched.
        bool full = scope_is_full(s.google.scope);
        if (ImGui::RadioButton((std::string(t[Text::ScopeDriveFile]) + "##scope-file").c_str(), !full)) full = false;
        if (ImGui::RadioButton((std::string(t[Text::ScopeDriveFull]) + "##scope-drive").c_str(), full)) full = true;
        s.google.scope = scope_for_window(s.google.scope, full);
    });
    card(t[Text::OtherSection], [&] {
        if (ImGui::Button((std::string(t[Text::OpenSyncTrash]) + "##trash").c_str()))
            choice = app::settings_view::choice::OpenSyncTrash{};
    });
    return choice;
}

}  // namespace velmora::ui::settings
