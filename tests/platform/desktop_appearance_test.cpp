/*
 * Checks how desktop settings are turned into a colour preference and how the watcher follows a
 * change of them. The mapping test needs no services. The portal test puts a fake settings service
 * on the session bus, announces changes through it and polls until the watcher shows the new
 * value; it is skipped without a bus or when the name is taken. The callback only raises an atomic
 * counter, since it may run on another thread.
 */
#include "platform/desktop_appearance.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "support/fake_dbus_service.hpp"

namespace velmora::platform::appearance {
namespace {

using namespace std::chrono_literals;

TEST(Appearance, ValuesOfTheDesktopSettings) {
    // A number without a meaning here, such as 7, counts as no preference and is not an error.
    const std::pair<std::uint32_t, Preference> portal[] = {
        {0, Preference::NoPreference}, {1, Preference::Dark}, {2, Preference::Light}, {7, Preference::NoPreference}};
    for (auto [v, p] : portal) EXPECT_EQ(from_portal(v), p) << v;
    // These values are matched exactly, case included, so "Prefer-Dark" is not recognised.
    const std::pair<const char*, Preference> gsettings[] = {{"prefer-dark", Preference::Dark},
                                                            {"prefer-light", Preference::Light},
                                                            {"default", Preference::NoPreference},
                                                            {"", Preference::NoPreference},
                                                            {"Prefer-Dark", Preference::NoPreference}};
    for (auto [v, p] : gsettings) EXPECT_EQ(from_gsettings(v), p) << v;
    // A theme is dark when its name ends in "dark" after a colon or hyphen, in either case shown.
    // "darkness" merely contains the word.
    const std::pair<const char*, Preference> gtk[] = {{"Adwaita:dark", Preference::Dark},
                                                      {"Yaru-dark", Preference::Dark},
                                                      {"Arc-Dark", Preference::Dark},
                                                      {"Adwaita", Preference::NoPreference},
                                                      {"darkness", Preference::NoPreference},
                                                      {"", Preference::NoPreference}};
    for (auto [v, p] : gtk) EXPECT_EQ(from_gtk_theme(v), p) << v;
    EXPECT_TRUE(is_dark(Preference::Dark));
    EXPECT_FALSE(is_dark(Preference::NoPreference));
    // While nothing is known yet, the answer is not dark.
    EXPECT_FALSE(is_dark(Preference::Unknown));
}

// Describes just what the fake offers. The three signal arguments must match the "(ssv)" sent by
// announce, and the single output the "(v)" of the reply.
constexpr const char* kIntrospection =
    "<node><interface name='org.freedesktop.portal.Settings'>"
    "<method name='ReadOne'><arg type='s' name='namespace' direction='in'/>"
    "<arg type='s' name='key' direction='in'/><arg type='v' name='value' direction='out'/></method>"
    "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
    "</interface></node>";

// The desktop portal's Settings interface on the session bus, answering
// with a colour scheme the test sets and announcing its changes.
class FakePortal {
public:
    explicit FakePortal(std::uint32_t scheme)
        : scheme_(scheme),
          service_({"org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", kIntrospection,
                    [this](const char*, GVariant*, GDBusMethodInvocation* invocation) {
                        // Answers every call with the current scheme, whatever method or key was
                        // asked for. The number is wrapped in a variant, as the output type
                        // demands.
                        g_dbus_method_invocation_return_value(
                            invocation, g_variant_new("(v)", g_variant_new_uint32(scheme_)));
                    }}) {}
    bool ready() const { return service_.ready(); }

    void announce(const char* ns, const char* key, std::uint32_t scheme) {
        // Stored before the signal goes out, so a client that asks again on hearing it gets the
        // new value.
        scheme_ = scheme;
        service_.emit("SettingChanged", g_variant_new("(ssv)", ns, key, g_variant_new_uint32(scheme)));
    }

private:
    // Declared before the service, so it exists before the handler can run and is destroyed after
    // the service.
    std::atomic<std::uint32_t> scheme_;
    test::FakeDbusService service_;
};

bool wait_for(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // The condition is tested before the deadline, so one that already holds succeeds without a
    // sleep.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(Appearance, FollowsThePortalsColourScheme) {
    if (!test::has_session_bus()) GTEST_SKIP() << "no session bus (run through scripts/with-session-services.sh)";
    FakePortal portal(2);
    if (!portal.ready()) GTEST_SKIP() << "cannot own the portal's bus name here";
    std::atomic<int> told{0};
    // Declared after the portal and the counter, so it is destroyed first and its callback never
    // meets a dead counter.
    Watcher watcher([&] { ++told; });
    ASSERT_TRUE(wait_for([&] { return watcher.current() == Preference::Light; }));
    // Learning the first value counts as a change, so the callback has already run once.
    EXPECT_EQ(told, 1);

    portal.announce("org.freedesktop.appearance", "color-scheme", 1);
    ASSERT_TRUE(wait_for([&] { return watcher.current() == Preference::Dark; }));
    EXPECT_EQ(told, 2);

    // Other settings of the portal change nothing.
    portal.announce("org.freedesktop.appearance", "accent-color", 2);
    // This announcement and the one before carry 2, which would mean Light: taking either for the
    // colour scheme would add an extra callback.
    portal.announce("org.gnome.desktop.interface", "color-scheme", 2);
    // Signals from one sender arrive in order, so once this value shows, the two before it have
    // been handled. The total of 3 is Light, Dark and no preference.
    portal.announce("org.freedesktop.appearance", "color-scheme", 0);
    ASSERT_TRUE(wait_for([&] { return watcher.current() == Preference::NoPreference; }));
    EXPECT_EQ(told, 3);
}

TEST(Appearance, AWatcherEndsAtOnceWhateverItIsDoing) {
    // The time covers creating and destroying a watcher back to back, so the destructor has to cut
    // short any start-up still in progress.
    const auto start = std::chrono::steady_clock::now();
    { Watcher watcher(nullptr); }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

}  // namespace
}  // namespace velmora::platform::appearance
