// What the application does with the editor's report and with the choice
// on its banner about the file on disk.
#include "app/velm_app.hpp"

namespace velmora::app {

void VelmApp::take_editor_report(const EditorReport& report) {
    OpenDoc* d = document.doc();
    if (!d) return;
    if (report.text_changed) d->dirty = true;
    d->edit_base = report.edit_base;
    document.take_report(report);
    if (report.repaint) ctx->request_repaint();
}

void VelmApp::answer_banner(BannerChoice choice) {
    OpenDoc* d = document.doc();
    if (!d) return;
    switch (choice) {
        case BannerChoice::None: break;
        case BannerChoice::Reload: revert_edit(); break;
        case BannerChoice::KeepMine: d->disk_state = DiskState::None; break;
        case BannerChoice::SaveAsCopy: save_as_copy(); break;
        case BannerChoice::SaveAgain:
            // The file is gone: writing the text creates it again.
            d->editing = true;
            d->dirty = true;
            (void)save_current(true);
            break;
        case BannerChoice::Close: document.close(); break;
    }
}

}  // namespace velmora::app
