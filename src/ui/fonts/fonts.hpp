// The interface fonts: a CJK system font chosen once at start (preferring
// a Traditional Chinese face), a bold CJK face for bold labels, and the
// "icons" font whose glyphs are rasterised from the monochrome emoji
// outline font (Symbola). Texts are drawn in DejaVu Sans, the editor and
// the search hits in DejaVu Sans Mono; the CJK and symbol faces stand
// behind them at the same em, so mixed lines keep one size.
//
// Dear ImGui bakes glyphs at fixed sizes into one atlas and stores
// characters in 16 bits. So the atlas holds a small Latin/symbol set plus
// every character that the interface has been asked to show
// (`want_text`); new characters make the atlas rebuild between frames
// (`rebuild_if_needed`), and so does a change of the editor's size.
// Characters above U+FFFF (emoji, rare ideographs) get private-use
// stand-ins: a text shows them when drawn through `drawable`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/fonts/font_file.hpp"

struct ImFont;
struct ImFontAtlas;

namespace velmora::app {
class Toolkit;
}

namespace velmora::ui::fonts {

extern const std::vector<std::string> REGULAR_CANDIDATES;
extern const std::vector<std::string> BOLD_CANDIDATES;

// A chosen font file and face.
struct CjkFont {
    std::string path;
    std::string face_name;
    FontFile bytes;  // the whole file
    std::uint32_t face_index = 0;
    bool traditional = false;
};

// Paths of downloaded copies of PingFang under `root`
// ("/System/Library/AssetsV2" unless a test gives another), sorted.
std::vector<std::string> mobile_asset_fonts(const std::string& root = "/System/Library/AssetsV2");

// The walks over the candidate lists (the lists are parameters so that
// tests can use their own files).
std::optional<CjkFont> choose_from(const std::vector<std::string>& candidates);
std::optional<CjkFont> choose_bold_from(const std::vector<std::string>& candidates);
std::optional<CjkFont> choose_cjk_font();
std::optional<CjkFont> choose_cjk_bold_font();

// The regular candidate list with `assets` inserted behind the first
// entry ending in "PingFang.ttc" (at the front when there is none).
std::vector<std::string> regular_candidates_with(const std::vector<std::string>& assets);

// The fonts of the atlas, valid after setup_fonts (and after each rebuild).
struct FontSet {
    ImFont* regular = nullptr;  // proportional, 14
    ImFont* small = nullptr;    // proportional, 12
    ImFont* heading = nullptr;  // proportional, 18
    ImFont* bold = nullptr;     // "bold" family, 14
    ImFont* caption = nullptr;  // "bold" family, 13 (the toolbar's captions)
    ImFont* mono = nullptr;     // monospace, 12 (the search hits)
    ImFont* editor = nullptr;   // monospace at the editor's size
    ImFont* icons = nullptr;    // the icon glyphs (drawn at any size)
    float icon_bake_size = 40;
};
const FontSet& font_set();

// Starts the font work on a background thread, so that it overlaps the
// window's creation: finding and choosing the font files, rasterising
// the icons and building a whole atlas with the characters of `texts`
// (the interface texts of the current language), those of the file
// `note` (the note a start opens, read there; its first kNoteBytes) and
// the editor at `editor_size`. Other characters join later through
// want_text.
void preload(const std::vector<std::string_view>& texts, float editor_size, std::filesystem::path note = {});
inline constexpr std::size_t kNoteBytes = 8u << 20;
// Waits for the preload and returns its atlas, for the window's ImGui
// context to share (created with it); null when nothing was preloaded.
// Call before any ImGui context exists: the preload's thread uses the
// ImGui allocator, which looks at the current context.
ImFontAtlas* preloaded_atlas();

// Installs the fonts into the current ImGui context (taking the
// preload's result, or doing its work here when nothing was preloaded);
// returns the description of the regular CJK font ("{face} ({path})")
// or "".
std::string setup_fonts(app::Toolkit& toolkit);

// Makes sure the characters of `text` get into the atlas (at the next
// rebuild). Cheap for text already seen.
void want_text(std::string_view text);
// Sets the editor font's size (a zoom); takes effect at the next rebuild.
void set_editor_size(float px);
// Whether a rebuild is pending.
bool rebuild_needed();
// Rebuilds the atlas when needed; returns true when it did (the caller
// then uploads the texture again). Call between frames only.
bool rebuild_if_needed();

// Forgets the atlas fonts (their ImGui context is going away).
void reset();

// The private-use character that stands for icon number `n` in the icons
// font (icon glyphs are custom glyphs, since most lie above U+FFFF).
char16_t icon_char(int n);

// `text` as the atlas draws it: its characters join the atlas (at the
// next rebuild, like want_text) and every symbol above U+FFFF is replaced
// by its private-use stand-in, which every font of the set holds. Only
// what is drawn changes; a caller keeps its own text as it is.
std::string drawable(std::string_view text);

// The symbols above U+FFFF met so far and their stand-ins, so that a
// widget can measure a text by the glyphs that `drawable` draws.
struct StandIn {
    char32_t symbol = 0;
    char16_t drawn_as = 0;
};
std::vector<StandIn> stand_ins();

}  // namespace velmora::ui::fonts
