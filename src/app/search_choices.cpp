/*
 * Builds the view that the search panel draws and turns the user's choice back into changes of the
 * application's state. The view holds references into the live settings and results, so it follows
 * later changes and must not outlive the application object. carry_out takes one choice at a time,
 * handing a start to start_search and a clicked row to open_hit. The pointer in app.search.cancel
 * ties them together: while it is set, the view reports a running search.
 */
#include "app/search_choices.hpp"

#include <optional>
#include <utility>

#include "app/velm_app.hpp"
#include "utils/overloaded.hpp"

namespace velmora::app::search {

namespace {

void show_panel(VelmApp& app, bool shown) {
    app.settings.show_search_panel = shown;
    app.settings_dirty = true;
}

// Raises the flag shared with the running search, then lets go of it, so that the panel counts as
// idle at once.
void stop_running(SearchState& s) {
    if (!s.cancel) return;
    s.cancel->store(true);
    s.cancel.reset();
}

// Gives nothing only when a search other than Folder finds no note open.
std::optional<notes::search::SearchScope> scope_of(const VelmApp& app, Requested scope) {
    const OpenDoc* doc = app.document.doc();
    if (scope == Requested::Folder) {
        notes::search::SearchScope::Folder f;
        f.root = app.paths.notes_dir;
        // Unsaved edits exist only in memory, so the editor's text goes along under the note's
        // path.
        if (doc && doc->dirty) f.open_docs.emplace(doc->path, doc->text);
        return notes::search::SearchScope{std::move(f)};
    }
    if (!doc) return std::nullopt;
    return notes::search::SearchScope{notes::search::SearchScope::File{doc->path, doc->text}};
}

}  // namespace

SearchView search_view(const VelmApp& app) {
    return SearchView{app.tr(),
                      app.settings.show_search_panel,
                      app.document.doc() != nullptr,
                      app.search.cancel != nullptr,
                      app.settings.search_ignore_case,
                      app.ctx && app.ctx->dark(),
                      app.settings.search_history,
                      app.search.summary,
                      app.search.results};
}

void carry_out(VelmApp& app, const SearchChoice& chosen) {
    std::visit(utils::Overloaded{
                   [&](const choice::Hide&) { show_panel(app, false); },
                   [&](const choice::Show&) { show_panel(app, true); },
                   [&](const choice::PickHistory& c) { app.search.keyword = c.keyword; },
                   [&](const choice::ClearHistory&) {
                       app.settings.search_history.clear();
                       app.settings_dirty = true;
                   },
                   [&](const choice::SetIgnoreCase& c) {
                       app.settings.search_ignore_case = c.on;
                       app.settings_dirty = true;
                   },
                   [&](const choice::Start& c) { start_search(app, c.scope); },
                   [&](const choice::Stop&) {
                       // Only asks the search to stop: unlike in stop_running the pointer stays,
                       // so the view still shows it as running.
                       if (app.search.cancel) app.search.cancel->store(true);
                   },
                   [&](const choice::OpenHit& c) {
                       if (c.index >= app.search.results.size()) return;
                       // A copy, because a reference into the results would dangle if opening the
                       // note replaced them.
                       notes::search::SearchHit hit = app.search.results[c.index];
                       open_hit(app, hit);
                   },
               },
               chosen);
}

void start_search(VelmApp& app, Requested scope) {
    auto& s = app.search;
    stop_running(s);
    app.settings.push_search_history(s.keyword);
    app.settings_dirty = true;
    s.results.clear();
    s.summary.clear();
    s.request_id += 1;
    // Fixed at the start, so that typing another keyword afterwards leaves the highlight alone.
    s.highlight = s.keyword;
    s.highlight_ignore_case = app.settings.search_ignore_case;
    auto ss = scope_of(app, scope);
    if (!ss) return;
    auto handle = notes::search::spawn_search(s.request_id, std::move(*ss), s.keyword, app.settings.search_ignore_case,
                                              app.search_tx, app.repaint_callback());
    s.cancel = handle.cancel;
}

void open_hit(VelmApp& app, const notes::search::SearchHit& hit) {
    app.search.highlight = app.search.keyword;
    app.search.highlight_ignore_case = app.settings.search_ignore_case;
    app.open_file(hit.path, CharRange{hit.offset, hit.len});
}

}  // namespace velmora::app::search
