// The search panel's side of the application: the read-only view the
// panel draws, the choices it returns, and carrying them out (starting
// and stopping searches, opening hits, the history and the panel's
// settings).
#pragma once

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "app/search_logic.hpp"
#include "i18n/texts.hpp"
#include "notes/search.hpp"

namespace velmora::app {
class VelmApp;
}

namespace velmora::app::search {

// What the panel and its strip draw.
struct SearchView {
    const i18n::Table& texts;
    bool shown = true;  // the panel, not the narrow strip
    bool note_open = false;
    bool running = false;
    bool ignore_case = false;
    bool dark = false;
    const std::vector<std::string>& history;
    const std::string& summary;
    const std::vector<notes::search::SearchHit>& results;
};

SearchView search_view(const VelmApp& app);

namespace choice {
struct Hide {};
struct Show {};
struct PickHistory {
    std::string keyword;
};
struct ClearHistory {};
struct SetIgnoreCase {
    bool on = false;
};
struct Start {
    Requested scope = Requested::None;
};
struct Stop {};
struct OpenHit {
    std::size_t index = 0;  // into the view's results
};
}  // namespace choice

// What the user chose in one frame of the panel or the strip.
using SearchChoice = std::variant<choice::Hide, choice::Show, choice::PickHistory, choice::ClearHistory,
                                  choice::SetIgnoreCase, choice::Start, choice::Stop, choice::OpenHit>;

void carry_out(VelmApp& app, const SearchChoice& chosen);

// Starts a search of the requested scope with the keyword as typed,
// cancelling a running one first. With no note open a File search only
// clears the old results.
void start_search(VelmApp& app, Requested scope);

// Opens a clicked hit with its match selected, highlighting the keyword.
void open_hit(VelmApp& app, const notes::search::SearchHit& hit);

}  // namespace velmora::app::search
