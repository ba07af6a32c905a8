/*
 * Starts programs through GLib and turns its GError reports into the program's own Error type.
 * Both entry points refuse an empty vector first, since the error texts read argv[0], then pass
 * borrowed argument pointers to GLib; they differ in whether the child's end is awaited and
 * judged.
 */
#include "platform/process.hpp"

#include <glib.h>

namespace velmora::platform {

namespace {

// The pointers lead into the strings of argv, which must outlive the result unchanged; the null at
// the end marks where the list stops.
std::vector<char*> to_argv(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    out.reserve(argv.size() + 1);
    for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// Takes ownership of err, copying its message before freeing it; null is accepted.
Error from_gerror(const std::string& what, GError* err) {
    Error e(err ? err->message : "unknown error");
    if (err) g_error_free(err);
    return std::move(e).context(what);
}

}  // namespace

Status spawn_detached(const std::vector<std::string>& argv) {
    if (argv.empty()) return Error("no program to start");
    auto args = to_argv(argv);
    GError* err = nullptr;
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib detaches the child so that it
    // never lingers as a zombie.
    if (!g_spawn_async(nullptr, args.data(), nullptr,
                       static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_CHILD_INHERITS_STDIN),
                       nullptr, nullptr, nullptr, &err))
        return from_gerror("starting " + argv[0], err);
    return {};
}

Status run_and_wait(const std::vector<std::string>& argv) {
    if (argv.empty()) return Error("no program to start");
    auto args = to_argv(argv);
    GError* err = nullptr;
    gint wait_status = 0;
    if (!g_spawn_sync(nullptr, args.data(), nullptr,
                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_CHILD_INHERITS_STDIN),
                      nullptr, nullptr, nullptr, nullptr, &wait_status, &err))
        return from_gerror("starting " + argv[0], err);
    // g_spawn_sync succeeds once the child has run, whatever its exit status, so that is checked
    // apart. err is still null here and can be used again.
    if (!g_spawn_check_wait_status(wait_status, &err))
        return from_gerror(argv[0] + " failed", err);
    return {};
}

}  // namespace velmora::platform
