/*
 * Shows the state of cloud sync in two places: a right-aligned indicator button and a window with
 * details. The first part turns the sync status into plain values, such as labels, colours, grid
 * rows and log lines, without drawing. The second part draws these values and returns what the
 * user pressed as a command or choice. window_frame ties the window together: it builds the view,
 * has it drawn and only then hands the choice to the application. Throughout, a colour of 0 stands
 * for the normal text colour, which the drawing helpers honour by pushing nothing.
 */
#include "ui/panels/sync_status.hpp"

#include <algorithm>

#include "app/sync_state_text.hpp"
#include "app/velm_app.hpp"
#include "i18n/fmt.hpp"
#include "i18n/texts.hpp"
#include "ui/fonts/fonts.hpp"
#include "ui/panels/sync_status/account_block.hpp"
#include "ui/shell/theme.hpp"
#include "ui/widgets/wrapped_text.hpp"
#include "utils/time.hpp"
#include "utils/utf8.hpp"

using velmora::i18n::Text;

namespace velmora::ui::sync_status {

namespace {

constexpr ImU32 kGrey = IM_COL32(0x88, 0x88, 0x88, 255);

// The scheme's accent; in the dark style its light accent, as the theme's
// accent texts, since the accent itself is too dark to read there.
ImU32 scheme_accent(config::ColorScheme scheme) {
    const theme::Palette& p = theme::palette(scheme);
    const theme::Rgb c = theme::dark_in_use() ? p.accent_light : p.accent;
    return IM_COL32(c.r, c.g, c.b, 255);
}

// Takes the text by its two ends, so it needs no terminating null and isn't read as a format. A
// colour of 0 keeps the current one; push and pop test the same value and so stay balanced.
void text_coloured(ImU32 colour, std::string_view text) {
    if (colour) ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (colour) ImGui::PopStyleColor();
}

void wrapped_coloured(ImU32 colour, std::string_view text) {
    if (colour) ImGui::PushStyleColor(ImGuiCol_Text, colour);
    widgets::wrapped_text(text);
    if (colour) ImGui::PopStyleColor();
}

// Pushes a font of the set when the atlas has it; returns whether it did.
bool push_font(ImFont* font) {
    if (font) ImGui::PushFont(font);
    return font != nullptr;
}

}  // namespace

// Has no default case, so a compiler that checks enum switches can point out a new state; until it
// gets a case, it would show grey.
ImU32 state_colour(SyncState state, config::ColorScheme scheme) {
    switch (state) {
        case SyncState::SigningIn:
        case SyncState::Connected:
        case SyncState::Syncing: return scheme_accent(scheme);
        case SyncState::Synced: return theme::kGood;
        case SyncState::Paused:
        case SyncState::Conflict:
        case SyncState::NeedsConfirmation: return theme::kWarning;
        case SyncState::AuthRequired:
        case SyncState::Error: return theme::kFailed;
        case SyncState::LocalOnly:
        case SyncState::Offline: break;
    }
    return kGrey;
}

// Here the default is meant for several states, among them Offline and Paused, so a new state gets
// the cloud without any compiler notice.
icons::Icon state_icon(SyncState state) {
    switch (state) {
        case SyncState::LocalOnly: return icons::Icon::Local;
        case SyncState::Conflict:
        case SyncState::AuthRequired:
        case SyncState::Error:
        case SyncState::NeedsConfirmation: return icons::Icon::Warning;
        default: return icons::Icon::Cloud;
    }
}

// The pending count shows only in the three states listed, and only when it isn't zero: Offline
// with 3 pending adds " (3)" to the label, while Syncing with 3 pending gets the arrow in front
// and no number.
IndicatorLook indicator_look(SyncState state, std::uint64_t pending, config::Language lang,
                             config::ColorScheme scheme) {
    std::string label(i18n::texts(lang)[app::sync_state_text(state)]);
    bool counted = state == SyncState::Offline || state == SyncState::Paused || state == SyncState::Error;
    if (pending != 0 && counted) label += " (" + std::to_string(pending) + ")";
    if (state == SyncState::SigningIn || state == SyncState::Syncing) label = "⟳ " + label;
    return {state_icon(state), std::move(label), state_colour(state, scheme)};
}

const char* indicator_hover(config::Language lang) { return lang == config::Language::Zh ? "同步" : "Sync"; }

// The rows come in display order. A missing account, or an empty one, gives a dash, and a missing
// last sync gives the text for "never", so those rows are always there.
std::vector<GridRow> grid_rows(const sync::status::SyncStatus& status, config::Language lang,
                               config::ColorScheme scheme) {
    const auto& t = i18n::texts(lang);
    std::vector<GridRow> rows;
    rows.push_back({std::string(t[Text::StatusLabel]), std::string(sync::status::label(status.state, lang)),
                    state_colour(status.state, scheme)});
    rows.push_back({std::string(t[Text::GoogleAccount]), status.account && !status.account->empty() ? *status.account : "—"});
    rows.push_back({std::string(t[Text::LastSuccessfulSync]),
                    status.last_sync ? utils::display_time(*status.last_sync) : std::string(t[Text::Never])});
    rows.push_back({std::string(t[Text::PendingChanges]), std::to_string(status.pending)});
    // The 0 keeps the normal colour, and `true` makes window_body put the button for resolving
    // conflicts beside the number, even when that is zero.
    rows.push_back({std::string(t[Text::ConflictsLabel]), std::to_string(status.conflicts.size()), 0, true});
    // The only row that can be absent.
    if (status.message) rows.push_back({std::string(t[Text::RecentError]), *status.message, theme::kFailed});
    return rows;
}

WindowNotes window_notes(const sync::status::SyncStatus& status) {
    // Set by position, so the order must follow the fields of WindowNotes.
    return {!status.oauth_configured, status.state == SyncState::SigningIn, !status.keyring_available};
}

// Shortens by characters, not bytes, so a multi-byte character isn't cut in half. If the limit
// were 3, "abécd" would stop at byte 4 and give "abé…".
std::string client_id_start(std::string_view client_id) {
    std::size_t pos = 0;
    for (std::size_t chars = 0; chars < kClientIdShown && pos < client_id.size(); ++chars) {
        std::size_t len = utils::utf8_sequence_length(client_id, pos);
        // A length of 0 still moves on by one byte, as the loop would otherwise count the same
        // place again and again.
        pos += len ? len : 1;
    }
    // Also true when the text has exactly as many characters as the limit, so the ellipsis appears
    // only if something was left out.
    if (pos >= client_id.size()) return std::string(client_id);
    return std::string(client_id.substr(0, pos)) + "…";
}

std::optional<std::string> client_note(const sync::status::SyncStatus& status, config::Language lang) {
    // Without a configured client or an ID there is nothing to name, and the window leaves the
    // note out.
    if (!status.oauth_configured || status.oauth_client_id.empty()) return std::nullopt;
    const std::string shown = client_id_start(status.oauth_client_id);
    return i18n::fmt(i18n::texts(lang)[Text::OAuthClientInUse], {{"c", shown}});
}

// Takes rows from the front of the log without sorting them, so the order of the log decides which
// ones appear when there are more than kLogLinesShown.
std::vector<LogLine> log_lines(const std::vector<sync::database::LogRow>& log) {
    std::vector<LogLine> out;
    std::size_t n = std::min(log.size(), kLogLinesShown);
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& row = log[i];
        using sync::database::LogLevel;
        const LogTone tone = row.level == LogLevel::Warn    ? LogTone::Warn
                             : row.level == LogLevel::Error ? LogTone::Error
                                                            : LogTone::Normal;
        out.push_back({utils::display_time(row.at) + "  " + row.message, tone});
    }
    return out;
}

