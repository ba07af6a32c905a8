// The search panel on the right (keyword box, history, the two search
// buttons, progress and hits) and the narrow strip that replaces it while
// it is hidden. Both draw a read-only view and return what the user
// chose; the application carries the choice out.
#pragma once

#include <optional>
#include <string>

#include "app/search_choices.hpp"

namespace velmora::app {
class VelmApp;
}

namespace velmora::ui::search {

using app::search::Requested;
using app::search::SearchChoice;
using app::search::SearchView;

// The keyword box's own state, edited in place as the user types.
struct KeywordField {
    std::string& keyword;
    bool& focus;  // take keyboard focus on the next frame
};

std::optional<SearchChoice> search_panel(const SearchView& view, KeywordField field);
std::optional<SearchChoice> collapsed_panel(const SearchView& view);

// The right-hand panel of the window: the panel or the strip, with the
// choice made in it carried out. Returns the width it took.
float right_panel(app::VelmApp& app, float top, float height);

}  // namespace velmora::ui::search
