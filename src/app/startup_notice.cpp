/*
 * Starts the application and, when loading the settings reported a problem, opens a notice that
 * names the file, the problem and the notes folder in use. The notice is a plain message built
 * from the load result and the paths, with the Chinese text before the English.
 */
#include "app/startup_notice.hpp"

#include "utils/utf8.hpp"

namespace velmora::app {

namespace {

std::string shown(const std::filesystem::path& path) { return utils::to_utf8_lossy(path.native()); }

}  // namespace

std::optional<dialogs::kind::Message> settings_notice(const config::LoadedSettings& loaded,
                                                          const config::AppPaths& paths) {
    if (!loaded.problem) return std::nullopt;
    const std::string file = shown(paths.config_file);
    const std::string notes = shown(paths.notes_dir);
    std::string zh = "無法使用設定檔 " + file + "：" + *loaded.problem + "\n本次以預設設定啟動，筆記資料夾為 " +
                     notes + "。";
    std::string en = "The settings file " + file + " could not be used: " + *loaded.problem +
                     "\nVelmora started with the default settings; the notes folder is " + notes + ".";
    // The sentence about the kept copy is added to both languages only when a copy exists.
    if (loaded.kept_copy) {
        zh += "原設定檔已保存為 " + shown(*loaded.kept_copy) + "。";
        en += " The file was kept as " + shown(*loaded.kept_copy) + ".";
    }
    return dialogs::kind::Message{"Velmora", zh + "\n\n" + en};
}

std::unique_ptr<VelmApp> start_app(std::shared_ptr<Toolkit> toolkit, config::AppPaths paths,
                                   const config::LoadedSettings& loaded, VelmApp::Options options) {
    // Must come before the application is built, because `paths` is moved into it there.
    auto notice = settings_notice(loaded, paths);
    auto app = std::make_unique<VelmApp>(std::move(toolkit), std::move(paths), loaded.settings, options);
    if (notice) app->dialog.show(std::move(*notice));
    return app;
}

}  // namespace velmora::app