// --- drawing ---

std::optional<app::Command> indicator(const app::VelmApp& app) {
    // One read gives both values, so the label's state and count belong together, and the log and
    // conflicts needn't be copied for the indicator.
    auto [state, pending] = app.sync_view.status()->read(
        [](const sync::status::SyncStatus& s) { return std::make_pair(s.state, s.pending); });
    IndicatorLook look = indicator_look(state, pending, app.settings.language, app.settings.color_scheme);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::max(0.0f, (38.0f - 36.0f) * 0.5f));
    // Right to left: the button ends at the area's right edge.
    ImFont* f = ImGui::GetFont();
    std::string icon = icons::icon_text(look.icon);
    // The width is needed before the button exists, because the cursor has to be moved first. The
    // icon size must match the one given to icon_button below. With an icon of 18, a label of 60
    // and a padding of 8 the width is 100, so 300 points of room shift the button by 200. A font
    // missing from the set is replaced by the current one.
    float icon_w = (fonts::font_set().icons ? fonts::font_set().icons : f)->CalcTextSizeA(18, FLT_MAX, 0, icon.c_str()).x;
    float text_w = (fonts::font_set().regular ? fonts::font_set().regular : f)
                       ->CalcTextSizeA(14, FLT_MAX, 0, look.label.c_str()).x;
    float width = icon_w + 6 + text_w + 2 * ImGui::GetStyle().FramePadding.x;
    float avail = ImGui::GetContentRegionAvail().x;
    if (avail > width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + avail - width);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 6);
    // Only the vertical padding is raised, to at least 9; the horizontal one stays as it was
    // measured above.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(ImGui::GetStyle().FramePadding.x, std::max(ImGui::GetStyle().FramePadding.y, 9.0f)));
    bool clicked = icons::icon_button("##sync-indicator", look.icon, look.label, look.colour, 18);
    ImGui::PopStyleVar(2);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", indicator_hover(app.settings.language));
    if (!clicked) return std::nullopt;
    return app::Act::ToggleCloudSync;
}

