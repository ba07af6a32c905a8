// The search panel on the right (keyword box, history, the two search
// buttons, progress and hits) and the narrow strip that replaces it while
// it is hidden.
#pragma once

#include "notes/search.hpp"
#include "ui/panels/search/search_logic.hpp"

namespace velmora::app {
class VelmApp;
}

namespace velmora::ui::search {

void search_panel(app::VelmApp& app);
void collapsed_panel(app::VelmApp& app);

// Starts a search of the requested scope with the keyword as typed,
// cancelling a running one first. With no note open a File search only
// clears the old results.
void start_search(app::VelmApp& app, Requested scope);

// Opens a clicked hit with its match selected, highlighting the keyword.
void open_hit(app::VelmApp& app, const notes::search::SearchHit& hit);

// The right-hand panel of the window: the panel or the strip. Returns
// the width it took.
float right_panel(app::VelmApp& app, float top, float height);

}  // namespace velmora::ui::search
