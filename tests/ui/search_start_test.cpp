// Starting a search from the panel and opening a hit.
#include <gtest/gtest.h>

#include <chrono>

#include "panels_app_fixture.hpp"
#include "app/search_choices.hpp"

using namespace velmora;
using namespace velmora::testing;
namespace s = velmora::app::search;

// Runs searches against the application state and waits for their results without a window.
class SearchStart : public PanelsFixture {
protected:
    // Drains search events until the current request is done.
    void finish() {
        // The deadline keeps a search that never ends from hanging the test run. The loop then
        // stops and the assertion below reports it.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // cancel is set while a request is running and is cleared through drain_search, so it also
        // serves as the sign that the search is done.
        while (app->search.cancel && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            app->drain_search();
        }
        ASSERT_FALSE(app->search.cancel);
    }
};

TEST_F(SearchStart, FolderSearchReadsUnsavedEditsOfTheOpenNote) {
    write("other.txt", "a needle here");
    // The file on disk holds only "saved", so a hit in n.txt can come only from the unsaved editor
    // text.
    edit("n.txt", "edited needle");
    app->search.keyword = "needle";
    s::start_search(*app, s::Requested::Folder);
    EXPECT_EQ(app->settings.search_history.front(), "needle");
    EXPECT_EQ(app->search.highlight, std::optional<std::string>("needle"));
    finish();
    ASSERT_EQ(app->search.results.size(), 2u);
    // The hits are looked up by path, so the test does not depend on the order in which the notes
    // are searched.
    for (const auto& h : app->search.results) {
        if (h.path == rel("n.txt")) {
            EXPECT_EQ(h.line_text, "edited needle");
        }
    }
    EXPECT_FALSE(app->search.summary.empty());
}

TEST_F(SearchStart, FileSearchUsesTheEditorTextAndNoNoteStartsNothing) {
    edit("n.txt", "one two one");
    app->search.keyword = "one";
    s::start_search(*app, s::Requested::File);
    finish();
    EXPECT_EQ(app->search.results.size(), 2u);

    app->document.close();
    const auto id = app->search.request_id;
    app->search.keyword = "two";
    s::start_search(*app, s::Requested::File);
    // A file search without an open note still counts as a new request: the number rises by one,
    // old results are cleared and the keyword enters the history. No cancel flag is left, because
    // nothing is running.
    EXPECT_EQ(app->search.request_id, id + 1);
    EXPECT_TRUE(app->search.results.empty());
    EXPECT_FALSE(app->search.cancel);
    EXPECT_EQ(app->settings.search_history.front(), "two");
}

TEST_F(SearchStart, ANewSearchCancelsTheRunningOne) {
    write("x.txt", "abc");
    app->search.keyword = "abc";
    s::start_search(*app, s::Requested::Folder);
    // Holds on to the first search's flag, so it can still be checked after the second start has
    // put a new one in its place.
    auto first = app->search.cancel;
    ASSERT_TRUE(first);
    s::start_search(*app, s::Requested::Folder);
    EXPECT_TRUE(first->load());
    EXPECT_NE(app->search.cancel, first);
    finish();
    EXPECT_EQ(app->search.results.size(), 1u);  // the old search's hits are dropped
}

TEST_F(SearchStart, OpeningAHitSelectsTheMatch) {
    write("d/n.txt", "line one\nfind me");
    app->search.keyword = "me";
    app->settings.search_ignore_case = false;
    notes::search::SearchHit hit{rel("d/n.txt"), "find me", 2, 6, 14, 2};
    s::open_hit(*app, hit);
    ASSERT_TRUE(app->document.doc());
    EXPECT_EQ(app->document.doc()->path, rel("d/n.txt"));
    EXPECT_EQ(app->document.requests().pending_selection, (app::CharRange{14, 2}));
    EXPECT_EQ(app->search.highlight, std::optional<std::string>("me"));
    EXPECT_FALSE(app->search.highlight_ignore_case);
}
