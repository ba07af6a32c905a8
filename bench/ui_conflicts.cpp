// The "Resolve conflicts" window on a 5 MB note and its conflict copy, in
// a headless ImGui context, the whole window drawn as the application
// draws it (ui::conflicts::window over a VelmApp without worker or
// watcher). Two cases: every line differs, and one line in ten differs.
// - click: the frame in which the copy is selected (both files are read);
// - while comparing: the slowest frame until the comparison arrives, and
//   the time from the click until it is shown;
// - shown: the median and slowest of 60 frames with the comparison shown;
// - merge: the frame of the "Merge manually" click, the time until the
//   merge box shows, and the slowest frame until then and in 60 frames of
//   the merge box.
// The anchor draws the comparison the way the window did before: the
// line diff computed and every line of it laid out in each frame.
// Target: every frame of the window under 50 ms.
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/velm_app.hpp"
#include "ui/panels/conflicts.hpp"
#include "ui/shell/headless.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using namespace velmora;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// About `bytes` of numbered lines; `side` names the version, and only the
// lines whose number is a multiple of `every` carry it.
std::string make_text(std::size_t bytes, const char* side, int every) {
    std::string s;
    s.reserve(bytes + 128);
    for (int i = 0; s.size() < bytes; ++i) {
        s += "line " + std::to_string(i) + " of the note, with some words to fill it ";
        if (i % every == 0) s += side;
        s += " 筆記同步\n";
    }
    return s;
}

void write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

struct Figures {
    double click = 0, comparing_max = 0, to_result = 0, shown_median = 0, shown_max = 0, merge_click = 0,
           merge_max = 0, to_merge = 0;
    int comparing_frames = 0;
};

void window(app::VelmApp& app) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1200, 700));
    ui::conflicts::window(app);
}

double frame(ui::Headless& h, app::VelmApp& app) {
    while (auto m = app.jobs.try_next()) app.handle_bg(std::move(*m));
    const auto t0 = Clock::now();
    h.frame([&] { window(app); });
    return ms_since(t0);
}

Figures run_ours(const fs::path& root, const std::string& mine, const std::string& other) {
    Figures f;
    ui::Headless h;
    config::AppPaths paths = config::AppPaths::with_roots(root / "config.toml", root);
    (void)paths.ensure_dirs();
    config::Settings settings;
    settings.language = config::Language::En;
    write(paths.notes_dir / "n.txt", mine);
    write(paths.notes_dir / "n_conflict_pc_20261215_100405.txt", other);
    app::VelmApp app(h.toolkit(), paths, settings, {false, false, false});
    app.open_conflicts();
    while (!app.conflicts_view || app.conflicts_view->loading) {
        frame(h, app);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    frame(h, app);

    // The click: the selection is made inside the frame, as a click does.
    auto t0 = Clock::now();
    ui::conflicts::select_copy(*app.conflicts_view, 0, paths.notes_dir);
    h.frame([&] { window(app); });
    f.click = ms_since(t0);
    while (!app.conflicts_view->diff) {
        f.comparing_max = std::max(f.comparing_max, frame(h, app));
        ++f.comparing_frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    frame(h, app);
    f.to_result = ms_since(t0);

    std::vector<double> times;
    for (int i = 0; i < 60; ++i) {
        ImGui::GetIO().MouseWheel = -1;  // scrolling over the comparison
        ImGui::GetIO().MousePos = ImVec2(900, 200);
        times.push_back(frame(h, app));
    }
    std::sort(times.begin(), times.end());
    f.shown_median = times[times.size() / 2];
    f.shown_max = times.back();

    t0 = Clock::now();
    ui::conflicts::start_merge(*app.conflicts_view, settings.language);
    h.frame([&] { window(app); });
    f.merge_click = ms_since(t0);
    while (!app.conflicts_view->merge_text) {
        f.merge_max = std::max(f.merge_max, frame(h, app));
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    f.to_merge = ms_since(t0);
    for (int i = 0; i < 60; ++i) {
        double ms = frame(h, app);
        f.merge_max = std::max(f.merge_max, ms);
    }
    return f;
}

// The window's former comparison: computed and fully laid out per frame.
double run_anchor(const std::string& mine, const std::string& other) {
    ui::Headless h;
    std::vector<double> times;
    for (int i = 0; i < 2; ++i) {
        const auto t0 = Clock::now();
        h.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1200, 700));
            ImGui::Begin("anchor");
            ImGui::BeginChild("##diff", ImVec2(0, 320), true, ImGuiWindowFlags_HorizontalScrollbar);
            for (const auto& line : ui::conflicts::diff_lines(mine, other)) {
                const std::string text = std::string(ui::conflicts::diff_prefix(line.kind)) + line.text;
                ImGui::TextUnformatted(text.c_str());
            }
            ImGui::EndChild();
            ImGui::End();
        });
        times.push_back(ms_since(t0));
    }
    return *std::max_element(times.begin(), times.end());
}

}  // namespace

int main() {
    const fs::path root = fs::temp_directory_path() / ("velm-bench-conflicts-" + std::to_string(::getpid()));
    const std::size_t size = 5 * 1024 * 1024;
    std::printf("%-38s %14s %14s\n", "5 MB note", "every line", "1 line in 10");
    Figures ours[2];
    double anchor[2];
    const int every[2] = {1, 10};
    for (int c = 0; c < 2; ++c) {
        const std::string mine = make_text(size, "mine", every[c]), other = make_text(size, "theirs", every[c]);
        fs::remove_all(root);
        ours[c] = run_ours(root / std::to_string(c), mine, other);
        anchor[c] = run_anchor(mine, other);
    }
    fs::remove_all(root);
    auto row = [&](const char* name, double a, double b) { std::printf("%-38s %14.1f %14.1f\n", name, a, b); };
    row("click frame, ms", ours[0].click, ours[1].click);
    row("slowest frame while comparing, ms", ours[0].comparing_max, ours[1].comparing_max);
    row("frames while comparing", ours[0].comparing_frames, ours[1].comparing_frames);
    row("click to comparison shown, ms", ours[0].to_result, ours[1].to_result);
    row("frame with comparison, median ms", ours[0].shown_median, ours[1].shown_median);
    row("frame with comparison, slowest ms", ours[0].shown_max, ours[1].shown_max);
    row("merge click frame, ms", ours[0].merge_click, ours[1].merge_click);
    row("merge click to merge box shown, ms", ours[0].to_merge, ours[1].to_merge);
    row("merge frames, slowest ms", ours[0].merge_max, ours[1].merge_max);
    row("anchor: frame recomputing, ms", anchor[0], anchor[1]);
    bool ok = true;
    for (const Figures& f : ours)
        ok = ok && std::max({f.click, f.comparing_max, f.shown_max, f.merge_click, f.merge_max}) < 50;
    std::printf("target: every frame under 50 ms %s\n", ok ? "OK" : "MISSED");
    return 0;
}
