// The start's folder work runs on a background job: leftover temporary
// files go, the watcher arrives on the channel and the tree follows.
#include <gtest/gtest.h>

#include "app_fixture.hpp"

using namespace velmora;
using namespace velmora::testing;
namespace bg = velmora::app::bg;

namespace {
constexpr const char* kLeftTop = ".velm-tmp-0123456789abcdef0123456789abcdef";
constexpr const char* kLeftDeep = "sub/deeper/.velm-tmp-fedcba9876543210fedcba9876543210";

notes::watcher::NotesWatcher::Callback ignore() {
    return [](std::vector<notes::paths::RelPath>) {};
}
}  // namespace

class StartupJobs : public AppFixture {
protected:
    // A new application with the watcher, its start-up messages handled.
    void start_with_watcher() {
        app.reset();
        toolkit = std::make_shared<app::Toolkit>();
        app::VelmApp::Options with_watcher{false, true, false};
        with_watcher.look = ui::look();
        app = std::make_unique<app::VelmApp>(toolkit, paths, settings, with_watcher);
        drain(2);
    }
    // Handles background messages until one reports `rel` changed.
    bool reported_change(const std::string& rel_path) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            auto m = app->jobs.next_within(std::chrono::milliseconds(100));
            if (!m) continue;
            if (auto* c = std::get_if<bg::FilesChanged>(&*m)) {
                for (const auto& p : c->paths)
                    if (p == rel(rel_path)) return true;
            }
        }
        return false;
    }
};

TEST_F(StartupJobs, LeftoverTempFilesGoAndTheWatcherAndTreeArrive) {
    write(kLeftTop, "half written");
    write(kLeftDeep, "half written");
    write("sub/deeper/keep.txt", "kept");
    write(".hidden-note", "not ours");
    start_with_watcher();

    EXPECT_FALSE(exists(kLeftTop));
    EXPECT_FALSE(exists(kLeftDeep));
    EXPECT_EQ(read("sub/deeper/keep.txt"), "kept");
    EXPECT_TRUE(exists(".hidden-note"));
    ASSERT_TRUE(app->watcher.has_value());
    ASSERT_EQ(app->tree.size(), 1u);
    EXPECT_EQ(app->tree[0].name, "sub");

    // The installed watcher covers the folders that existed at start.
    write("sub/deeper/new.txt", "new");
    EXPECT_TRUE(reported_change("sub/deeper/new.txt"));
}

TEST_F(StartupJobs, AStartedWatcherIsKeptOnlyForTheCurrentFolderAndOnlyOnce) {
    auto other = root / "elsewhere";
    std::filesystem::create_directories(other);
    ASSERT_FALSE(app->watcher.has_value());

    app->handle_bg(bg::WatcherStarted{other, notes::watcher::NotesWatcher::start(other, ignore())});
    EXPECT_FALSE(app->watcher.has_value()) << "a watcher of a folder no longer in use";

    app->handle_bg(bg::WatcherStarted{paths.notes_dir, Error("starting inotify")});
    EXPECT_FALSE(app->watcher.has_value()) << "a failed start leaves no watcher";

    app->handle_bg(
        bg::WatcherStarted{paths.notes_dir, notes::watcher::NotesWatcher::start(paths.notes_dir, app->watcher_callback())});
    ASSERT_TRUE(app->watcher.has_value());

    // One started meanwhile (the folder was set again) is not replaced.
    app->handle_bg(bg::WatcherStarted{paths.notes_dir, notes::watcher::NotesWatcher::start(paths.notes_dir, ignore())});
    write("seen.txt", "x");
    EXPECT_TRUE(reported_change("seen.txt"));
}
