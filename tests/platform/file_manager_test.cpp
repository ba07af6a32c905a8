#include "platform/file_manager.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "support/fake_program.hpp"
#include "support/temp_dir.hpp"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kIntrospection =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' name='uris' direction='in'/>"
    "<arg type='s' name='startup_id' direction='in'/></method>"
    "</interface></node>";

// A file manager on the session bus, served from a thread of its own,
// that records the addresses it was asked to show.
class FakeFileManager {
public:
    FakeFileManager() {
        thread_ = std::thread([this] { run(); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!ready_ && !failed_ && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~FakeFileManager() {
        if (loop_) g_main_loop_quit(loop_);
        thread_.join();
    }
    bool ready() const { return ready_; }
    std::vector<std::string> shown() {
        std::lock_guard lock(mu_);
        return shown_;
    }

private:
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* params, GDBusMethodInvocation* inv, gpointer self_ptr) {
        auto* self = static_cast<FakeFileManager*>(self_ptr);
        if (g_strcmp0(method, "ShowItems") == 0) {
            GVariantIter* it = nullptr;
            const gchar* startup = nullptr;
            g_variant_get(params, "(as&s)", &it, &startup);
            const gchar* uri = nullptr;
            std::lock_guard lock(self->mu_);
            while (g_variant_iter_next(it, "&s", &uri)) self->shown_.emplace_back(uri);
            g_variant_iter_free(it);
        }
        g_dbus_method_invocation_return_value(inv, nullptr);
    }

    void run() {
        GMainContext* ctx = g_main_context_new();
        g_main_context_push_thread_default(ctx);
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        if (!bus || !info) {
            failed_ = true;
        } else {
            static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
            g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", info->interfaces[0], &vtable,
                                              this, nullptr, nullptr);
            GVariant* r = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.FileManager1", 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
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
        if (bus) g_object_unref(bus);
        g_main_context_pop_thread_default(ctx);
        g_main_context_unref(ctx);
    }

    std::thread thread_;
    std::atomic<bool> ready_{false}, failed_{false};
    GMainLoop* loop_ = nullptr;
    std::mutex mu_;
    std::vector<std::string> shown_;
};

TEST(FileManager, ShowItemsOverTheSessionBus) {
    const char* addr = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!addr || !*addr) GTEST_SKIP() << "no session bus (run through scripts/with-session-services.sh)";
    test::TempDir tmp;
    test::FakeProgram opener(tmp / "bin", "xdg-open");
    FakeFileManager fm;
    if (!fm.ready()) GTEST_SKIP() << "cannot own the file manager's bus name here";
    test::write_file(tmp / "dir with space/n\xC3\xA4te.txt", "x");
    Status s = show_in_file_manager(tmp / "dir with space/n\xC3\xA4te.txt");
    ASSERT_TRUE(s.ok()) << s.error().full();
    const auto shown = fm.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "file://" + tmp.path().string() + "/dir%20with%20space/n%C3%A4te.txt");
    EXPECT_TRUE(opener.calls().empty());
}

}  // namespace
}  // namespace velmora::platform
