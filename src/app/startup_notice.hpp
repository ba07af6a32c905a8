// What the window says at start about a settings file that could not be
// used, and the application as the program starts it.
#pragma once

#include <memory>
#include <optional>

#include "app/velm_app.hpp"
#include "config/app_paths.hpp"
#include "config/settings.hpp"
#include "app/dialog.hpp"

namespace velmora::app {

// The message for a settings file that exists but could not be used; none
// when the file was read or is simply missing. The language setting is
// lost with the file, so the message is given in both languages.
std::optional<dialogs::kind::Message> settings_notice(const config::LoadedSettings& loaded,
                                                          const config::AppPaths& paths);

// VelmApp over the paths and the loaded settings, with the settings
// notice open when there is one.
std::unique_ptr<VelmApp> start_app(std::shared_ptr<Toolkit> toolkit, config::AppPaths paths,
                                   const config::LoadedSettings& loaded, VelmApp::Options options = {});

}  // namespace velmora::app
