// "Keep cloud / other" cut short by a crash at each of its steps (a child
// process ends abruptly there), then a fresh start of the whole application
// on the same files: the user's own version is in the desktop trash (GIO,
// in this program's private data folder) under the note's own path, the
// other version is the note, and no hidden folder holds either.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include "app_fixture.hpp"
#include "platform/trash.hpp"
#include "app/settings_apply.hpp"

using namespace velmora;
using namespace velmora::testing;
namespace fs = std::filesystem;

namespace {

const std::string kMine = "\xA4\xA4\xA4\xE5 mine\r\n";
const std::string kTheirs = "\xEF\xBB\xBFone\r\n\xA4\xE5 theirs\r\n";
const std::string kCopy = "n_conflict_pc_20261215_100405.txt";
constexpr int kCrashed = 42;

enum class Step { WhenTheTrashIsAsked, RightAfterTheTrashTookIt };

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string percent_decoded(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// The desktop trash's records: the path each item came from -> its bytes.
std::multimap<std::string, std::string> desktop_trash() {
    std::multimap<std::string, std::string> out;
    const fs::path trash = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash";
    std::error_code ec;
    for (fs::directory_iterator it(trash / "info", ec), end; !ec && it != end; it.increment(ec)) {
        std::ifstream info(it->path());
        std::string line, from;
        while (std::getline(info, line))
            if (line.starts_with("Path=")) from = percent_decoded(line.substr(5));
        const std::string name = it->path().stem().string();  // without ".trashinfo"
        out.emplace(from, slurp(trash / "files" / name));
    }
    return out;
}

class ConflictCrash : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        settings.use_os_trash = true;
        app->settings.use_os_trash = true;
    }

    // Runs "Keep cloud / other" on the one listed copy in a child process
    // that ends abruptly at `step`. True when it ended there.
    bool crashed_keeping_other(Step step) {
        app->open_conflicts();
        drain(1);
        if (!app->conflicts_view || app->conflicts_view->copies.size() != 1) return false;
        const auto copy = app->conflicts_view->copies.front();
        const pid_t pid = ::fork();
        if (pid < 0) return false;
        if (pid == 0) {
            // Only this thread lives on in the child: a lock another thread
            // of the parent held must not stop it.
            app->manager.io_lock = std::make_shared<std::mutex>();
            app->manager.system_trash = [step](const fs::path& p) -> Status {
                if (step == Step::RightAfterTheTrashTookIt && !platform::move_to_system_trash(p)) ::_exit(1);
                ::_exit(kCrashed);
            };
            app->apply_conflict_action(app::conflict_action::KeepOther{}, copy);
            ::_exit(0);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == kCrashed;
    }

    // A fresh start on the same data folder, up to the note tree that the
    // start-up job reads once it has dealt with what the crash left.
    void start_afresh() {
        make_app();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (app->tree.empty() && std::chrono::steady_clock::now() < deadline) drain(1);
        ASSERT_FALSE(app->tree.empty());
    }

    // Regular files below the notes folder inside a hidden folder.
    std::vector<std::string> hidden_files() const {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(paths.notes_dir)) {
            if (!e.is_regular_file()) continue;
            const fs::path rel = e.path().lexically_relative(paths.notes_dir);
            for (const auto& part : rel.parent_path())
                if (part.string().starts_with(".")) out.push_back(rel.string());
        }
        return out;
    }
};

TEST_F(ConflictCrash, AFreshStartFinishesKeepOtherAndTheUsersVersionIsInTheDesktopTrash) {
    for (Step step : {Step::WhenTheTrashIsAsked, Step::RightAfterTheTrashTookIt}) {
        SCOPED_TRACE(step == Step::WhenTheTrashIsAsked ? "crash when the trash is asked"
                                                       : "crash right after the trash took the old version");
        fs::remove_all(paths.notes_dir);
        fs::remove_all(fs::path(std::getenv("XDG_DATA_HOME")) / "Trash");
        write("n.txt", kMine);
        write(kCopy, kTheirs);
        make_app();
        ASSERT_TRUE(crashed_keeping_other(step));
        start_afresh();

        EXPECT_EQ(hidden_files(), std::vector<std::string>{});
        EXPECT_EQ(read("n.txt"), kTheirs);
        const auto trash = desktop_trash();
        const auto [from, to] = trash.equal_range(note_path("n.txt").string());
        ASSERT_EQ(std::distance(from, to), 1) << "one trash record names the note's own path";
        EXPECT_EQ(from->second, kMine);
        // The copy is still listed, so the choice can be taken again.
        EXPECT_EQ(read(kCopy), kTheirs);
    }
}

// The same crash in a notes folder that the app takes up later, chosen in
// Settings: taking it up deals with what the crash left exactly as a start
// does (the user's version in the desktop trash the setting names, under
// the note's own path), and on the folder's start-up job.
TEST_F(ConflictCrash, ANotesFolderChosenInSettingsIsDealtWithAsAtStart) {
    write("n.txt", kMine);
    write(kCopy, kTheirs);
    make_app();
    ASSERT_TRUE(crashed_keeping_other(Step::WhenTheTrashIsAsked));

    const fs::path crashed = paths.notes_dir, elsewhere = root / "Elsewhere";
    paths.notes_dir = elsewhere;
    settings.notes_dir = elsewhere.string();
    write("other.txt", "another folder\n");
    start_afresh();
    paths.notes_dir = crashed;
    config::Settings next = app->settings;
    next.notes_dir = crashed.string();
    app::settings_view::apply_settings_copy(*app, next);
    ASSERT_EQ(app->paths.notes_dir, crashed);
    app->tree.clear();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (app->tree.empty() && std::chrono::steady_clock::now() < deadline) drain(1);
    ASSERT_FALSE(app->tree.empty());

    EXPECT_EQ(hidden_files(), std::vector<std::string>{});
    EXPECT_EQ(read("n.txt"), kTheirs);
    const auto trash = desktop_trash();
    const auto [from, to] = trash.equal_range(note_path("n.txt").string());
    ASSERT_EQ(std::distance(from, to), 1) << "the user's version is in the desktop trash under the note's path";
    EXPECT_EQ(from->second, kMine);
}

}  // namespace
