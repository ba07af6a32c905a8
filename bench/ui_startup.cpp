// Time from starting the program to its first drawn frame, with a notes
// folder of 20,000 notes, against starting a bare SDL2 window with an
// OpenGL context (this program run with --bare) as the anchor; also when
// the note tree arrives (it is built on a background thread after the
// first frame). Runs under its own Xvfb when DISPLAY is not set.
// Usage: bench_ui_startup [program], the program being the build's
// velmora unless another is named.
// Target: the first frame within 100 ms of the bare window (median of
// ten pairs, each pair run back to back so that both meet the same load).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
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
    std::fprintf(stderr, "first frame drawn\n");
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
};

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

// A private Xvfb; its pid, or 0 when DISPLAY is already set.
pid_t start_xvfb() {
    if (std::getenv("DISPLAY")) return 0;
    int fds[2];
    if (pipe(fds) != 0) return 0;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 3);
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1400x900x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char buf[32] = {};
    ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    if (n <= 0) return pid;
    std::string display = ":" + std::string(buf, static_cast<std::size_t>(n));
    while (!display.empty() && (display.back() == '\n' || display.back() == ' ')) display.pop_back();
    setenv("DISPLAY", display.c_str(), 1);
    return pid;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--bare") return bare_window();
    namespace fs = std::filesystem;
    fs::path self = fs::canonical("/proc/self/exe");
    // Another build of the program may be named, to compare builds.
    fs::path program = argc > 1 ? fs::path(argv[1]) : self.parent_path().parent_path() / "velmora";
    if (!fs::exists(program)) {
        std::fprintf(stderr, "velmora not found at %s\n", program.c_str());
        return 1;
    }
    pid_t xvfb = start_xvfb();
    fs::path data = velmora::bench::bench_data_dir() / "ui_startup";
    auto fixture = velmora::bench::ensure_notes_fixture(data);
    (void)fixture;
    const int runs = 10;
    std::vector<std::optional<double>> bare, first, tree;
    for (int i = 0; i < runs; ++i) {
        bare.push_back(time_run({self.string(), "--bare"}, {}, false).first_frame);
        auto r = time_run({program.string()},
                          {"VELM_DATA_DIR=" + data.string(), "VELM_LOG=velmora::ui::window=debug,velmora::app=debug,warn",
                           "VELM_LOG_STYLE=never"},
                          true);
        first.push_back(r.first_frame);
        tree.push_back(r.tree);
    }
    auto b = median(bare), f = median(first), t = median(tree);
    std::printf("start to first frame, 20,000 notes, median of %d pairs\n", runs);
    std::printf("  bare SDL2 + OpenGL window (anchor): %s\n", ms(b).c_str());
    std::printf("  velmora first frame:                %s\n", ms(f).c_str());
    std::printf("  velmora note tree ready:            %s\n", ms(t).c_str());
    std::vector<std::optional<double>> gaps;
    for (int i = 0; i < runs; ++i)
        if (bare[i] && first[i]) gaps.push_back(*first[i] - *bare[i]);
    if (auto g = median(gaps)) std::printf("  difference: %s (median of the pairs' differences; target: within 100 ms)\n", ms(*g).c_str());
    if (xvfb > 0) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
    }
    return 0;
}
