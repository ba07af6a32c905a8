// The Restore dialog refuses a backup that does not fit on the notes
// folder's volume: it says how much the restore needs and how much is
// free, and its Restore button does nothing until the choice fits.
#include <gtest/gtest.h>

#include "click_fixture.hpp"
#include "i18n/texts.hpp"
#include "ui/panels/dialogs.hpp"
#include "ui/shell/theme.hpp"

using namespace velmora;
using namespace velmora::testing;
namespace dlg = velmora::ui::dialogs;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// 30 MiB of new notes and 40 MiB that would replace changed ones, on a
// volume with 50 MiB free: the new ones fit with their margin, all of them
// do not.
backup::BackupPreview tight_preview() {
    backup::BackupPreview p;
    p.archive = "/nowhere/backup.zip";
    p.items = {{*notes::paths::RelPath::parse("new.bin"), 30 * kMiB, backup::RestoreKind::New},
               {*notes::paths::RelPath::parse("changed.bin"), 40 * kMiB, backup::RestoreKind::Overwrite}};
    p.total_size = 70 * kMiB;
    p.space = {50 * kMiB, 4096};
    return p;
}

TEST(RestoreRefusal, NamesNeededAndFreeSpaceInBothLanguages) {
    const auto preview = tight_preview();
    EXPECT_FALSE(dlg::restore_refusal(preview, false, i18n::EN));
    EXPECT_FALSE(dlg::restore_refusal(preview, false, i18n::ZH));
    EXPECT_EQ(dlg::restore_refusal(preview, true, i18n::EN),
              "Not enough free space to restore: it needs 86.0 MB, but only 50.0 MB is free on the notes folder's "
              "drive. Free up space first, or leave existing files as they are.");
    EXPECT_EQ(dlg::restore_refusal(preview, true, i18n::ZH),
              "空間不足，無法還原：需要 86.0 MB，但筆記資料夾所在的磁碟只剩 50.0 MB。請先騰出空間，或不勾選覆蓋現有檔案。");
}

class RestoreDialog : public ClickFixture {
protected:
    // Whether the dialog's window drew anything in `colour` last frame.
    static bool dialog_drawn_with(ImU32 colour) {
        ImGuiWindow* w = window("##velm-dialog");
        if (!w) return false;
        for (const ImDrawVert& v : w->DrawList->VtxBuffer)
            if (v.col == colour) return true;
        return false;
    }
};

TEST_F(RestoreDialog, RestoreStartsOnlyOnceTheChoiceFits) {
    app->dialog.show(dlg::kind::RestoreBackup{tight_preview(), true});
    frames(2);
    ASSERT_TRUE(dialog_shown());
    EXPECT_TRUE(dialog_drawn_with(ui::theme::kWarning));

    click(dialog_button("Restore", 0));
    EXPECT_TRUE(dialog_shown());
    EXPECT_TRUE(app->dialog.is_open());
    EXPECT_FALSE(app->jobs.busy());
    dlg::answer_restore(*app, dlg::kind::RestoreBackup{tight_preview(), true});
    EXPECT_FALSE(app->jobs.busy());

    // Leaving changed files as they are makes it fit.
    ImGuiWindow* w = window("##velm-dialog");
    click(centre_of(w, id_in(w, {"Overwrite existing files (otherwise only missing files are restored)"})));
    ASSERT_TRUE(app->dialog.is_open());
    EXPECT_FALSE(std::get<dlg::kind::RestoreBackup>(*app->dialog.current()).overwrite);
    frame();
    EXPECT_FALSE(dialog_drawn_with(ui::theme::kWarning));
    click(dialog_button("Restore", 0));
    EXPECT_FALSE(app->dialog.is_open());
    EXPECT_EQ(app->jobs.busy(), "Restore from backup…");
    drain(1);  // the archive is not there: the job answers with its error
    EXPECT_FALSE(app->jobs.busy());
}

}  // namespace
