/*
 * Trashes one path through GIO; the file handle is released before the result is examined, since
 * the GError is independent of it.
 */
#include "platform/trash.hpp"

#include <gio/gio.h>

namespace velmora::platform {

Status move_to_system_trash(const std::filesystem::path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GError* err = nullptr;
    const gboolean ok = g_file_trash(file, nullptr, &err);
    g_object_unref(file);
    if (ok) return {};
    Error e(err ? err->message : "unknown error");
    if (err) g_error_free(err);
    return std::move(e).context("moving " + path.string() + " to the trash");
}

}  // namespace velmora::platform
