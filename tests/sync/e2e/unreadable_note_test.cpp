// A note this device cannot read: the user is told once that it cannot be
// read, the run settles in one pass instead of planning the same work
// again and again, and the other device's edit arrives once it can be
// read again.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "support/as_nobody.hpp"
#include "sync/e2e/two_devices.hpp"

namespace velmora::sync::e2e {
namespace {

constexpr uid_t kNobody = velmora::testing::kNobodyId;

// Runs `check` where file permissions hold: as is when the tests run
// unprivileged, else in a child that drops to an unprivileged user (who
// is given `home` first). An empty text means success; "skip: ..." means
// the check could not be made here.
std::string without_privileges(const fs::path& home, const std::function<std::string()>& check) {
    if (::geteuid() != 0) return check();
    for (const auto& e : fs::recursive_directory_iterator(home))
        if (::lchown(e.path().c_str(), kNobody, kNobody) != 0) return "skip: cannot hand the notes to nobody";
    if (::chown(home.c_str(), kNobody, kNobody) != 0) return "skip: cannot hand the notes to nobody";
    fs::permissions(home.parent_path(), fs::perms::others_exec, fs::perm_options::add);
    return velmora::testing::run_without_privileges(check);
}

std::string describe(const SyncReport& r) {
    std::string out = "rounds=" + std::to_string(r.rounds) + " failed=" + std::to_string(r.failed) +
                      " downloaded=" + std::to_string(r.downloaded) + " notices:";
    for (const auto& n : r.notices) out += std::string(" ") + notice_kind_text(n.kind) + ":" + n.path;
    return out;
}

TEST_F(TwoDevices, AnUnreadableNoteIsToldOnceAndTheRunSettlesInOnePass) {
    a.write({{"secret.txt", "v1"}, {"open.txt", "open"}});
    a.sync();
    b.sync();
    expect_converged();
    b.write("secret.txt", "v2 from B 𝄞");
    b.sync();

    ASSERT_EQ(::chmod((a.notes / "secret.txt").c_str(), 0), 0);
    // A fresh start; its Drive token is taken here, where the emulator
    // that must know it runs.
    a.restart();
    ASSERT_TRUE(steps(a.engine()).drive().auth()->access_token(false));
    const std::string outcome = without_privileges(a.notes.parent_path(), [&]() -> std::string {
        std::string out;
        for (int run = 1; run <= 2; ++run) {
            auto report = a.try_sync();
            if (!report) return "run " + std::to_string(run) + " failed: " + ::testing::PrintToString(report.error());
            const bool told = report->notices.size() == 1 && report->notices[0].kind == NoticeKind::Unreadable &&
                              report->notices[0].path == "secret.txt";
            if (report->rounds != 1 || report->failed != 0 || report->downloaded != 0 || !told)
                out += "run " + std::to_string(run) + ": " + describe(*report) + "\n";
        }
        return out;
    });
    if (outcome.rfind("skip: ", 0) == 0) GTEST_SKIP() << outcome.substr(6);
    EXPECT_EQ(outcome, "");
    a.restart();

    // Told once, in the user's words, over both runs.
    std::size_t told = 0;
    for (const auto& m : a.log_messages())
        if (m.find("secret.txt") != std::string::npos) {
            ++told;
            EXPECT_EQ(m, "secret.txt cannot be read (Permission denied); it is not synced until it can be read.");
        }
    EXPECT_EQ(told, 1u);
    // Nothing changed anywhere meanwhile: A's note is as it was, Drive and
    // B hold B's edit, nothing was trashed.
    ASSERT_EQ(::chmod((a.notes / "secret.txt").c_str(), 0644), 0);
    EXPECT_EQ(a.read("secret.txt"), "v1");
    EXPECT_EQ(b.read("secret.txt"), "v2 from B 𝄞");
    EXPECT_EQ(drive_view(emu).tree.at("secret.txt"), "v2 from B 𝄞");
    EXPECT_TRUE(a.trashed().empty());
    EXPECT_TRUE(b.trashed().empty());

    // Readable again: the edit arrives.
    converge();
    EXPECT_EQ(a.read("secret.txt"), "v2 from B 𝄞");
    EXPECT_TRUE(a.conflicts().empty());
    EXPECT_TRUE(conflict_copies(a.tree()).empty()) << show(a.tree());
}

}  // namespace
}  // namespace velmora::sync::e2e
