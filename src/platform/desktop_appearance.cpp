/*
 * Finds the desktop's light or dark preference and keeps it current from a private GLib main loop
 * on a second thread. That thread asks the portal, then the GNOME setting, and falls back to the
 * GTK_THEME variable; the first answer and later change notices alike are turned into a Preference
 * and pass through publish, which stores it and calls back when it differs. The private context
 * has to be the thread's default before anything subscribes, because GLib delivers signals to the
 * context that was the default at that moment. Destruction stops the loop and joins the thread
 * before the Loop is freed.
 */
#include "platform/desktop_appearance.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace velmora::platform::appearance {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
constexpr const char* kGnomeSchema = "org.gnome.desktop.interface";
constexpr int kCallTimeoutMs = 3000;

// The value inside however many variant wrappings the portal put around it
// ("Read" wraps twice, "ReadOne" once).
std::optional<std::uint32_t> portal_number(GVariant* v) {
    // Takes a reference of its own, so each pass can drop `cur` in the same way and the caller's
    // `v` stays untouched. A "Read" reply comes in as a variant in a variant around the number and
    // takes two passes, "ReadOne" takes one, and the value from a change signal, already unpacked
    // by g_variant_get, takes none.
    GVariant* cur = g_variant_ref(v);
    while (g_variant_is_of_type(cur, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(cur);
        g_variant_unref(cur);
        cur = inner;
    }
    std::optional<std::uint32_t> out;
    // Content of another type gives nullopt: the signal handler then keeps the current preference,
    // while read_portal publishes NoPreference.
    if (g_variant_is_of_type(cur, G_VARIANT_TYPE_UINT32)) out = g_variant_get_uint32(cur);
    g_variant_unref(cur);
    return out;
}

// Whether a session bus is there to ask, without starting one: GLib would
// otherwise launch a bus of its own for a session that has none.
bool session_bus_known() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus");
}

}  // namespace

Preference from_portal(std::uint32_t value) {
    switch (value) {
        case 1: return Preference::Dark;
        case 2: return Preference::Light;
        default: return Preference::NoPreference;
    }
}

Preference from_gsettings(std::string_view value) {
    if (value == "prefer-dark") return Preference::Dark;
    if (value == "prefer-light") return Preference::Light;
    return Preference::NoPreference;
}

Preference from_gtk_theme(std::string_view name) {
    auto ends_with = [&](std::string_view tail) {
        return name.size() >= tail.size() && name.substr(name.size() - tail.size()) == tail;
    };
    // ":dark" counts anywhere in the name, the other forms only at its end: "Yaru-dark" is dark,
    // "Yaru-dark-blue" is not. An empty name matches nothing.
    if (name.find(":dark") != std::string_view::npos || ends_with("-dark") || ends_with("-Dark") || ends_with("_dark"))
        return Preference::Dark;
    return Preference::NoPreference;
}

// The GLib side of the watcher. `bus`, `subscription` and `gsettings` are set and released by run
// on the watcher's thread; `context`, `loop` and `cancel` exist from construction, because stop
// uses them from another thread, and are released only here, after the join.
struct Watcher::Loop {
    Watcher* owner;
    // Must stay declared before `loop`: members are initialized in declaration order, and the loop
    // is made on this context.
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    GCancellable* cancel = g_cancellable_new();
    GDBusConnection* bus = nullptr;
    guint subscription = 0;
    GSettings* gsettings = nullptr;

