// A real browser for sign-in tests: Debian's headless Chromium, started by
// the opener with a fresh profile. It loads the authorization address,
// follows the redirect to the loopback listener and prints the DOM of the
// page it ends on.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "sync/google_drive/sign_in.hpp"
#include "support/temp_dir.hpp"

namespace velmora::testing {

class ChromiumBrowser {
public:
    // The chromium program on the search path; none when not installed.
    static std::optional<std::string> find();

    ChromiumBrowser();
    ~ChromiumBrowser();
    ChromiumBrowser(const ChromiumBrowser&) = delete;
    ChromiumBrowser& operator=(const ChromiumBrowser&) = delete;

    // Starts chromium on the address and returns at once.
    sync::google_drive::auth::BrowserOpener opener();

    // The printed DOM once chromium has exited; empty when it did not
    // finish within `limit` (it is then stopped).
    std::string dom(std::chrono::seconds limit = std::chrono::seconds(120));

private:
    std::unique_ptr<test::TempDir> profile_;
    int pid_ = -1;
    std::future<std::string> output_;
};

}  // namespace velmora::testing
