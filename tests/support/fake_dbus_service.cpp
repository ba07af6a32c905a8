/*
 * Runs a GLib main loop on a thread of its own, so that calls are answered even while the test's
 * thread is blocked. The constructor starts run() and waits on two atomic flags; run() connects,
 * registers the object, claims the name and loops until the destructor makes it quit. The
 * connection, interface name and loop are written before ready_ is set, so other threads may use
 * them once ready() is true. The test's handler runs on the service thread.
 */
#include "support/fake_dbus_service.hpp"

#include <chrono>
#include <cstdlib>

namespace velmora::test {

namespace {
// With this flag a name that is already taken is refused at once instead of being queued for.
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;
}  // namespace

bool has_session_bus() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return address && *address;
}

FakeDbusService::FakeDbusService(Spec spec) : spec_(std::move(spec)) {
    thread_ = std::thread([this] { run(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ready_ && !failed_ && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

FakeDbusService::~FakeDbusService() {
    // The loop may not have started yet: wait until the thread either runs
    // it or has given up, then stop it.
    while (!ready_ && !failed_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Quitting from inside the loop: a quit sent before the loop runs
    // would be lost.
    if (ready_) g_main_context_invoke(context_, quit_loop, loop_);
    thread_.join();
}

gboolean FakeDbusService::quit_loop(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

// Call it once ready() is true, since the service thread fills in the connection and interface
// name. A floating `args` is consumed, and no destination means a broadcast.
void FakeDbusService::emit(const char* signal, GVariant* args) {
    g_dbus_connection_emit_signal(bus_, nullptr, spec_.object_path.c_str(), interface_.c_str(), signal, args,
                                  nullptr);
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
}

void FakeDbusService::dispatch(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                               GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
    static_cast<FakeDbusService*>(self)->spec_.on_call(method, params, invocation);
}

bool FakeDbusService::own_name() {
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", spec_.bus_name.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr, nullptr);
    // A failed or timed-out call leaves this at zero, which counts as not owning the name.
    guint32 answer = 0;
    if (reply) {
        g_variant_get(reply, "(u)", &answer);
        g_variant_unref(reply);
    }
    return answer == kPrimaryOwner;
}

void FakeDbusService::run() {
    GMainContext* context = g_main_context_new();
    context_ = context;
    // GDBus delivers an object's calls to the context that is the thread's default at
    // registration. Without this push they would go to the global context, which this thread does
    // not run.
    g_main_context_push_thread_default(context);
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(spec_.introspection.c_str(), nullptr);
    if (bus_ && info) {
        interface_ = info->interfaces[0]->name;
        static const GDBusInterfaceVTable vtable = {dispatch, nullptr, nullptr, {}};
        g_dbus_connection_register_object(bus_, spec_.object_path.c_str(), info->interfaces[0], &vtable, this,
                                          nullptr, nullptr);
        // The name is claimed after the object is registered, so a client that sees the name also
        // finds the object.
        if (own_name()) {
            loop_ = g_main_loop_new(context, FALSE);
            ready_ = true;
            g_main_loop_run(loop_);
            g_main_loop_unref(loop_);
        }
    }
    // Covers a missing bus, unusable XML and a taken name. The destructor waits for one of the two
    // flags and would otherwise hang.
    if (!ready_) failed_ = true;
    if (info) g_dbus_node_info_unref(info);
    if (bus_) g_object_unref(bus_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

}  // namespace velmora::test
