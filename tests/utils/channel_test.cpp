#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "utils/channel.hpp"

using namespace velmora::utils;

namespace {
// A queued value that holds a sender of the channel it travels on (as a
// started folder watcher holds the sender its reports go to).
struct Carrier {
    std::shared_ptr<Sender<Carrier>> back;
};
}  // namespace

TEST(Channel, DroppingTheReceiverReleasesQueuedValuesHoldingASender) {
    // On a thread of its own, so that a deadlock fails the test instead of
    // hanging it.
    auto finished = std::make_shared<std::promise<bool>>();
    auto result = finished->get_future();
    std::thread([finished] {
        auto [tx, rx] = channel<Carrier>();
        auto receiver = std::make_optional(std::move(rx));
        bool sent = tx.send(Carrier{std::make_shared<Sender<Carrier>>(tx)});
        receiver.reset();
        finished->set_value(sent && !tx.send(Carrier{}));
    }).detach();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the receiver's drop deadlocked";
    EXPECT_TRUE(result.get());
}

TEST(Channel, ReceiverSeesTheEndOnlyAfterTheQueueIsRead) {
    auto [tx, rx] = channel<int>();
    EXPECT_TRUE(tx.send(1));
    EXPECT_TRUE(tx.send(2));
    { auto gone = std::move(tx); }
    EXPECT_FALSE(rx.closed());
    EXPECT_EQ(rx.recv(), 1);
    EXPECT_EQ(rx.try_recv(), 2);
    EXPECT_TRUE(rx.closed());
    EXPECT_EQ(rx.recv(), std::nullopt);
}
