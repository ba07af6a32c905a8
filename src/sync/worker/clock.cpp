/*
 * Gives the worker loop its real time source and its blocking wait, which ends with a command, a
 * reached deadline or a closed channel.
 */
#include "sync/worker/worker.hpp"

namespace velmora::sync::worker {

namespace {

class MonotonicClock final : public LoopClock {
public:
    Instant now() override { return Clock::now(); }

    Wakeup wait(utils::Receiver<Command>& commands, std::optional<Instant> deadline) override {
        std::optional<Command> command = deadline ? commands.recv_until(*deadline) : commands.recv();
        if (command) return {Wakeup::Kind::Command, std::move(command)};
        // Nothing arrived: either the deadline passed or every sender is gone.
        if (deadline && Clock::now() >= *deadline) return {Wakeup::Kind::Deadline, std::nullopt};
        // Reached with no deadline set or with the deadline still ahead, so coming back
        // empty-handed means closed.
        return {Wakeup::Kind::Closed, std::nullopt};
    }
};

}  // namespace

std::shared_ptr<LoopClock> monotonic_clock() { return std::make_shared<MonotonicClock>(); }

}  // namespace velmora::sync::worker
