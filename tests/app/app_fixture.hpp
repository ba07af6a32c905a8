// A VelmApp over a fresh data folder, without fonts, watcher or worker
// thread, for tests that drive the application without a window.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/toolkit.hpp"
#include "app/velm_app.hpp"
#include "ui/shell/look.hpp"

namespace velmora::testing {

inline std::filesystem::path unique_temp(const std::string& tag) {
    static std::atomic<int> counter{0};
    auto p = std::filesystem::temp_directory_path() /
             ("velm-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(p);
    return p;
}

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        root = unique_temp("app");
        paths = config::AppPaths::with_roots(root / "config.toml", root);
        ASSERT_TRUE(paths.ensure_dirs());
        settings.language = config::Language::En;
        make_app();
    }
    void TearDown() override {
        app.reset();
        std::filesystem::remove_all(root);
    }

    void make_app(app::VelmApp::Options o = {false, false, false}) {
        app.reset();
        toolkit = std::make_shared<app::Toolkit>();
        if (!o.look.set_colors) o.look = ui::look();  // the window's colours (and fonts, when asked for)
        app = std::make_unique<app::VelmApp>(toolkit, paths, settings, o);
        drain();
    }

    std::filesystem::path note_path(const std::string& rel) const { return paths.notes_dir / rel; }

    void write(const std::string& rel, const std::string& bytes) {
        auto p = note_path(rel);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    std::string read(const std::string& rel) const {
        std::ifstream in(note_path(rel), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Writes a note, opens it, enters edit mode and changes its text.
    void edit(const std::string& path, const std::string& on_disk, const std::string& edited) {
        write(path, on_disk);
        app->load_file(rel(path));
        app->begin_edit();
        app->document.doc()->text = edited;
        app->document.doc()->dirty = true;
    }
    bool exists(const std::string& rel) const { return std::filesystem::exists(note_path(rel)); }

    static notes::paths::RelPath rel(const std::string& s) { return *notes::paths::RelPath::parse(s); }

    // Waits until background jobs have answered (up to `n` messages or
    // two seconds), handling each as a frame would.
    void drain(int expect = 0) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int got = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto m = app->jobs.next_within(std::chrono::milliseconds(expect > got ? 100 : 30))) {
                app->handle_bg(std::move(*m));
                ++got;
            } else if (got >= expect) {
                break;
            }
        }
    }
    // Handles background messages until `done` holds (up to five seconds).
    // On a busy machine a message of an earlier job (the tree's listing)
    // may come first, so counting messages is not enough.
    template <class Done>
    void drain_until(Done done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            if (auto m = app->jobs.next_within(std::chrono::milliseconds(100))) app->handle_bg(std::move(*m));
        }
    }

    template <class K>
    const K* dialog_as() {
        return app->dialog.current_as<K>();
    }

    std::filesystem::path root;
    config::AppPaths paths;
    config::Settings settings;
    std::shared_ptr<app::Toolkit> toolkit;
    std::unique_ptr<app::VelmApp> app;
};

}  // namespace velmora::testing

namespace velmora::testing {

// Attaches a channel in place of the worker and counts what arrives.
class WorkerProbe {
public:
    explicit WorkerProbe(app::VelmApp& app) {
        auto [tx, rx] = utils::channel<sync::worker::Command>();
        app.worker = sync::worker::SyncWorker::attached(std::move(tx));
        rx_.emplace(std::move(rx));
    }
    std::vector<sync::worker::Command> take() {
        std::vector<sync::worker::Command> out;
        while (auto c = rx_->try_recv()) {
            if (!std::holds_alternative<sync::worker::command::Shutdown>(*c)) out.push_back(std::move(*c));
        }
        return out;
    }
    template <class C>
    std::size_t count() {
        std::size_t n = 0;
        for (const auto& c : take()) n += std::holds_alternative<C>(c);
        return n;
    }

private:
    std::optional<utils::Receiver<sync::worker::Command>> rx_;
};

}  // namespace velmora::testing
