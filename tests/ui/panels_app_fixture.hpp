// The application fixture with a channel in place of the sync worker, for
// the panels' tests that act on the application state.
#pragma once

#include <optional>
#include <vector>

#include "app/app_fixture.hpp"
#include "utils/channel.hpp"

namespace velmora::testing {

class PanelsFixture : public AppFixture {
protected:
    void attach_worker() {
        auto [tx, rx] = utils::channel<sync::worker::Command>();
        app->worker = sync::worker::SyncWorker::attached(std::move(tx));
        commands_.emplace(std::move(rx));
    }
    std::vector<sync::worker::Command> commands() {
        std::vector<sync::worker::Command> out;
        while (auto c = commands_->try_recv())
            if (!std::holds_alternative<sync::worker::command::Shutdown>(*c)) out.push_back(std::move(*c));
        return out;
    }
    // Loads a note and marks it edited with `text`.
    void edit(const std::string& rel_path, const std::string& text) {
        write(rel_path, "saved");
        app->load_file(rel(rel_path));
        app->document.doc()->editing = true;
        app->document.doc()->text = text;
        app->document.doc()->dirty = true;
    }

private:
    std::optional<utils::Receiver<sync::worker::Command>> commands_;
};

}  // namespace velmora::testing
