#include "ui/panels/sync_status/account_block.hpp"

#include <imgui.h>

#include "app/velm_app.hpp"

using velmora::i18n::Text;

namespace velmora::ui::sync_status {

using sync::status::SyncState;

std::vector<AccountButton> account_buttons(SyncState state, bool oauth_configured, bool paused) {
    if (state == SyncState::LocalOnly) return {{"G  ", Text::SignInWithGoogle, oauth_configured, AccountCommand::SignIn}};
    if (state == SyncState::SigningIn) return {{"", Text::CancelSignIn, true, AccountCommand::CancelSignIn}};
    std::vector<AccountButton> out{
        {"\u27F3 ", Text::SyncNow, state != SyncState::Syncing && !paused, AccountCommand::SyncNow},
        {"", paused ? Text::Resume : Text::Pause, true, AccountCommand::TogglePause},
    };
    if (state == SyncState::Connected || state == SyncState::Synced)
        out.push_back({"", Text::SwitchAccount, true, AccountCommand::SignIn});
    else if (state == SyncState::AuthRequired)
        out.push_back({"", Text::SignInWithGoogle, true, AccountCommand::SignIn});
    out.push_back({"", Text::SignOut, true, AccountCommand::SignOut});
    return out;
}

void press(app::VelmApp& app, AccountCommand command) {
    namespace cmd = sync::worker::command;
    switch (command) {
        case AccountCommand::SignIn: app.send_worker(cmd::SignIn{}); break;
        case AccountCommand::CancelSignIn: app.send_worker(cmd::CancelSignIn{}); break;
        case AccountCommand::SyncNow: app.send_worker(cmd::SyncNow{}); break;
        case AccountCommand::TogglePause:
            app.settings.sync.paused = !app.settings.sync.paused;
            app.settings_dirty = true;
            app.send_worker(cmd::SetPaused{app.settings.sync.paused});
            break;
        case AccountCommand::SignOut: app.dialog.show(app::dialogs::kind::SignOut{}); break;
    }
}

void account_block(app::VelmApp& app, SyncState state, bool oauth_configured) {
    const auto& t = app.tr();
    const auto buttons = account_buttons(state, oauth_configured, app.settings.sync.paused);
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    bool first = true;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const auto& b = buttons[i];
        std::string label = b.prefix + std::string(t[b.text]) + "##account" + std::to_string(i);
        if (!first) {
            const float w = ImGui::CalcTextSize(label.c_str(), nullptr, true).x +
                            ImGui::GetStyle().FramePadding.x * 2;
            ImGui::SameLine();
            if (ImGui::GetCursorScreenPos().x + w > right) ImGui::NewLine();
        }
        first = false;
        ImGui::BeginDisabled(!b.enabled);
        if (ImGui::Button(label.c_str())) press(app, b.command);
        ImGui::EndDisabled();
    }
}

}  // namespace velmora::ui::sync_status
