#include "app/document.hpp"

#include <utility>

namespace velmora::app {

void Document::open(OpenDoc note) {
    doc_ = std::move(note);
    requests_ = EditorRequests{};
    caret_ = Caret{1, 1, 0};  // where the editor puts it on a note it has not shown yet
    selection_.reset();
}

void Document::close() { doc_.reset(); }

EditorRequests Document::take_requests() { return std::exchange(requests_, EditorRequests{}); }

void Document::take_report(const EditorReport& report) {
    caret_ = report.caret;
    if (report.selection) selection_ = report.selection;
    if (report.select_next) requests_.pending_selection = report.select_next;
}

}  // namespace velmora::app
