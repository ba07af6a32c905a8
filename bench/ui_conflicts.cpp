// The "Resolve conflicts" window on a 5 MB note and its conflict copy, in
// a headless ImGui context, the whole window drawn as the application
// draws it (ui::conflicts::window over a VelmApp without worker or
// watcher). Two cases: every line differs, and one line in ten differs.
// - click: the frame in which the copy is selected (large files are read
//   on a background job, so the frame only asks for them);
// - while reading and comparing: the slowest frame until the comparison
//   arrives, and the time from the click until it is shown;
// - shown: the median and slowest of 60 frames with the comparison shown;
// - merge: the frame of the "Merge manually" click, the slowest frame
//   until the merge box shows, its first five frames (the box takes in
//   about 10 MB of merge text) and 60 later frames.
// The anchor is a bare frame of the same headless context (one empty
// window), the machine's floor for any frame; it is printed beside each
// case. Target: every frame of the window under 50 ms.
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <time.h>
#include <tuple>
#include <utility>
#include <unistd.h>
#include <vector>

#include "app/velm_app.hpp"
#include "ui/panels/conflicts.hpp"
#include "ui/shell/headless.hpp"
#include "ui/widgets/text_box.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using namespace velmora;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// CPU time of this thread, in ms: what a frame costs apart from the time
// the busy machine gives to other threads.
double thread_cpu_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// One frame's wall time and this thread's CPU time in it.
struct Timing {
    double wall = 0, cpu = 0;
};
void keep_slowest(Timing& slot, Timing t) {
    if (t.wall > slot.wall) slot = t;
}

// Times what `run` does on this thread.
template <class F>
Timing timed(F&& run) {
    const auto t0 = Clock::now();
    const double c0 = thread_cpu_ms();
    run();
    return {ms_since(t0), thread_cpu_ms() - c0};
}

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
    Timing click, comparing_max, shown_max, merge_click, preparing_max, box_first_max, box_later_max;
    double to_result = 0, shown_median = 0, to_merge = 0, box_later_median = 0;
    int comparing_frames = 0;
    std::size_t merge_bytes = 0;

    Timing slowest() const {
        Timing out;
        for (Timing t : {click, comparing_max, shown_max, merge_click, preparing_max, box_first_max, box_later_max})
            keep_slowest(out, t);
        return out;
    }
};

// The median wall time of some frames, and the slowest of them.
std::pair<double, Timing> median_and_max(std::vector<Timing> times) {
    std::sort(times.begin(), times.end(), [](Timing a, Timing b) { return a.wall < b.wall; });
    return {times[times.size() / 2].wall, times.back()};
}

void window(app::VelmApp& app) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1200, 700));
    ui::conflicts::window(app);
}

// One frame as the application draws it: the background results taken in
// first, then the window.
Timing frame(ui::Headless& h, app::VelmApp& app) {
    return timed([&] {
        while (auto m = app.jobs.try_next()) app.handle_bg(std::move(*m));
        h.frame([&] { window(app); });
    });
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
    f.click = timed([&] {
        ui::conflicts::select_copy(*app.conflicts_view, 0, paths.notes_dir);
        h.frame([&] { window(app); });
    });
    while (!app.conflicts_view->diff) {
        keep_slowest(f.comparing_max, frame(h, app));
        ++f.comparing_frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    frame(h, app);
    f.to_result = ms_since(t0);

    std::vector<Timing> times;
    for (int i = 0; i < 60; ++i) {
        ImGui::GetIO().MouseWheel = -1;  // scrolling over the comparison
        ImGui::GetIO().MousePos = ImVec2(900, 200);
        times.push_back(frame(h, app));
    }
    std::tie(f.shown_median, f.shown_max) = median_and_max(times);

    t0 = Clock::now();
    f.merge_click = timed([&] {
        ui::conflicts::start_merge(*app.conflicts_view, settings.language);
        h.frame([&] { window(app); });
    });
    while (!app.conflicts_view->merge_text) {
        keep_slowest(f.preparing_max, frame(h, app));
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    f.to_merge = ms_since(t0);
    f.merge_bytes = app.conflicts_view->merge_text->size();
    for (int i = 0; i < 5; ++i) keep_slowest(f.box_first_max, frame(h, app));
    times.clear();
    for (int i = 0; i < 60; ++i) {
        ImGui::GetIO().MouseWheel = -1;  // scrolling through the merge text
        ImGui::GetIO().MousePos = ImVec2(900, 200);
        times.push_back(frame(h, app));
    }
    std::tie(f.box_later_median, f.box_later_max) = median_and_max(times);
    // The next case's context may take this one's address: its merge box
    // must start afresh.
    ui::text_box::forget(ui::conflicts::merge_box_id());
    return f;
}

// Bare frames of the headless context (one empty window): their median
// and the slowest.
std::pair<double, Timing> run_anchor() {
    ui::Headless h;
    std::vector<Timing> times;
    for (int i = 0; i < 60; ++i) {
        times.push_back(timed([&] {
            h.frame([&] {
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(1200, 700));
                ImGui::Begin("anchor");
                ImGui::End();
            });
        }));
    }
    return median_and_max(times);
}

}  // namespace

