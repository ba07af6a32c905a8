/*
 * The public constructor makes the channel and the private one splits it into members.
 */
#include "app/background_jobs.hpp"

#include <thread>
#include <utility>

namespace velmora::app {

Jobs::Jobs(std::shared_ptr<Toolkit> toolkit) : Jobs(utils::channel<BgMsg>(), std::move(toolkit)) {}

Jobs::Jobs(Channel channel, std::shared_ptr<Toolkit> toolkit)
    : tx_(std::move(channel.first)), rx_(std::move(channel.second)), toolkit_(std::move(toolkit)) {}

void Jobs::spawn(std::function<BgMsg()> job) {
    std::thread([job = std::move(job), tx = tx_, handle = toolkit_] {
        // Sent before the repaint request, so that the frame it causes can find the message.
        tx.send(job());
        handle->request_repaint();
    }).detach();
}

}  // namespace velmora::app
