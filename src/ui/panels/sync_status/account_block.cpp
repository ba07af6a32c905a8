/*
 * Turns the sync state into a row of account buttons and draws it. account_buttons makes the
 * choice without touching ImGui; account_block asks it on each call, draws the result in order and
 * returns the pressed button's command, or nothing. Neither keeps anything between calls or
 * carries a command out.
 */
#include "ui/panels/sync_status/account_block.hpp"

#include <imgui.h>

using velmora::i18n::Text;

namespace velmora::ui::sync_status {

using sync::status::SyncState;

std::vector<AccountButton> account_buttons(SyncState state, bool oauth_configured, bool paused) {
    // Signing in is the sole choice here, and it is greyed out until an OAuth client is
    // configured.
    if (state == SyncState::LocalOnly) return {{"G  ", Text::SignInWithGoogle, oauth_configured, AccountCommand::SignIn}};
    if (state == SyncState::SigningIn) return {{"", Text::CancelSignIn, true, AccountCommand::CancelSignIn}};
    // A pause disables Sync now but leaves Resume enabled, so the user can get out of it.
    std::vector<AccountButton> out{
        {"\u27F3 ", Text::SyncNow, state != SyncState::Syncing && !paused, AccountCommand::SyncNow},
        {"", paused ? Text::Resume : Text::Pause, true, AccountCommand::TogglePause},
    };
    // Switching accounts and signing in again both give the plain SignIn command; the remaining
    // states offer neither.
    if (state == SyncState::Connected || state == SyncState::Synced)
        out.push_back({"", Text::SwitchAccount, true, AccountCommand::SignIn});
    else if (state == SyncState::AuthRequired)
        out.push_back({"", Text::SignInWithGoogle, true, AccountCommand::SignIn});
    out.push_back({"", Text::SignOut, true, AccountCommand::SignOut});
    return out;
}

std::optional<AccountCommand> account_block(const i18n::Table& t, SyncState state, bool oauth_configured,
                                            bool paused) {
    std::optional<AccountCommand> pressed;
    const auto buttons = account_buttons(state, oauth_configured, paused);
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    bool first = true;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const auto& b = buttons[i];
        // ImGui hides what follows "##" but uses it for the ID, so the index keeps the buttons
        // apart.
        std::string label = b.prefix + std::string(t[b.text]) + "##account" + std::to_string(i);
        if (!first) {
            const float w = ImGui::CalcTextSize(label.c_str(), nullptr, true).x +
                            ImGui::GetStyle().FramePadding.x * 2;
            // SameLine puts the cursor where this button would start, so its right edge can be
            // checked; NewLine takes that back when it would pass the window's content.
            ImGui::SameLine();
            if (ImGui::GetCursorScreenPos().x + w > right) ImGui::NewLine();
        }
        first = false;
        ImGui::BeginDisabled(!b.enabled);
        if (ImGui::Button(label.c_str())) pressed = b.command;
        ImGui::EndDisabled();
    }
    return pressed;
}

}  // namespace velmora::ui::sync_status
