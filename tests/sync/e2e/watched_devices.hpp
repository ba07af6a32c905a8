// Two devices, the first with a folder watcher that tells its engine what
// changed, as the app's worker does.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "notes/watcher.hpp"
#include "sync/e2e/two_devices.hpp"

namespace velmora::sync::e2e {

struct WatchedDevices : TwoDevices {
    std::shared_ptr<notes::ChangeFeed> changes = std::make_shared<notes::ChangeFeed>();
    std::optional<notes::watcher::NotesWatcher> watcher;

    // Starts A's watcher (again) and hands its feed to A's engine.
    void watch_a() {
        auto started = notes::watcher::NotesWatcher::start(a.notes, [](std::vector<RelPath>) {});
        ASSERT_TRUE(started.ok()) << started.error().full();
        watcher.emplace(std::move(*started));
        watcher->feed(changes);
        a.engine().set_change_feed(changes);
    }
    // A, B, Drive: all three hold `want`.
    void expect_everywhere(const Tree& want) {
        EXPECT_EQ(a.tree(), want) << show(a.tree());
        EXPECT_EQ(b.tree(), want) << show(b.tree());
        EXPECT_EQ(drive_view(emu).tree, want) << show(drive_view(emu).tree);
    }
};

}  // namespace velmora::sync::e2e
