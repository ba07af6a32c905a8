// Shared by the whole-run sync benchmarks: the notes folder they upload
// (notes/area-A/folder-F/note-N.txt, about 2 KB a note, 20 notes to a
// folder, 50 folders to an area), made once per size and reused while its
// stamp matches.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <optional>
#include <string>
#include <vector>

#include "notes_fixture.hpp"

namespace velmora::bench {

inline constexpr std::size_t kSyncNotesPerFolder = 20;
inline constexpr std::size_t kSyncFoldersPerArea = 50;
inline constexpr std::size_t kSyncNoteBytes = 2000;

struct SyncLayout {
    std::size_t notes = 0;
    std::size_t folders = 0;  // the areas included
};

// Where the fixture of `notes` notes lives: its notes folder is
// sync_fixture_dir(n) / "notes".
inline std::filesystem::path sync_fixture_dir(std::size_t notes) {
    return bench_data_dir() / ("sync-run-" + std::to_string(notes));
}

inline SyncLayout ensure_sync_notes(const std::filesystem::path& root, std::size_t notes) {
    namespace fs = std::filesystem;
    SyncLayout out;
    out.notes = notes;
    const std::size_t folders = (notes + kSyncNotesPerFolder - 1) / kSyncNotesPerFolder;
    const std::size_t areas = (folders + kSyncFoldersPerArea - 1) / kSyncFoldersPerArea;
    out.folders = folders + areas;
    const fs::path stamp = root.parent_path() / "fixture.stamp";
    const std::string want = std::to_string(notes) + " v1";
    {
        std::ifstream in(stamp);
        std::string got;
        std::getline(in, got);
        if (got == want && fs::is_directory(root)) return out;
    }
    fs::remove_all(root);
    std::mt19937 rng(20260101);
    for (std::size_t n = 0; n < notes; ++n) {
        const std::size_t folder = n / kSyncNotesPerFolder;
        const fs::path dir = root / ("area-" + std::to_string(folder / kSyncFoldersPerArea)) /
                             ("folder-" + std::to_string(folder));
        if (n % kSyncNotesPerFolder == 0) fs::create_directories(dir);
        std::string text = detail::make_text(rng, kSyncNoteBytes, n % 10 == 0);
        std::ofstream(dir / ("note-" + std::to_string(n) + ".txt"), std::ios::binary) << text;
    }
    std::ofstream(stamp) << want << "\n";
    return out;
}

// Reads every file under `root` once, so that a timed run finds the notes
// in the page cache rather than on the disk (a fixture made in an earlier
// session may have been evicted since).
inline void read_into_page_cache(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::vector<char> buffer(1 << 16);
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        if (!item.is_regular_file()) continue;
        std::ifstream in(item.path(), std::ios::binary);
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()))) {
        }
    }
}

// The note counts named on the command line, `defaults` when none is;
// none (after a usage line on stderr) when an argument is not a count.
inline std::optional<std::vector<std::size_t>> note_counts(int argc, char** argv,
                                                           std::vector<std::size_t> defaults) {
    std::vector<std::size_t> sizes;
    for (int i = 1; i < argc; ++i) {
        char* end = nullptr;
        const unsigned long long n = std::strtoull(argv[i], &end, 10);
        if (end == argv[i] || *end != '\0' || n == 0) {
            std::string shown;
            for (std::size_t d : defaults) shown += (shown.empty() ? "" : " ") + std::to_string(d);
            std::fprintf(stderr, "usage: %s [notes ...]   (default: %s)\n", argv[0], shown.c_str());
            return std::nullopt;
        }
        sizes.push_back(static_cast<std::size_t>(n));
    }
    if (sizes.empty()) return defaults;
    return sizes;
}

}  // namespace velmora::bench
