// A stand-in for a desktop service on the session bus: it owns a bus name,
// serves one object from a thread of its own and hands each method call to
// the test. Tests of the file manager and the desktop portal use it.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include <gio/gio.h>

namespace velmora::test {

class FakeDbusService {
public:
    // Answers one call; it must return a value on `invocation`.
    using MethodHandler =
        std::function<void(const char* method, GVariant* params, GDBusMethodInvocation* invocation)>;

    struct Spec {
        std::string bus_name;       // "org.freedesktop.FileManager1"
        std::string object_path;    // "/org/freedesktop/FileManager1"
        std::string introspection;  // one interface's XML
        MethodHandler on_call;
    };

    // Starts serving and waits (up to ten seconds) until the name is owned
    // or cannot be.
    explicit FakeDbusService(Spec spec);
    ~FakeDbusService();
    FakeDbusService(const FakeDbusService&) = delete;
    FakeDbusService& operator=(const FakeDbusService&) = delete;

    // False when there is no session bus or another owner has the name.
    bool ready() const { return ready_; }

    // Emits `signal` of the served interface with `args` and flushes it.
    void emit(const char* signal, GVariant* args);

private:
    void run();
    bool own_name();
    static gboolean quit_loop(gpointer loop);
    static void dispatch(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                         GVariant* params, GDBusMethodInvocation* invocation, gpointer self);

    Spec spec_;
    std::string interface_;
    std::thread thread_;
    std::atomic<bool> ready_{false}, failed_{false};
    GDBusConnection* bus_ = nullptr;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
};

// Whether the session bus these tests need is there.
bool has_session_bus();

}  // namespace velmora::test