std::optional<app::SyncWindowChoice> window(const app::SyncWindowView& view) {
    const auto& t = i18n::texts(view.language);
    ImVec2 display = ImGui::GetIO().DisplaySize;
    // Set on each frame, so the window follows the display's right edge: on a display 1280 wide it
    // spans 890 to 1270. Its height limit of the display less 66 leaves 10 points below it, unless
    // the minimum of 200 applies.
    ImGui::SetNextWindowPos(ImVec2(display.x - 10, 56), ImGuiCond_Always, ImVec2(1, 0));
    // 380 points wide, its texts wrapped at that width; as high as they need.
    ImGui::SetNextWindowSizeConstraints(ImVec2(380, 0), ImVec2(380, std::max(200.0f, display.y - 66)));
    // The ID is taken from "###" on, so it stays the same when the language changes the title.
    std::string title = "☁ " + std::string(t[Text::CloudSync]) + "###cloud-sync";
    bool open = true;
    std::optional<app::SyncWindowChoice> choice;
    if (ImGui::Begin(title.c_str(), &open,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_AlwaysAutoResize))
        choice = window_body(view);
    ImGui::End();
    // Closing replaces any choice the body gave in the same frame.
    if (!open) return app::CloseSyncWindow{};
    return choice;
}

void window_frame(app::VelmApp& app) {
    // sync_view holds whether the window is open; nothing is built or drawn while it isn't.
    if (!app.sync_view.window_open()) return;
    if (auto choice = window(app::sync_window_view(app))) app::carry_out(app, *choice);
}

std::optional<app::SyncWindowChoice> window_body(const app::SyncWindowView& view) {
    const config::Language lang = view.language;
    const sync::status::SyncStatus& status = view.status;
    const auto& t = i18n::texts(lang);
    std::optional<app::SyncWindowChoice> choice;
    // Pushed whether or not the table opens, which is why the matching pop stands outside the if.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6, 3));
    if (ImGui::BeginTable("##sync-grid", 2, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("##label", ImGuiTableColumnFlags_WidthFixed);
        // The stretched column takes what the labels leave over, which gives long values a width
        // to wrap at.
        ImGui::TableSetupColumn("##value", ImGuiTableColumnFlags_WidthStretch);
        for (const GridRow& row : grid_rows(status, lang, view.scheme)) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(row.label.c_str());
            ImGui::TableNextColumn();
            // Values such as the account or an error message don't come from the translated texts,
            // so their characters are announced before drawing.
            fonts::want_text(row.value);
            wrapped_coloured(row.colour, row.value);
            if (row.conflicts_button) {
                ImGui::SameLine();
                if (ImGui::SmallButton((std::string(t[Text::ResolveConflicts]) + "##open-conflicts").c_str()))
                    choice = app::OpenConflictsWindow{};
            }
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    ImGui::Separator();

    WindowNotes notes = window_notes(status);
    if (notes.missing_client) wrapped_coloured(theme::kWarning, t[Text::OAuthClientMissing]);
    if (notes.sign_in_hint) wrapped_coloured(0, t[Text::SignInPageOpened]);
    // The same block as in the Settings window's cloud section, given the same inputs, so both
    // places offer the same buttons. A press here replaces a choice from the grid.
    if (auto pressed = account_block(t, status.state, status.oauth_configured, view.paused)) choice = *pressed;
    // Remembers for each block below whether a font was really pushed; popping without a push
    // would upset ImGui's font stack.
    bool small = false;
    if (auto client = client_note(status, lang)) {
        small = push_font(fonts::font_set().small);
        fonts::want_text(*client);
        wrapped_coloured(theme::weak_text(), *client);
        if (small) ImGui::PopFont();
    }
    if (notes.no_keyring) {
        small = push_font(fonts::font_set().small);
        wrapped_coloured(theme::kWarning, t[Text::NoCredentialStore]);
        if (small) ImGui::PopFont();
    }
    // With an empty log the header isn't drawn at all, as the first test stops the second.
    if (!status.log.empty() && ImGui::CollapsingHeader((std::string(t[Text::SyncLog]) + "##sync-log").c_str())) {
        // Grows by 18 points a line up to a limit: 3 rows give 62, and 10 rows would give 188 and
        // are held at 180, after which the list scrolls.
        ImGui::BeginChild("##sync-log-lines", ImVec2(0, std::min(180.0f, 18.0f * static_cast<float>(status.log.size()) + 8)),
                          false, ImGuiWindowFlags_HorizontalScrollbar);
        small = push_font(fonts::font_set().small);
        for (const LogLine& line : log_lines(status.log)) {
            // Normal lines get 0 and so keep the style's own text colour.
            ImU32 colour = line.tone == LogTone::Warn ? theme::kWarning : line.tone == LogTone::Error ? theme::kFailed : 0;
            text_coloured(colour, fonts::drawable(line.text));
        }
        if (small) ImGui::PopFont();
        ImGui::EndChild();
    }
    ImGui::Dummy(ImVec2(0, 4));
    small = push_font(fonts::font_set().small);
    wrapped_coloured(theme::weak_text(), t[Text::PrivacyNote]);
    if (small) ImGui::PopFont();
    return choice;
}

}  // namespace velmora::ui::sync_status
