#include "ui/fonts/replacement_glyphs.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include "utils/log.hpp"

namespace velmora::ui::fonts {

namespace {

constexpr const char* kTarget = "velmora::ui::fonts";

// The atlas areas of the replacement glyph, one per font.
std::vector<ImRect> replacement_areas() {
    std::vector<ImRect> out;
    for (const ImFont* f : ImGui::GetIO().Fonts->Fonts)
        if (const ImFontGlyph* g = f->FindGlyphNoFallback(0xFFFD)) out.emplace_back(g->U0, g->V0, g->U1, g->V1);
    return out;
}

bool in_any(const std::vector<ImRect>& areas, ImVec2 uv) {
    for (const ImRect& r : areas)
        if (r.Contains(uv)) return true;
    return false;
}

}  // namespace

std::vector<ReplacementCount> replacement_glyphs(const ImDrawData& data) {
    const std::vector<ImRect> areas = replacement_areas();
    std::vector<ReplacementCount> out;
    if (areas.empty()) return out;
    for (int l = 0; l < data.CmdListsCount; ++l) {
        const ImDrawList* list = data.CmdLists[l];
        // Of a glyph's four corners only the top-left one lies inside its
        // area (which leaves out its right and bottom edges), also when a
        // clip edge cut the glyph: one corner, one glyph.
        int glyphs = 0;
        for (const ImDrawVert& v : list->VtxBuffer) glyphs += in_any(areas, v.uv);
        if (glyphs > 0) out.push_back({list->_OwnerName ? list->_OwnerName : "", glyphs});
    }
    return out;
}

void log_replacement_glyphs(const ImDrawData& data) {
    auto log = log::get(kTarget);
    if (!log->should_log(spdlog::level::debug)) return;
    static std::vector<std::string> last;
    std::vector<std::string> lines;
    for (const ReplacementCount& c : replacement_glyphs(data))
        lines.push_back("replacement glyph drawn " + std::to_string(c.glyphs) + " times in window " + c.window);
    if (lines == last) return;
    last = lines;
    if (lines.empty()) log->debug("no replacement glyph drawn");
    for (const std::string& line : lines) log->debug("{}", line);
}

}  // namespace velmora::ui::fonts