int main() {
    const fs::path root = fs::temp_directory_path() / ("velm-bench-conflicts-" + std::to_string(::getpid()));
    const std::size_t size = 5 * 1024 * 1024;
    Figures ours[2];
    const int every[2] = {1, 10};
    for (int c = 0; c < 2; ++c) {
        const std::string mine = make_text(size, "mine", every[c]), other = make_text(size, "theirs", every[c]);
        fs::remove_all(root);
        ours[c] = run_ours(root / std::to_string(c), mine, other);
    }
    fs::remove_all(root);
    const auto [anchor_median, anchor_max] = run_anchor();
    std::printf("Frames: wall ms (this thread's CPU ms). Anchor: a bare frame, median %.2f, slowest %.1f (%.1f)\n\n",
                anchor_median, anchor_max.wall, anchor_max.cpu);
    std::printf("%-40s %16s %16s %16s\n", "5 MB note", "every line", "1 line in 10", "bare frame");
    auto frame_row = [&](const char* name, Timing a, Timing b) {
        std::printf("%-40s %8.1f (%5.1f) %8.1f (%5.1f) %8.1f (%5.1f)\n", name, a.wall, a.cpu, b.wall, b.cpu,
                    anchor_max.wall, anchor_max.cpu);
    };
    auto row = [&](const char* name, double a, double b) { std::printf("%-40s %16.1f %16.1f\n", name, a, b); };
    frame_row("click frame", ours[0].click, ours[1].click);
    frame_row("slowest frame reading+comparing", ours[0].comparing_max, ours[1].comparing_max);
    row("frames while reading+comparing", ours[0].comparing_frames, ours[1].comparing_frames);
    row("click to comparison shown, ms", ours[0].to_result, ours[1].to_result);
    row("frame with comparison, median ms", ours[0].shown_median, ours[1].shown_median);
    frame_row("frame with comparison, slowest", ours[0].shown_max, ours[1].shown_max);
    frame_row("merge click frame", ours[0].merge_click, ours[1].merge_click);
    frame_row("slowest frame preparing merge", ours[0].preparing_max, ours[1].preparing_max);
    row("merge click to merge box shown, ms", ours[0].to_merge, ours[1].to_merge);
    row("merge text, MB", ours[0].merge_bytes / 1e6, ours[1].merge_bytes / 1e6);
    frame_row("merge box first 5 frames, slowest", ours[0].box_first_max, ours[1].box_first_max);
    row("merge box later frames, median ms", ours[0].box_later_median, ours[1].box_later_median);
    frame_row("merge box later frames, slowest", ours[0].box_later_max, ours[1].box_later_max);
    bool wall_ok = true, cpu_ok = true;
    for (const Figures& f : ours) {
        wall_ok = wall_ok && f.slowest().wall < 50;
        cpu_ok = cpu_ok && f.slowest().cpu < 50;
    }
    std::printf("target: every frame under 50 ms: wall %s, CPU %s\n", wall_ok ? "OK" : "MISSED", cpu_ok ? "OK" : "MISSED");
    return 0;
}
