/*
 * Finds an installed dialog program, builds the command line that program understands, runs it and
 * turns its exit status and output into a path, a cancel or an error. pick_file and pick_folder
 * both go through find_program, then their own argument builder, then run_picker, which leaves the
 * child process to run_capture. No state is kept between calls.
 */
#include "platform/picker.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace velmora::platform {

std::optional<std::string> find_program(const std::vector<std::string>& names) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    // Names outrank folders: the whole search path is tried for the first name before the second
    // is looked at. With PATH "/a:/b", kdialog in /a and zenity in /b, asking for zenity then
    // kdialog gives "/b/zenity".
    for (const auto& name : names) {
        std::size_t start = 0;
        while (start <= dirs.size()) {
            auto end = dirs.find(':', start);
            std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
            // An empty entry, as in "/usr/bin::/bin", is skipped and not taken as the current
            // folder.
            if (!dir.empty()) {
                std::string full = dir + "/" + name;
                if (::access(full.c_str(), X_OK) == 0) return full;
            }
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    return std::nullopt;
}

namespace {

bool is_kdialog(const std::string& program) {
    // Compares the last seven characters, so a full path such as "/usr/bin/kdialog" matches; the
    // size test keeps the subtraction from wrapping on shorter names.
    return program.size() >= 7 && program.compare(program.size() - 7, 7, "kdialog") == 0;
}

// The program's own option that keeps its window above the parent.
void attach(std::vector<std::string>& argv, bool kde, ParentWindow parent) {
    if (!parent) return;
    if (kde) {
        // Goes right after the program name, ahead of the dialog option and its positional values;
        // argv must already hold the program.
        argv.insert(argv.begin() + 1, {"--attach", std::to_string(*parent)});
    } else {
        argv.push_back("--attach=" + std::to_string(*parent));
    }
}

}  // namespace

std::vector<std::string> file_picker_argv(const std::string& program, const std::string& title,
                                          const std::optional<FileFilter>& filter,
                                          const std::optional<std::filesystem::path>& start_dir,
                                          ParentWindow parent) {
    const bool kde = is_kdialog(program);
    std::vector<std::string> argv;
    if (kde) {
        // kdialog takes the start folder and the filter by position, so a start value is given
        // even when there is none to use; otherwise the filter would land in its place. A ZIP
        // filter becomes "ZIP (*.zip)" here and "ZIP | *.zip" for zenity.
        argv = {program, "--title", title, "--getopenfilename",
                start_dir ? start_dir->string() + "/" : std::string(".")};
        if (filter) argv.push_back(filter->name + " (*." + filter->extension + ")");
    } else {
        argv = {program, "--file-selection", "--title=" + title};
        // The trailing slash makes zenity open inside the folder instead of selecting it within
        // its parent.
        if (start_dir) argv.push_back("--filename=" + start_dir->string() + "/");
        if (filter) argv.push_back("--file-filter=" + filter->name + " | *." + filter->extension);
    }
    attach(argv, kde, parent);
    return argv;
}

std::vector<std::string> folder_picker_argv(const std::string& program, const std::string& title,
                                            const std::optional<std::filesystem::path>& start_dir,
                                            ParentWindow parent) {
    const bool kde = is_kdialog(program);
    std::vector<std::string> argv;
    if (kde) {
        argv = {program, "--title", title, "--getexistingdirectory",
                start_dir ? start_dir->string() : std::string(".")};
    } else {
        argv = {program, "--file-selection", "--directory", "--title=" + title};
        if (start_dir) argv.push_back("--filename=" + start_dir->string() + "/");
    }
    attach(argv, kde, parent);
    return argv;
}

// argv must not be empty, and argv[0] must be a usable path, because posix_spawn does not search
// PATH; find_program supplies such a path.
Result<std::string> run_capture(const std::vector<std::string>& argv, int& status) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return Error::from_errno("creating a pipe", errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both pipe ends close on exec, but the duplicate on standard output does not inherit that
    // flag, so it is the child's one link to the pipe.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    // The parent's write end has to be closed as well, or the read loop below would never see the
    // end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return Error::from_errno("starting " + argv[0], rc);
    }
    // The output is drained before waitpid: a child that filled the pipe would block on writing
    // while the parent waited for it to exit.
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    ::close(fds[0]);
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return out;
}

namespace {

PickResult run_picker(const std::vector<std::string>& argv) {
    int status = 0;
    auto out = run_capture(argv, status);
    if (!out.ok()) return Error(PickerFailure::Failed, out.error().full());
    // Status 1 is a normal outcome and gives an ok result with no path in it, which callers can
    // tell apart from an Error.
    if (status == 1) return std::optional<std::filesystem::path>();  // cancelled
    if (status != 0) return Error(PickerFailure::Failed, argv[0] + " ended with status " + std::to_string(status));
    // The dialog ends its answer with a newline that is not part of the path: "/home/a.zip\n"
    // becomes "/home/a.zip". Nothing left after trimming counts as a cancel.
    std::string text = std::move(*out);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.empty()) return std::optional<std::filesystem::path>();
    return std::optional<std::filesystem::path>(std::filesystem::path(text));
}

Error no_picker() {
    return Error(PickerFailure::NotInstalled, "no file chooser found: install zenity or kdialog");
}

}  // namespace

PickResult pick_file(const std::string& title, const std::optional<FileFilter>& filter,
                     const std::optional<std::filesystem::path>& start_dir, ParentWindow parent) {
    auto program = find_program({"zenity", "kdialog"});
    if (!program) return no_picker();
    return run_picker(file_picker_argv(*program, title, filter, start_dir, parent));
}

PickResult pick_folder(const std::string& title, const std::optional<std::filesystem::path>& start_dir,
                       ParentWindow parent) {
    auto program = find_program({"zenity", "kdialog"});
    if (!program) return no_picker();
    return run_picker(folder_picker_argv(*program, title, start_dir, parent));
}

}  // namespace velmora::platform
