/*
 * Fills an app::Look with callbacks into the fonts and theme modules, so the application can
 * change both through that one object.
 */
#include "ui/shell/look.hpp"

#include <cstdint>

#include "ui/fonts/fonts.hpp"
#include "ui/shell/theme.hpp"

namespace velmora::ui {

app::Look look() {
    app::Look l;
    l.install_fonts = [](app::Toolkit& toolkit, float editor_size) {
        // Set before setup_fonts, so the size is known when the fonts are installed.
        fonts::set_editor_size(editor_size);
        return fonts::setup_fonts(toolkit);
    };
    l.want_text = [](std::string_view text) { fonts::want_text(text); };
    l.set_editor_size = [](float editor_size) { fonts::set_editor_size(editor_size); };
    l.set_colors = [](config::ColorScheme scheme) { theme::setup_style(static_cast<std::uint8_t>(scheme)); };
    return l;
}

}  // namespace velmora::ui
