/*
 * Checks that show_in_file_manager asks the file manager on the session bus to show a file, and
 * leaves xdg-open alone when that works. FakeFileManager owns the bus name and keeps the URIs of
 * each ShowItems call, which the test reads back through shown. Where there is no session bus, or
 * the name cannot be owned, the test skips itself.
 */
#include "platform/file_manager.hpp"

#include <mutex>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "support/fake_dbus_service.hpp"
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

// A file manager on the session bus that records the addresses it was
// asked to show.
class FakeFileManager {
public:
    FakeFileManager()
        : service_({"org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", kIntrospection,
                    [this](const char* method, GVariant* params, GDBusMethodInvocation* invocation) {
                        // The record is made before the reply, so a caller that has its answer
                        // finds its URIs in shown().
                        if (g_strcmp0(method, "ShowItems") == 0) record(params);
                        g_dbus_method_invocation_return_value(invocation, nullptr);
                    }}) {}
    bool ready() const { return service_.ready(); }
    std::vector<std::string> shown() {
        std::lock_guard lock(mu_);
        return shown_;
    }

private:
    void record(GVariant* params) {
        GVariantIter* uris = nullptr;
        const gchar* startup = nullptr;
        // "as" allocates an iterator that has to be freed below, while "&s" only borrows text
        // owned by params; emplace_back makes the copy that outlives the call.
        g_variant_get(params, "(as&s)", &uris, &startup);
        const gchar* uri = nullptr;
        std::lock_guard lock(mu_);
        while (g_variant_iter_next(uris, "&s", &uri)) shown_.emplace_back(uri);
        g_variant_iter_free(uris);
    }

    // Guards shown_, which the bus handler fills and the test reads.
    std::mutex mu_;
    std::vector<std::string> shown_;
    test::FakeDbusService service_;  // last: stops serving before the record goes
};

TEST(FileManager, ShowItemsOverTheSessionBus) {
    if (!test::has_session_bus()) GTEST_SKIP() << "no session bus (run through scripts/with-session-services.sh)";
    test::TempDir tmp;
    test::FakeProgram opener(tmp / "bin", "xdg-open");
    FakeFileManager fm;
    if (!fm.ready()) GTEST_SKIP() << "cannot own the file manager's bus name here";
    test::write_file(tmp / "dir with space/n\xC3\xA4te.txt", "x");
    Status s = show_in_file_manager(tmp / "dir with space/n\xC3\xA4te.txt");
    ASSERT_TRUE(s.ok()) << s.error().full();
    const auto shown = fm.shown();
    ASSERT_EQ(shown.size(), 1u);
    // The spaces become %20 and the two UTF-8 bytes of the umlaut, C3 A4, become %C3%A4, while the
    // slashes stay.
    EXPECT_EQ(shown[0], "file://" + tmp.path().string() + "/dir%20with%20space/n%C3%A4te.txt");
    EXPECT_TRUE(opener.calls().empty());
}

}  // namespace
}  // namespace velmora::platform
