/*
 * Plays the browser's part with plain HTTP requests. The opener starts a background task and
 * returns; the task requests the address, follows one redirect and records both answers in a
 * BrowserVisit. visit() collects that record through a shared future, so it can be called more
 * than once.
 */
#include "support/oauth/test_browser.hpp"

#include <chrono>

#include <httplib.h>

namespace velmora::testing {

PlainAnswer plain_get(const std::string& url) {
    const std::string prefix = "http://";
    PlainAnswer out;
    if (url.rfind(prefix, 0) != 0) return out;
    const std::size_t slash = url.find('/', prefix.size());
    const std::string host_port = url.substr(prefix.size(), slash - prefix.size());
    const std::string target = slash == std::string::npos ? "/" : url.substr(slash);
    httplib::Client client("http://" + host_port);
    client.set_connection_timeout(std::chrono::seconds(10));
    client.set_read_timeout(std::chrono::seconds(30));
    client.set_follow_location(false);
    // The address goes out as it is, like a browser sends it.
    client.set_url_encode(false);
    auto res = client.Get(target);
    if (!res) return out;
    out.status = res->status;
    out.location = res->get_header_value("Location");
    out.body = res->body;
    return out;
}

sync::google_drive::auth::BrowserOpener FollowingBrowser::opener() {
    return [this](const std::string& url) -> Status {
        visit_ = std::async(std::launch::async, [url] {
                     BrowserVisit v;
                     v.auth_url = url;
                     const PlainAnswer auth = plain_get(url);
                     v.auth_status = auth.status;
                     v.location = auth.location;
                     // Integer division picks the whole 3xx class: 302 / 100 is 3.
                     if (auth.status / 100 == 3 && !auth.location.empty()) {
                         const PlainAnswer page = plain_get(auth.location);
                         v.page_status = page.status;
                         v.page = page.body;
                     }
                     return v;
                 }).share();
        // Set after visit_, so once opened() is true there is a future to wait on.
        started_ = true;
        return {};
    };
}

BrowserVisit FollowingBrowser::visit() {
    if (!started_) return {};
    if (visit_.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return {};
    return visit_.get();
}

}  // namespace velmora::testing
