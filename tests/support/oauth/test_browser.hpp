// Browser stand-ins for sign-in tests: openers that follow the OAuth
// emulator's redirect to the loopback listener, the way a browser would,
// on a thread of their own (the opener itself returns at once, as xdg-open
// does).
#pragma once

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "sync/google_drive/sign_in.hpp"

namespace velmora::testing {

// What the stand-in browser saw.
struct BrowserVisit {
    std::string auth_url;     // the address it was asked to open
    int auth_status = 0;      // the authorization endpoint's status
    std::string location;     // where it was redirected
    int page_status = 0;      // the loopback listener's status (0: no answer)
    std::string page;         // the loopback listener's page
};

class FollowingBrowser {
public:
    // An opener that visits the address and follows one redirect.
    sync::google_drive::auth::BrowserOpener opener();
    // Waits for the visit started by the opener (at most 60 s).
    BrowserVisit visit();
    bool opened() const { return started_.load(); }

private:
    std::atomic<bool> started_{false};
    std::shared_future<BrowserVisit> visit_;
};

// Plain GET of an http://127.0.0.1 address; redirects are not followed.
struct PlainAnswer {
    int status = 0;  // 0: no answer
    std::string location;
    std::string body;
};
PlainAnswer plain_get(const std::string& url);

}  // namespace velmora::testing
