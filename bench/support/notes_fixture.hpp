// Shared by the benchmarks: a generated notes folder (20,000 notes of
// about 10 KB each in nested folders, some CJK text, a rare term planted
// in a few notes) and the timing of anchor commands (find, grep) run from
// an argument vector with their output discarded.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <fcntl.h>
#include <vector>

extern char** environ;

namespace velmora::bench {

struct NotesFixtureOptions {
    std::size_t notes = 20000;
    std::uint64_t target_bytes = 200ull * 1024 * 1024;
    std::string rare_term = "quixotrelvane";
    std::size_t rare_hits = 7;
    std::uint32_t seed = 20240501;
};

struct NotesFixture {
    std::filesystem::path root;
    std::size_t notes = 0;
    std::size_t folders = 0;
    std::uint64_t bytes = 0;
    std::string rare_term;
    std::size_t rare_hits = 0;
};

// Where the benchmarks keep their notes folder: $VELM_BENCH_DIR, else a
// folder in the system's temporary directory.
inline std::filesystem::path bench_data_dir() {
    if (const char* d = std::getenv("VELM_BENCH_DIR"); d && *d) return d;
    return std::filesystem::temp_directory_path() / "velmora-bench-notes";
}

namespace detail {

inline const std::vector<std::string>& latin_words() {
    static const std::vector<std::string> w = {
        "meeting", "budget", "project", "draft", "review", "garden", "travel", "recipe",
        "the",     "and",    "with",    "for",   "notes",  "idea",   "plan",   "weekly",
        "Monday",  "report", "follow",  "up",    "call",   "email",  "list",   "book",
        "chapter", "summary", "question", "answer", "design", "server", "sync", "backup"};
    return w;
}

inline const std::vector<std::string>& cjk_words() {
    static const std::vector<std::string> w = {
        "\xE6\x9C\x83\xE8\xAD\xB0", "\xE9\xA0\x90\xE7\xAE\x97", "\xE8\xA8\x88\xE7\x95\xAB",
        "\xE7\xAD\x86\xE8\xA8\x98", "\xE6\x97\x85\xE8\xA1\x8C", "\xE9\xA3\x9F\xE8\xAD\x9C",
        "\xE6\x98\x9F\xE6\x9C\x9F\xE4\xB8\x80", "\xE5\xA0\xB1\xE5\x91\x8A",
        "\xE5\x95\x8F\xE9\xA1\x8C", "\xE7\xAD\x94\xE6\xA1\x88"};
    return w;
}

inline std::string make_text(std::mt19937& rng, std::size_t bytes, bool cjk) {
    std::string out;
    out.reserve(bytes + 64);
    const auto& latin = latin_words();
    const auto& han = cjk_words();
    std::size_t line = 0;
    while (out.size() < bytes) {
        const bool use_cjk = cjk && rng() % 3 == 0;
        const std::string& w = use_cjk ? han[rng() % han.size()] : latin[rng() % latin.size()];
        out += w;
        line += w.size() + 1;
        if (line > 70) {
            out += '\n';
            line = 0;
        } else if (!use_cjk) {
            out += ' ';
        }
    }
    out.resize(bytes);
    // Never end inside a multi-byte character.
    while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0x80)) out.pop_back();
    out += '\n';
    return out;
}

inline std::string stamp_of(const NotesFixtureOptions& o) {
    return std::to_string(o.notes) + " " + std::to_string(o.target_bytes) + " " + o.rare_term + " " +
           std::to_string(o.rare_hits) + " " + std::to_string(o.seed) + " v1";
}

}  // namespace detail

// Makes (or reuses, when it was made with the same options) the notes
// folder below `dir`: folders three levels deep, a tenth of the notes
// partly in Chinese, the rare term in exactly `rare_hits` notes.
inline NotesFixture ensure_notes_fixture(const std::filesystem::path& dir,
                                         const NotesFixtureOptions& o = {}) {
    namespace fs = std::filesystem;
    NotesFixture f;
    f.root = dir / "Notes";
    f.rare_term = o.rare_term;
    f.rare_hits = o.rare_hits;
    const fs::path stamp_file = dir / "fixture.stamp";
    const std::string stamp = detail::stamp_of(o);

    std::mt19937 rng(o.seed);
    const std::size_t per_note = static_cast<std::size_t>(o.target_bytes / std::max<std::size_t>(o.notes, 1));
    std::vector<fs::path> folders;
    for (int a = 0; a < 20; ++a) {
        const fs::path top = f.root / ("area-" + std::to_string(a));
        folders.push_back(top);
        for (int b = 0; b < 5; ++b) {
            const fs::path mid = top / (b % 2 ? "\xE5\xB0\x88\xE6\xA1\x88-" + std::to_string(b) : "topic-" + std::to_string(b));
            folders.push_back(mid);
            for (int c = 0; c < 3; ++c) folders.push_back(mid / ("year-" + std::to_string(2020 + c)));
        }
    }
    f.folders = folders.size();

    std::ifstream in(stamp_file);
    std::string existing;
    std::getline(in, existing);
    const bool reuse = existing == stamp && fs::is_directory(f.root);

    if (!reuse) {
        std::error_code ec;
        fs::remove_all(dir, ec);
        for (const auto& d : folders) fs::create_directories(d);
        std::vector<std::size_t> rare;
        for (std::size_t i = 0; i < o.rare_hits; ++i) rare.push_back((i * 7919 + 13) % o.notes);
        for (std::size_t i = 0; i < o.notes; ++i) {
            const fs::path& folder = folders[rng() % folders.size()];
            const bool cjk = i % 10 == 0;
            const std::size_t size = per_note / 2 + rng() % per_note;
            std::string text = detail::make_text(rng, size, cjk);
            if (std::find(rare.begin(), rare.end(), i) != rare.end()) text.insert(text.size() / 2, " " + o.rare_term + " ");
            const std::string name = (cjk ? "\xE7\xAD\x86\xE8\xA8\x98-" : "note-") + std::to_string(i) + ".txt";
            std::ofstream out(folder / name, std::ios::binary);
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
        }
        std::ofstream(stamp_file) << stamp << "\n";
    }
    f.notes = 0;
    f.bytes = 0;
    for (const auto& e : fs::recursive_directory_iterator(f.root)) {
        if (e.is_regular_file()) {
            ++f.notes;
            f.bytes += e.file_size();
        }
    }
    return f;
}

// Seconds taken by `fn`.
inline double seconds_of(const std::function<void()>& fn) {
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The median of `runs` timings of `fn` (after one untimed warm-up run).
inline double median_seconds(int runs, const std::function<void()>& fn) {
    fn();
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) t.push_back(seconds_of(fn));
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// Runs a program (found on the search path) with its standard output sent
// to /dev/null and waits; returns its exit status, or -1 when it could not
// run.
inline int run_quietly(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace velmora::bench
