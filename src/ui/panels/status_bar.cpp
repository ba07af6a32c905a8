// The status bar: what the program is doing on the left (busy job with a
// spinner, a fresh status message, or "Ready"), the open note's details on
// the right (caret, size, encoding, mode, font size).
#include <imgui.h>

#include <cmath>

#include "app/velm_app.hpp"
#include "ui/panels/status_bar.hpp"
#include "ui/shell/theme.hpp"

using velmora::i18n::Text;

namespace velmora::ui::status_bar {

// The first match wins: a running job hides a message, and a message hides "Ready". The time is
// passed in, and must come from the same clock as status_time.
Left left_part(const app::VelmApp& app, double now) {
    if (const auto& busy = app.jobs.busy()) return {Left::Kind::Busy, *busy};
    // A message set at 10.0 shows until just before 13.0. It isn't cleared here, only passed over
    // once it is too old.
    if (app.status_message && now - app.status_time < 3.0) return {Left::Kind::Message, *app.status_message};
    return {Left::Kind::Ready, std::string(app.tr()[Text::Ready])};
}

std::vector<Piece> right_parts(const app::VelmApp& app) {
    const auto& t = app.tr();
    std::vector<Piece> out;
    // Shown even when no note is open. lround takes halves away from zero, so 13.5 reads "14px".
    out.push_back({std::to_string(static_cast<long>(std::lround(app.settings.font_size))) + "px", Colour::Weak});
    if (!app.document.doc()) return out;
    const auto& d = *app.document.doc();
    out.push_back({std::string(d.editing ? t[Text::Editing] : t[Text::ReadOnly]), d.editing ? Colour::Good : Colour::ReadOnly});
    // A lossy text is reported as such whether or not it has a byte order mark.
    if (d.lossy)
        out.push_back({"≠UTF-8", Colour::Lossy});
    else
        out.push_back({d.bom ? "UTF-8 BOM" : "UTF-8", Colour::Weak});
    // Counts code points by skipping UTF-8 continuation bytes, which have the form 10xxxxxx: "é"
    // is C3 A9, of which only C3 counts. Line breaks count too. The whole text is walked on each
    // call, so the cost grows with the note.
    std::size_t chars = 0;
    for (unsigned char c : d.text)
        if ((c & 0xC0) != 0x80) ++chars;
    out.push_back({std::to_string(chars) + " " + std::string(t[Text::Chars]), Colour::Text});
    out.push_back({std::string(t[Text::Line]) + " " + std::to_string(app.document.caret().line) + ", " + std::string(t[Text::Column]) + " " +
                       std::to_string(app.document.caret().col),
                   Colour::Text});
    return out;
}

}  // namespace velmora::ui::status_bar

namespace velmora::app {

namespace {
// Text has no fixed colour and falls through to the current style's.
ImU32 colour_of(ui::status_bar::Colour c) {
    using ui::status_bar::Colour;
    switch (c) {
        case Colour::Weak: return ui::theme::weak_text();
        case Colour::Good: return ui::theme::kGood;
        case Colour::ReadOnly: return ui::theme::kReadOnly;
        case Colour::Lossy: return ui::theme::kLossy;
        case Colour::Text: break;
    }
    return ImGui::GetColorU32(ImGuiCol_Text);
}

// The angle comes from the time alone, at 6 radians per second, so a turn takes about 1.05 seconds
// and no state is kept. The arc covers 4.5 of the circle's 6.28 radians. Drawing on the draw list
// takes up no space, hence the Dummy, 14 points wide.
void spinner(double t) {
    ImVec2 p = ImGui::GetCursorScreenPos();
    float r = 6, cy = p.y + ImGui::GetTextLineHeight() * 0.5f + 2;
    float a = static_cast<float>(t * 6.0);
    ImGui::GetWindowDrawList()->PathArcTo(ImVec2(p.x + r, cy), r, a, a + 4.5f, 16);
    ImGui::GetWindowDrawList()->PathStroke(ui::theme::accent(), 0, 2);
    ImGui::Dummy(ImVec2(2 * r + 2, ImGui::GetTextLineHeight()));
}
}  // namespace

void VelmApp::status_bar_ui() {
    using ui::status_bar::Left;
    ImGui::AlignTextToFramePadding();
    auto left = ui::status_bar::left_part(*this, ctx->time());
    switch (left.kind) {
        case Left::Kind::Busy:
            spinner(ctx->time());
            ImGui::SameLine();
            ImGui::TextUnformatted(left.text.c_str());
            break;
        case Left::Kind::Message:
            ImGui::PushStyleColor(ImGuiCol_Text, ui::theme::accent());
            ImGui::TextUnformatted(left.text.c_str());
            ImGui::PopStyleColor();
            break;
        case Left::Kind::Ready:
            ImGui::PushStyleColor(ImGuiCol_Text, ui::theme::weak_text());
            ImGui::TextUnformatted(left.text.c_str());
            ImGui::PopStyleColor();
            break;
    }
    // The right part, placed from the right edge leftwards.
    auto pieces = ui::status_bar::right_parts(*this);
    float x = ImGui::GetWindowContentRegionMax().x;
    const float gap = 8;
    ImGui::SameLine();
    // Read after SameLine, so the pieces share the line of the left part.
    float y = ImGui::GetCursorPosY();
    // `x` is the left edge of what has been placed so far. From an edge at 800, a piece 30 wide
    // starts at 770, its separator stands at 761, and a second piece 60 wide starts at 694.
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        float w = ImGui::CalcTextSize(pieces[i].text.c_str()).x;
        x -= w;
        ImGui::SetCursorPos(ImVec2(x, y));
        ImGui::PushStyleColor(ImGuiCol_Text, colour_of(pieces[i].colour));
        ImGui::TextUnformatted(pieces[i].text.c_str());
        ImGui::PopStyleColor();
        if (i + 1 < pieces.size()) {
            x -= gap;
            // The draw list wants screen coordinates, while the cursor positions above are
            // relative to the window.
            ImVec2 p = ImGui::GetWindowPos();
            float sx = p.x + x - 1, sy = p.y + y + 2;
            ImGui::GetWindowDrawList()->AddLine(ImVec2(sx, sy), ImVec2(sx, sy + ImGui::GetTextLineHeight()),
                                                ImGui::GetColorU32(ImGuiCol_Separator));
            x -= gap;
        }
        ImGui::SameLine();
    }
    // Ends the line that the last SameLine left open.
    ImGui::NewLine();
}

}  // namespace velmora::app
