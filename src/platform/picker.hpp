// Native file and folder pickers on Linux: zenity, or kdialog, run as a
// child process with an argument vector (no shell), blocking the caller
// until the user closes the dialog.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "utils/result.hpp"

namespace velmora::platform {

struct FileFilter {
    std::string name;        // "ZIP"
    std::string extension;   // "zip" (without the dot)
};

// Why no path came back, as the kind of the Error (`error.is(...)`).
enum class PickerFailure : std::uint8_t {
    NotInstalled = 1,  // neither zenity nor kdialog is on the search path
    Failed,            // the program could not start or ended with an error
};

// What a picker run gave: a chosen path, or nothing when cancelled.
// An error when no picker program exists or it failed.
using PickResult = Result<std::optional<std::filesystem::path>>;

// The X11 id of the window a picker belongs to: the picker is attached to
// it (kept above it, like a dialog of its own); none: a free window.
using ParentWindow = std::optional<std::uint64_t>;

PickResult pick_file(const std::string& title, const std::optional<FileFilter>& filter,
                     const std::optional<std::filesystem::path>& start_dir, ParentWindow parent = std::nullopt);
PickResult pick_folder(const std::string& title, const std::optional<std::filesystem::path>& start_dir,
                       ParentWindow parent = std::nullopt);

// The argument vectors used (tests check them; "zenity" or "kdialog").
std::vector<std::string> file_picker_argv(const std::string& program, const std::string& title,
                                          const std::optional<FileFilter>& filter,
                                          const std::optional<std::filesystem::path>& start_dir,
                                          ParentWindow parent = std::nullopt);
std::vector<std::string> folder_picker_argv(const std::string& program, const std::string& title,
                                            const std::optional<std::filesystem::path>& start_dir,
                                            ParentWindow parent = std::nullopt);

// Runs argv and collects its standard output; the exit status goes to
// `status`. An error when the program cannot be started.
Result<std::string> run_capture(const std::vector<std::string>& argv, int& status);

// The first of the programs found on the search path, if any.
std::optional<std::string> find_program(const std::vector<std::string>& names);

}  // namespace velmora::platform
