// The frame's own steps, which decide and draw nothing: taking in what
// happened elsewhere (background and search results, sync changes), the
// close request, the wheel zoom, the window title and the end-of-frame
// bookkeeping. The window (ui/shell/main_window.cpp) runs them around its
// drawing.
#include <algorithm>
#include <cmath>

#include "app/velm_app.hpp"
#include "i18n/fmt.hpp"
#include "utils/overloaded.hpp"

using velmora::i18n::Text;

namespace velmora::app {

bool VelmApp::begin_frame() {
    drain_background();
    drain_search();
    check_sync_changes();
    return handle_close_request() && !dialog.is_open();
}

void VelmApp::drain_search() {
    while (auto ev = search_rx.try_recv()) {
        std::visit(utils::Overloaded{
                       [&](notes::search::SearchEvent::Hits& h) {
                           if (h.id != search.request_id) return;
                           for (auto& hit : h.hits) search.results.push_back(std::move(hit));
                       },
                       [&](notes::search::SearchEvent::Done& d) { finish_search(d); },
                   },
                   ev->value);
    }
}

void VelmApp::finish_search(const notes::search::SearchEvent::Done& done) {
    if (done.id != search.request_id) return;
    search.cancel.reset();
    const auto& t = tr();
    std::string_view tmpl = done.cancelled   ? t[Text::SearchCancelled]
                            : done.truncated ? t[Text::TooManyResults]
                                             : t[Text::SearchCompleted];
    search.summary = i18n::fmt(tmpl, {{"n", std::to_string(done.total)}});
    set_status(search.summary);
}

void VelmApp::check_sync_changes() {
    if (!sync_view.take_change()) return;
    refresh_tree();
    check_disk_changes();
}

bool VelmApp::handle_close_request() {
    if (!ctx->close_requested() || close_confirmed) return true;
    if (document.doc() && document.doc()->dirty) {
        ctx->cancel_close();
        dialog.show(dialogs::kind::UnsavedChanges{pending::CloseWindow{}});
        return false;
    }
    close_confirmed = true;
    return true;
}

void VelmApp::apply_zoom(float wheel_steps) {
    if (wheel_steps == 0) return;
    zoom_remainder_ += wheel_steps;
    float whole = std::trunc(zoom_remainder_);
    if (whole == 0) return;
    zoom_remainder_ -= whole;
    zoom_by(whole);
}

std::string VelmApp::window_title() const {
    const OpenDoc* doc = document.doc();
    if (!doc) return std::string("Velmora v") + kVersion;
    return "Velmora - " + doc->path.str() + (doc->dirty ? " •" : "");
}

void VelmApp::update_title() {
    std::string title = window_title();
    if (title == last_title_) return;
    ctx->set_title(title);
    last_title_ = std::move(title);
}

void VelmApp::prompt_mass_delete() {
    auto [state, request] = sync_view.status()->read([](const sync::status::SyncStatus& s) {
        return std::make_pair(s.state, s.confirm_deletion);
    });
    if (state != sync::status::SyncState::NeedsConfirmation || !request) {
        mass_delete_prompted_ = false;
        return;
    }
    if (mass_delete_prompted_ || dialog.is_open()) return;
    mass_delete_prompted_ = true;
    dialog.show(dialogs::kind::ConfirmMassDelete{request->first, request->second});
    ctx->request_repaint_after(0);  // drawn by the next frame, without waiting for input
}

void VelmApp::end_of_frame() {
    prompt_mass_delete();
    if (settings_dirty) save_settings();
    want_interface_texts();
    // Whatever changed the size (zoom, Settings, an import), the editor's
    // font is baked at it before the next frame.
    if (options_.install_fonts && options_.look.set_editor_size) options_.look.set_editor_size(settings.font_size);
    // The About window's spinner turns while the update check runs.
    if (about_open && std::holds_alternative<update_state::Checking>(update)) ctx->request_repaint_after(0.1);
    auto busy_state = sync_busy();
    if (jobs.busy() || search.cancel || busy_state == sync::status::SyncState::SigningIn ||
        busy_state == sync::status::SyncState::Syncing)
        ctx->request_repaint_after(0.25);
}

}  // namespace velmora::app
