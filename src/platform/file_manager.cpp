/*
 * Shows an item by a D-Bus call to the desktop's file manager and, when that fails at any step,
 * starts xdg-open on the folder that holds it. The path is made absolute before either way is
 * tried. The reason for a failed D-Bus attempt goes only to the debug log; the caller sees just
 * the outcome of the fallback.
 */
#include "platform/file_manager.hpp"

#include <cstdlib>
#include <string>

#include <gio/gio.h>

#include "platform/process.hpp"
#include "utils/log.hpp"

namespace velmora::platform {

namespace {

// Only talk to a session bus that is really there: without one GLib
// would try to launch a bus of its own.
bool session_bus_configured() {
    if (const char* addr = std::getenv("DBUS_SESSION_BUS_ADDRESS"); addr && *addr) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    std::error_code ec;
    // The error_code form keeps a failed lookup from throwing; it then counts as no bus.
    return std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

Status show_items_over_dbus(const std::filesystem::path& abs) {
    if (!session_bus_configured()) return Error("no session bus");
    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!bus) {
        Error e(err ? err->message : "no session bus");
        if (err) g_error_free(err);
        return e;
    }
    // Gives null for a path that is not absolute, which is why the caller resolves it first.
    gchar* uri = g_filename_to_uri(abs.c_str(), nullptr, nullptr);
    if (!uri) {
        g_object_unref(bus);
        return Error("cannot make a file address of " + abs.string());
    }
    // The "^as" format reads the array up to its null entry.
    const gchar* uris[] = {uri, nullptr};
    // Blocks the calling thread for up to 5000 ms. The flags leave auto-start on, so the bus may
    // launch a file manager to answer.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
    g_free(uri);
    g_object_unref(bus);
    if (!reply) {
        Error e(err ? err->message : "no answer");
        if (err) g_error_free(err);
        return e;
    }
    g_variant_unref(reply);
    return {};
}

}  // namespace

Status show_in_file_manager(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path abs = std::filesystem::absolute(path, ec);
    if (ec) return Error::from_errno("showing " + path.string(), ec.value());
    Status shown = show_items_over_dbus(abs);
    if (shown) return {};
    log::get("velmora::platform")->debug("file manager not reachable ({}); opening the folder", shown.error().full());
    // For "/home/a/b.md" this opens "/home/a"; the root folder is its own parent.
    std::filesystem::path folder = abs.has_parent_path() ? abs.parent_path() : abs;
    return spawn_detached({"xdg-open", folder.string()}).context("showing " + abs.string());
}

}  // namespace velmora::platform
