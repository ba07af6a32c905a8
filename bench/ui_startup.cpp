// Time from starting the program to its first drawn frame, with a notes
// folder of 20,000 notes, against starting a bare SDL2 window with an
// OpenGL context (this program run with --bare) as the anchor; also when
// the note tree arrives (it is built on a background thread after the
// first frame). Runs under its own Xvfb when DISPLAY is not set.
// Usage: bench_ui_startup [program], the program being the build's
// velmora unless another is named.
// Target: the first frame within 100 ms of the bare window (median of
// ten pairs, each pair run back to back so that both meet the same load).
// Both also tell the CPU time they used until their first frame (the
// window's thread and the whole process), which moves far less with the
// machine's load than the wall-clock figures.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <SDL.h>
#include <SDL_opengl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/notes_fixture.hpp"
#include "support/private_display.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int bare_window() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_Window* w = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280, 760,
                                     SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
    if (!w) return 1;
    SDL_GLContext gl = SDL_GL_CreateContext(w);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(w);
    timespec thread{}, process{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &thread);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &process);
    std::fprintf(stderr, "first frame drawn (CPU: %.0f ms on this thread, %.0f ms in all)\n",
                 static_cast<double>(thread.tv_sec) * 1e3 + static_cast<double>(thread.tv_nsec) / 1e6,
                 static_cast<double>(process.tv_sec) * 1e3 + static_cast<double>(process.tv_nsec) / 1e6);
    SDL_Event e;
    while (SDL_WaitEvent(&e))
        if (e.type == SDL_QUIT) break;
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(w);
    SDL_Quit();
    return 0;
}

struct Run {
    std::optional<double> first_frame;  // seconds after the start
    std::optional<double> tree;
    // CPU time until the first frame, in seconds: the window's thread, the process.
    std::optional<double> thread_cpu, process_cpu;
};

// The CPU times of the line "first frame drawn (CPU: T ms on this thread,
// P ms in all)" in `log`.
void read_cpu_times(const std::string& log, Run& run) {
    const auto at = log.find("first frame drawn (CPU: ");
    if (at == std::string::npos) return;
    double thread = 0, process = 0;
    if (std::sscanf(log.c_str() + at, "first frame drawn (CPU: %lf ms on this thread, %lf ms in all)", &thread,
                    &process) != 2)
        return;
    run.thread_cpu = thread / 1000;
    run.process_cpu = process / 1000;
}

// Starts argv with `env` added, reads its standard error until the marker
// lines appear (or 30 s pass), then asks it to close and waits for it.
Run time_run(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool want_tree) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    for (const auto& e : env) env_text.push_back(e);
    std::vector<char*> envp, args;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    auto start = Clock::now();
    int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    Run run;
    if (rc != 0) {
        close(fds[0]);
        return run;
    }
    std::string buffer;
    auto deadline = start + std::chrono::seconds(30);
    while (Clock::now() < deadline && (!run.first_frame || (want_tree && !run.tree))) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[4096];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        double at = std::chrono::duration<double>(Clock::now() - start).count();
        buffer.append(buf, static_cast<std::size_t>(n));
        if (!run.first_frame && buffer.find("first frame drawn") != std::string::npos) run.first_frame = at;
        if (!run.tree && buffer.find("note tree ready") != std::string::npos) run.tree = at;
    }
    read_cpu_times(buffer, run);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    close(fds[0]);
    return run;
}

std::optional<double> median(std::vector<std::optional<double>> v) {
    std::vector<double> xs;
    for (auto x : v)
        if (x) xs.push_back(*x);
    if (xs.empty()) return std::nullopt;
    std::sort(xs.begin(), xs.end());
    return xs[xs.size() / 2];
}

std::string ms(std::optional<double> s) {
    if (!s) return "n/a";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f ms", *s * 1000);
    return buf;
}

// The medians of `runs`; with `anchor` (runs paired with them), also the
// median of the pairs' differences.
void print_runs(const std::string& name, const std::vector<Run>& runs, const std::vector<Run>& anchor) {
    auto median_of = [&](std::optional<double> Run::*field) {
        std::vector<std::optional<double>> xs;
        for (const Run& r : runs) xs.push_back(r.*field);
        return median(xs);
    };
    std::printf("  %s:\n", name.c_str());
    std::printf("    first frame:            %s\n", ms(median_of(&Run::first_frame)).c_str());
    std::printf("    CPU to the first frame: %s on the window's thread, %s in all\n",
                ms(median_of(&Run::thread_cpu)).c_str(), ms(median_of(&Run::process_cpu)).c_str());
    if (anchor.empty()) return;
    std::printf("    note tree ready:        %s\n", ms(median_of(&Run::tree)).c_str());
    std::vector<std::optional<double>> gaps, cpu_gaps;
    for (std::size_t i = 0; i < runs.size() && i < anchor.size(); ++i) {
        if (runs[i].first_frame && anchor[i].first_frame)
            gaps.push_back(*runs[i].first_frame - *anchor[i].first_frame);
        if (runs[i].thread_cpu && anchor[i].thread_cpu) cpu_gaps.push_back(*runs[i].thread_cpu - *anchor[i].thread_cpu);
    }
    std::printf("    difference: %s (median of the pairs' differences; target: within 100 ms); "
                "window thread's CPU: %s more\n",
                ms(median(gaps)).c_str(), ms(median(cpu_gaps)).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--bare") return bare_window();
    namespace fs = std::filesystem;
    fs::path self = fs::canonical("/proc/self/exe");
    // Other builds of the program may be named, to compare builds: each
    // run then starts the bare window and every program named, in turn.
    std::vector<fs::path> programs;
    for (int i = 1; i < argc; ++i) programs.emplace_back(argv[i]);
    if (programs.empty()) programs.push_back(self.parent_path().parent_path() / "velmora");
    for (const auto& program : programs) {
        if (!fs::exists(program)) {
            std::fprintf(stderr, "velmora not found at %s\n", program.c_str());
            return 1;
        }
    }
    const velmora::testing::PrivateDisplay display("1400x900x24");  // when DISPLAY is not set
    fs::path data = velmora::bench::bench_data_dir() / "ui_startup";
    auto fixture = velmora::bench::ensure_notes_fixture(data);
    (void)fixture;
    const int runs = 10;
    std::vector<Run> bare;
    std::vector<std::vector<Run>> started(programs.size());
    for (int i = 0; i < runs; ++i) {
        bare.push_back(time_run({self.string(), "--bare"}, {}, false));
        for (std::size_t p = 0; p < programs.size(); ++p)
            started[p].push_back(time_run({programs[p].string()},
                                          {"VELM_DATA_DIR=" + data.string(),
                                           "VELM_LOG=velmora::ui::window=debug,velmora::app=debug,warn",
                                           "VELM_LOG_STYLE=never"},
                                          true));
    }
    std::printf("start to first frame, 20,000 notes, median of %d pairs\n", runs);
    print_runs("bare SDL2 + OpenGL window (anchor)", bare, {});
    for (std::size_t p = 0; p < programs.size(); ++p) print_runs(programs[p].string(), started[p], bare);
    return 0;
}
