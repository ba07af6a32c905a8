// What the window says at start about a settings file that could not be
// used, and the application as the program starts it.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "app/velm_app.hpp"
#include "config/app_paths.hpp"
#include "config/settings.hpp"
#include "notes/paths.hpp"
#include "app/dialog.hpp"

namespace velmora::app {

// The message for a settings file that exists but could not be used; none
// when the file was read or is simply missing. The language setting is
// lost with the file, so the message is given in both languages.
std::optional<dialogs::kind::Message> settings_notice(const config::LoadedSettings& loaded,
                                                          const config::AppPaths& paths);

// The last note, when the settings ask a start to open it and it is a
// file; none when a start opens the to-do note (VelmApp::open_startup_note).
std::optional<notes::paths::RelPath> startup_last_note(const config::AppPaths& paths, const config::Settings& settings);

// The file of the note a start opens, known before the application
// exists (so that its characters join the first font atlas).
std::filesystem::path startup_note_file(const config::AppPaths& paths, const config::Settings& settings);

// VelmApp over the paths and the loaded settings, with the settings
// notice open when there is one.
std::unique_ptr<VelmApp> start_app(std::shared_ptr<Toolkit> toolkit, config::AppPaths paths,
                                   const config::LoadedSettings& loaded, VelmApp::Options options = {});

}  // namespace velmora::app
