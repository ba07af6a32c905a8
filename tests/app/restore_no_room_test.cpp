// Room taken on the notes folder's volume after the Restore preview was
// made: the restore refuses, and the user reads why in their language,
// with what it needs and what is free, as the preview would have said.
#include <optional>

#include <gtest/gtest.h>

#include "../backup/small_volume.hpp"
#include "../backup/zip_fixture.hpp"
#include "app_fixture.hpp"
#include "backup/restore_space.hpp"
#include "ui/panels/dialogs.hpp"

using namespace velmora;
using namespace velmora::testing;
namespace dlg = velmora::ui::dialogs;
namespace bg = velmora::app::bg;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// The data folder, notes and backups alike, on a 48 MiB volume of its own.
class RestoreNoRoom : public AppFixture {
protected:
    std::filesystem::path outside = unique_temp("restore-no-room");
    std::optional<backup::fixture::SmallVolume> small{std::in_place, outside / "volume", 48 * kMiB};
    backup::fixture::SmallVolume& volume = *small;

    void SetUp() override {
        if (!volume.mounted()) GTEST_SKIP() << "no small volume for this test: " << volume.mount_error();
        root = volume.root();
        paths = config::AppPaths::with_roots(root / "config.toml", root);
        ASSERT_TRUE(paths.ensure_dirs());
        settings.language = config::Language::Zh;
        make_app();
    }
    void TearDown() override {
        app.reset();
        small.reset();  // unmounted before its folder goes
        std::filesystem::remove_all(outside);
    }

    backup::BackupPreview inspect(const std::filesystem::path& zip) {
        app->spawn_bg([zip, notes = paths.notes_dir] {
            return app::BgMsg(bg::RestoreInspected{backup::inspect_backup(zip, notes)});
        });
        drain(1);
        auto* r = dialog_as<dlg::kind::RestoreBackup>();
        EXPECT_TRUE(r);
        auto preview = r ? r->preview : backup::BackupPreview{};
        app->dialog.close();
        return preview;
    }
};

TEST_F(RestoreNoRoom, SpaceTakenAfterThePreviewIsToldInTheUsersLanguage) {
    write("keep.txt", "mine");
    const auto zip = outside / "backup.zip";
    backup::fixture::make_zip(zip, {{"big.txt", std::string(12 * kMiB, 'b')}, {"keep.txt", "theirs"}});
    const auto preview = inspect(zip);
    ASSERT_FALSE(dlg::restore_refusal(preview, false, app->tr()));

    volume.fill("filler", volume.free_bytes() - 8 * kMiB);
    dlg::answer_restore(*app, dlg::kind::RestoreBackup{preview, false});
    drain(1);

    auto* m = dialog_as<dlg::kind::Message>();
    ASSERT_TRUE(m);
    const auto lacking = backup::space_shortfall(preview, false, *backup::volume_space(paths.notes_dir));
    ASSERT_TRUE(lacking);
    EXPECT_EQ(m->text, app::dialogs::no_room_text(*lacking, i18n::ZH));
    EXPECT_NE(m->text.find("空間不足"), std::string::npos) << m->text;
    EXPECT_EQ(m->text.find("space"), std::string::npos) << m->text;
    EXPECT_EQ(read("keep.txt"), "mine");
    EXPECT_FALSE(exists("big.txt"));
}

// Any other failure of the restore is still told with its own cause.
TEST_F(RestoreNoRoom, AnotherFailureKeepsItsCause) {
    const auto zip = outside / "backup.zip";
    backup::fixture::make_zip(zip, {{"a.txt", "a"}});
    const auto preview = inspect(zip);
    std::filesystem::remove(zip);
    dlg::answer_restore(*app, dlg::kind::RestoreBackup{preview, false});
    drain(1);
    auto* m = dialog_as<dlg::kind::Message>();
    ASSERT_TRUE(m);
    EXPECT_NE(m->text.find(zip.filename().string()), std::string::npos) << m->text;
}

}  // namespace
