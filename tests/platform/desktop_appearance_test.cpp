#include "platform/desktop_appearance.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace velmora::platform::appearance {
namespace {

using namespace std::chrono_literals;

TEST(Appearance, ValuesOfTheDesktopSettings) {
    const std::pair<std::uint32_t, Preference> portal[] = {
        {0, Preference::NoPreference}, {1, Preference::Dark}, {2, Preference::Light}, {7, Preference::NoPreference}};
    for (auto [v, p] : portal) EXPECT_EQ(from_portal(v), p) << v;
    const std::pair<const char*, Preference> gsettings[] = {{"prefer-dark", Preference::Dark},
                                                            {"prefer-light", Preference::Light},
                                                            {"default", Preference::NoPreference},
                                                            {"", Preference::NoPreference},
                                                            {"Prefer-Dark", Preference::NoPreference}};
    for (auto [v, p] : gsettings) EXPECT_EQ(from_gsettings(v), p) << v;
    const std::pair<const char*, Preference> gtk[] = {{"Adwaita:dark", Preference::Dark},
                                                      {"Yaru-dark", Preference::Dark},
                                                      {"Arc-Dark", Preference::Dark},
                                                      {"Adwaita", Preference::NoPreference},
                                                      {"darkness", Preference::NoPreference},
                                                      {"", Preference::NoPreference}};
    for (auto [v, p] : gtk) EXPECT_EQ(from_gtk_theme(v), p) << v;
    EXPECT_TRUE(is_dark(Preference::Dark));
    EXPECT_FALSE(is_dark(Preference::NoPreference));
    EXPECT_FALSE(is_dark(Preference::Unknown));
}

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
    explicit FakePortal(std::uint32_t scheme) : scheme_(scheme) {
        thread_ = std::thread([this] { run(); });
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!ready_ && !failed_ && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    }
    ~FakePortal() {
        if (loop_) g_main_loop_quit(loop_);
        thread_.join();
    }
    bool ready() const { return ready_; }

    void announce(const char* ns, const char* key, std::uint32_t scheme) {
        scheme_ = scheme;
        g_dbus_connection_emit_signal(bus_, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                      "SettingChanged", g_variant_new("(ssv)", ns, key, g_variant_new_uint32(scheme)),
                                      nullptr);
        g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
    }

private:
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                        GDBusMethodInvocation* inv, gpointer self) {
        const std::uint32_t v = static_cast<FakePortal*>(self)->scheme_;
        g_dbus_method_invocation_return_value(inv, g_variant_new("(v)", g_variant_new_uint32(v)));
    }

    void run() {
        GMainContext* ctx = g_main_context_new();
        g_main_context_push_thread_default(ctx);
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        if (!bus_ || !info) {
            failed_ = true;
        } else {
            static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
            g_dbus_connection_register_object(bus_, "/org/freedesktop/portal/desktop", info->interfaces[0], &vtable, this,
                                              nullptr, nullptr);
            GVariant* r = g_dbus_connection_call_sync(
                bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            guint32 reply = 0;
            if (r) {
                g_variant_get(r, "(u)", &reply);
                g_variant_unref(r);
            }
            if (reply == 1 /* PRIMARY_OWNER */) {
                loop_ = g_main_loop_new(ctx, FALSE);
                ready_ = true;
                g_main_loop_run(loop_);
                g_main_loop_unref(loop_);
            } else {
                failed_ = true;
            }
        }
        if (info) g_dbus_node_info_unref(info);
        if (bus_) g_object_unref(bus_);
        g_main_context_pop_thread_default(ctx);
        g_main_context_unref(ctx);
    }

    std::atomic<std::uint32_t> scheme_;
    std::thread thread_;
    std::atomic<bool> ready_{false}, failed_{false};
    GDBusConnection* bus_ = nullptr;
    GMainLoop* loop_ = nullptr;
};

bool wait_for(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(Appearance, FollowsThePortalsColourScheme) {
    const char* addr = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!addr || !*addr) GTEST_SKIP() << "no session bus (run through scripts/with-session-services.sh)";
    FakePortal portal(2);
    if (!portal.ready()) GTEST_SKIP() << "cannot own the portal's bus name here";
    std::atomic<int> told{0};
    Watcher watcher([&] { ++told; });
    ASSERT_TRUE(wait_for([&] { return watcher.current() == Preference::Light; }));
    EXPECT_EQ(told, 1);

    portal.announce("org.freedesktop.appearance", "color-scheme", 1);
    ASSERT_TRUE(wait_for([&] { return watcher.current() == Preference::Dark; }));
    EXPECT_EQ(told, 2);

    // Other settings of the portal change nothing.
    portal.announce("org.freedesktop.appearance", "accent-color", 2);
    portal.announce("org.gnome.desktop.interface", "color-scheme", 2);
    portal.announce("org.freedesktop.appearance", "color-scheme", 0);
    ASSERT_TRUE(wait_for([&] { return watcher.current() == Preference::NoPreference; }));
    EXPECT_EQ(told, 3);
}

TEST(Appearance, AWatcherEndsAtOnceWhateverItIsDoing) {
    const auto start = std::chrono::steady_clock::now();
    { Watcher watcher(nullptr); }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

}  // namespace
}  // namespace velmora::platform::appearance
