// The open note and what the application asks of the editor about it.
// One part of VelmApp, on the main thread only.
//
// Opening a note (or closing it) drops every request and the caret that
// belonged to the note before; requests wait until the editor takes them
// (take_requests, once per drawn frame), so a request is carried out
// exactly once.
#pragma once

#include <optional>
#include <string>

#include "app/editor_requests.hpp"
#include "app/records.hpp"

namespace velmora::app {

class Document {
public:
    // The open note; null when none is open. Valid until the next open or
    // close.
    OpenDoc* doc() { return doc_ ? &*doc_ : nullptr; }
    const OpenDoc* doc() const { return doc_ ? &*doc_ : nullptr; }

    // Makes `note` the open note, read-only; the caret is unknown until
    // the editor has drawn it.
    void open(OpenDoc note);
    void close();

    // --- requests to the editor ---
    void request_selection(CharRange start_length) { requests_.pending_selection = start_length; }
    void restore_selection(CharRange anchor_caret) { requests_.restore_selection = anchor_caret; }
    void request_focus() { requests_.focus_editor = true; }
    void insert_at_caret(std::string text) { requests_.pending_insert = std::move(text); }
    // What is waiting for the editor's next frame.
    const EditorRequests& requests() const { return requests_; }
    // Hands the waiting requests to the editor and forgets them.
    EditorRequests take_requests();

    // --- what the editor saw ---
    // Takes in the caret and the selection the editor reports, and the
    // selection it asks for next.
    void take_report(const EditorReport& report);
    const Caret& caret() const { return caret_; }
    // The caret as if the editor had reported it (tests).
    void set_caret(Caret caret) { caret_ = caret; }
    // The editor's selection (anchor, caret); for the toolbar's Copy and
    // the search shortcut.
    const std::optional<CharRange>& selection() const { return selection_; }

private:
    std::optional<OpenDoc> doc_;
    EditorRequests requests_;
    Caret caret_;
    std::optional<CharRange> selection_;
};

}  // namespace velmora::app
