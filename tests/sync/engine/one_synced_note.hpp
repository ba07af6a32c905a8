// Whole runs over the smallest synced world: one note, "a.txt", on disk
// and in Drive with the same content, linked by a first run.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "sync/engine/action_rows.hpp"

namespace velmora::sync::engine::testing {

struct OneSyncedNote : EngineFixture {
    std::string root_id, file_id;

    void SetUp() override {
        root_id = root();
        write("a.txt", "hello");
        file_id = emu.add_file("a.txt", root_id, "hello");
        auto linked = engine->sync(false);
        ASSERT_TRUE(linked) << linked.error();
        ASSERT_EQ(entries().size(), 1u);
    }

    // A further run has nothing left to do: one pass, no counter moved.
    // The Drive requests seen before it are forgotten.
    void settled() {
        emu.clear_requests();
        auto again = engine->sync(false);
        ASSERT_TRUE(again) << again.error();
        EXPECT_EQ(again->rounds, 1u);
        EXPECT_EQ(counted(*again), 0u);
    }
};

}  // namespace velmora::sync::engine::testing
