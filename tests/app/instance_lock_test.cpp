/*
 * Checks that a lock file has one holder at a time, that a file that cannot be opened is reported
 * as Unavailable with an error, and that locking leaves the file's content alone.
 */
#include <gtest/gtest.h>

#include "app/instance_lock.hpp"
#include "app_fixture.hpp"

using velmora::app::InstanceLock;

TEST(InstanceLock, SecondHolderSeesAlreadyRunningUntilReleased) {
    auto dir = velmora::testing::unique_temp("lock");
    auto file = dir / "instance.lock";
    auto first = InstanceLock::acquire(file);
    EXPECT_EQ(first.outcome(), InstanceLock::Outcome::Held);
    // Both holders are in one process, so the lock has to belong to the open file; a lock owned by
    // the process would be granted again here.
    auto second = InstanceLock::acquire(file);
    EXPECT_EQ(second.outcome(), InstanceLock::Outcome::AlreadyRunning);
    first.release();
    auto third = InstanceLock::acquire(file);
    EXPECT_EQ(third.outcome(), InstanceLock::Outcome::Held);
    std::filesystem::remove_all(dir);
}

TEST(InstanceLock, UnopenableFileRunsWithoutTheLock) {
    auto dir = velmora::testing::unique_temp("lock");
    // The parent folder is missing and is not created, so the open fails.
    auto lock = InstanceLock::acquire(dir / "missing-folder" / "instance.lock");
    EXPECT_EQ(lock.outcome(), InstanceLock::Outcome::Unavailable);
    EXPECT_FALSE(lock.error().empty());
    std::filesystem::remove_all(dir);
}

TEST(InstanceLock, ExistingContentIsNeverTruncated) {
    auto dir = velmora::testing::unique_temp("lock");
    auto file = dir / "instance.lock";
    std::ofstream(file) << "keep";
    {
        auto lock = InstanceLock::acquire(file);
        EXPECT_EQ(lock.outcome(), InstanceLock::Outcome::Held);
    }
    std::ifstream in(file);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "keep");
    std::filesystem::remove_all(dir);
}