    explicit Loop(Watcher* w) : owner(w) {}
    ~Loop() {
        g_object_unref(cancel);
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    static void on_portal_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                 GVariant* params, gpointer self) {
        const gchar* ns = nullptr;
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        // g_variant_get requires a format that fits the value, so a signal of another shape is
        // dropped first.
        if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ssv)"))) return;
        // "&s" lends pointers into `params`, which must not be freed; "v" hands over a reference,
        // released below.
        g_variant_get(params, "(&s&sv)", &ns, &key, &value);
        if (std::string_view(ns) == kNamespace && std::string_view(key) == kKey) {
            if (auto n = portal_number(value)) static_cast<Loop*>(self)->owner->publish(from_portal(*n));
        }
        g_variant_unref(value);
    }

    // Serves both the change signal and the first read, which read_gsettings makes by calling it
    // directly. It reads the value afresh and ignores the key it is passed.
    static void on_gsettings_changed(GSettings* settings, const gchar*, gpointer self) {
        gchar* v = g_settings_get_string(settings, kKey);
        static_cast<Loop*>(self)->owner->publish(from_gsettings(v ? v : ""));
        g_free(v);
    }

    // Asks the portal when one runs (none is started for this); true when
    // it answered.
    bool read_portal() {
        GError* err = nullptr;
        // `cancel` lets stop break off this call and the ones below, so that destruction need not
        // sit out a timeout.
        bus = g_bus_get_sync(G_BUS_TYPE_SESSION, cancel, &err);
        if (!bus) {
            g_clear_error(&err);
            return false;
        }
        // Subscribes before reading, so a change made between the two is not lost: its signal
        // waits on the context until run starts the loop. The match on kNamespace as first
        // argument keeps other settings' signals away.
        subscription = g_dbus_connection_signal_subscribe(bus, nullptr, kSettingsInterface, "SettingChanged", kPortalPath,
                                                          kNamespace, G_DBUS_SIGNAL_FLAGS_NONE, on_portal_signal, this,
                                                          nullptr);
        // Only an "unknown method" error leads on to "Read". The arguments are built anew on each
        // pass because the call consumes the floating variant.
        for (const char* method : {"ReadOne", "Read"}) {
            GVariant* reply = g_dbus_connection_call_sync(bus, kPortalName, kPortalPath, kSettingsInterface, method,
                                                          g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"),
                                                          G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, cancel, &err);
            if (reply) {
                GVariant* value = g_variant_get_child_value(reply, 0);
                auto n = portal_number(value);
                g_variant_unref(value);
                g_variant_unref(reply);
                owner->publish(n ? from_portal(*n) : Preference::NoPreference);
                return true;
            }
            // An older portal knows only "Read"; any other failure means no portal.
            const bool unknown_method = g_error_matches(err, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
            // GLib expects the error pointer to be null when the next call receives it.
            g_clear_error(&err);
            if (!unknown_method) break;
        }
        return false;
    }

    // The GNOME interface setting, when its schema has the key.
    bool read_gsettings() {
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        // g_settings_new aborts the program when the schema is not installed, and reading a key
        // the schema lacks is fatal too, so both are looked up first.
        if (!source) return false;
        GSettingsSchema* schema = g_settings_schema_source_lookup(source, kGnomeSchema, TRUE);
        if (!schema) return false;
        const bool has_key = g_settings_schema_has_key(schema, kKey);
        g_settings_schema_unref(schema);
        if (!has_key) return false;
        gsettings = g_settings_new(kGnomeSchema);
        // Connect first, then read: GSettings promises change signals for a key only once it has
        // been read with a handler connected.
        g_signal_connect(gsettings, "changed::color-scheme", G_CALLBACK(on_gsettings_changed), this);
        on_gsettings_changed(gsettings, kKey, this);
        return true;
    }

    void run() {
        g_main_context_push_thread_default(context);
        // Without a session bus there is no desktop to ask (and GSettings'
        // change notices need the bus too).
        const bool asked = session_bus_known() && (read_portal() || (!g_cancellable_is_cancelled(cancel) && read_gsettings()));
        if (!asked) {
            // With the variable unset this publishes NoPreference, so Unknown ends here even when
            // no source answered.
            const char* gtk = std::getenv("GTK_THEME");
            owner->publish(from_gtk_theme(gtk ? gtk : ""));
        }
        // Runs until stop, even when nothing was subscribed; the thread then just waits.
        g_main_loop_run(loop);
        // Unsubscribing needs the connection, so it comes before the connection's release.
        if (subscription) g_dbus_connection_signal_unsubscribe(bus, subscription);
        if (gsettings) g_object_unref(gsettings);
        if (bus) g_object_unref(bus);
        g_main_context_pop_thread_default(context);
    }

    // Any thread: ends the loop, also when it has not started yet.
    void stop() {
        g_cancellable_cancel(cancel);
        // Quitting goes through a source on the context because a g_main_loop_quit made before
        // g_main_loop_run would have no effect. The source stays queued until the loop runs, and
        // attaching it wakes a loop that is already waiting.
        GSource* quit = g_idle_source_new();
        g_source_set_callback(
            quit,
            [](gpointer l) {
                g_main_loop_quit(static_cast<GMainLoop*>(l));
                return G_SOURCE_REMOVE;
            },
            loop, nullptr);
        g_source_attach(quit, context);
        // The context keeps its own reference to the attached source.
        g_source_unref(quit);
    }
};

Watcher::Watcher(std::function<void()> changed)
    : changed_(std::move(changed)), loop_(std::make_unique<Loop>(this)) {
    // Started in the body, once all members are set, since run may publish at once; `changed` can
    // therefore be called before the constructor returns.
    thread_ = std::thread([this] { loop_->run(); });
}

Watcher::~Watcher() {
    // The join ends all use of the members before they are destroyed. The callback must not
    // destroy its own watcher, as the thread cannot join itself.
    loop_->stop();
    if (thread_.joinable()) thread_.join();
}

void Watcher::publish(Preference p) {
    // The new value is stored before the callback runs, so current() already returns it there. A
    // repeated value is not reported, but the first step from Unknown to NoPreference is.
    if (current_.exchange(p) != p && changed_) changed_();
}

}  // namespace velmora::platform::appearance
