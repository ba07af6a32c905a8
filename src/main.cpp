// Velmora's entry point: logging, the data folders and settings, the
// single-instance lock, then the window with the application in it.
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "ui/shell/app_icon.hpp"
#include "app/instance_lock.hpp"
#include "app/startup_notice.hpp"
#include "app/velm_app.hpp"
#include "config/app_paths.hpp"
#include "config/settings.hpp"
#include "config/test_services.hpp"
#include "i18n/texts.hpp"
#include "platform/message_box.hpp"
#include "platform/process.hpp"
#include "ui/fonts/fonts.hpp"
#include "ui/shell/look.hpp"
#include "ui/shell/main_window.hpp"
#include "ui/shell/message_window.hpp"
#include "ui/shell/window.hpp"
#include "utils/hash.hpp"
#include "utils/heap.hpp"
#include "utils/log.hpp"

using velmora::i18n::Text;

using namespace velmora;

namespace {

// Logs the text under the program's own target (on standard error), then
// shows it titled "Velmora" with one OK button and waits until it is
// closed: through the desktop's dialog program when there is one, else in
// a small window of our own drawn with the interface fonts.
void show_startup_message(const std::string& text, config::Language language) {
    auto log = log::get("Velmora");
    log->error("{}", text);
    auto by_program = platform::show_message_box("Velmora", text);
    if (by_program.ok()) return;
    auto own = ui::show_message_window("Velmora", text, std::string(i18n::texts(language)[Text::Ok]));
    if (!own.ok()) log->warn("cannot show the message: {}; {}", by_program.error().full(), own.error().full());
}

// Ends the process without running static destructors: background job
// threads may still be running, and they own everything they touch.
[[noreturn]] void finish(int status) {
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

// The application's services: Google's and the maker's, or the loopback
// stand-ins a whole-program test names. The stand-in OAuth endpoints keep
// Google's paths.
app::VelmApp::Options app_options_for(const config::TestServices& services) {
    app::VelmApp::Options options;
    options.look = ui::look();
    auto& sync = options.sync_endpoints;
    if (services.drive) sync.drive_base = *services.drive;
    if (services.oauth) {
        sync.auth_url = *services.oauth + "/o/oauth2/v2/auth";
        sync.token_url = *services.oauth + "/token";
        sync.revoke_url = *services.oauth + "/revoke";
    }
    if (services.browser) {
        sync.open_browser = [program = *services.browser](const std::string& url) {
            return platform::run_and_wait({program, url});
        };
    }
    if (services.update) options.update_endpoint.base_url = *services.update;
    return options;
}

// What the start allocates on the window's thread before its first frame,
// some 16 to 20 MB with 20,000 notes.
constexpr std::size_t kStartHeapBytes = std::size_t{16} << 20;

// The digest library reads its configuration and builds its algorithm
// tables on first use, several milliseconds that opening the start-up note
// would otherwise wait for; one digest on a thread of its own does it
// beside the window's creation.
void warm_up_digests() {
    std::thread([] { (void)utils::sha256_hex({}); }).detach();
}

}  // namespace

int main() {
    // Before the window's thread allocates what the start needs.
    utils::grow_heap_in_huge_pages(kStartHeapBytes);
    // Text from the environment's locale (SDL needs it for non-ASCII window
    // titles); numbers keep the C locale's formatting.
    std::setlocale(LC_CTYPE, "");
    const char* filter = std::getenv("VELM_LOG");
    const char* style = std::getenv("VELM_LOG_STYLE");
    log::init(filter ? filter : "velmora=info,warn", style ? style : "");
    const config::TestServices services = config::test_services_from_environment();

    auto discovered = config::AppPaths::discover();
    if (!discovered.ok()) {
        // No settings can be read without the folders: the default language.
        const config::Language language = config::Settings{}.language;
        show_startup_message(std::string(i18n::texts(language)[Text::CannotDetermineDataFolders]) +
                                 discovered.error().full(),
                             language);
        finish(1);
    }
    config::AppPaths paths = std::move(*discovered);
    // A settings file that cannot be used is told in the window once it
    // is open (start_app).
    const config::LoadedSettings loaded = config::load_settings(paths.config_file);
    const config::Settings& settings = loaded.settings;
    paths.apply_settings(settings);
    if (auto st = paths.ensure_dirs(); !st) {
        show_startup_message(std::string(i18n::texts(settings.language)[Text::CannotCreateFolders]) + st.error().full(),
                             settings.language);
        finish(1);
    }

    auto lock = app::InstanceLock::acquire(paths.internal_dir / config::kInstanceLockName);
    switch (lock.outcome()) {
        case app::InstanceLock::Outcome::Held: break;
        case app::InstanceLock::Outcome::Unavailable:
            log::get("velmora::app")->warn("cannot create lock file: {}", lock.error());
            break;
        case app::InstanceLock::Outcome::AlreadyRunning:
            show_startup_message(std::string(i18n::texts(settings.language)[Text::AlreadyRunning]), settings.language);
            lock.release();
            finish(0);
    }

    // The fonts (with the characters of the note the start opens), the
    // icon and the digest library are prepared while the window is being
    // created.
    warm_up_digests();
    const auto& texts = i18n::texts(settings.language);
    ui::fonts::preload({texts.entries.begin(), texts.entries.end()}, settings.font_size,
                       app::startup_note_file(paths, settings));
    ui::WindowOptions options;
    options.icon = [decoded = std::async(std::launch::async, ui::decode_app_icon).share()] { return decoded.get(); };
    options.state_file = paths.internal_dir / config::kWindowStateName;
    std::error_code ec;
    (void)std::filesystem::status(options.state_file, ec);
    options.maximized = ec || !std::filesystem::exists(options.state_file, ec);

    auto create_app = [paths, loaded, app_options = app_options_for(services)](
                          std::shared_ptr<app::Toolkit> toolkit) -> std::unique_ptr<app::AppInterface> {
        return std::make_unique<ui::MainWindow>(app::start_app(std::move(toolkit), paths, loaded, app_options));
    };
    auto status = ui::run_window(options, create_app);
    lock.release();
    if (!status) {
        std::fprintf(stderr, "Error: %s\n", status.error().full().c_str());
        finish(1);
    }
    finish(0);
}
