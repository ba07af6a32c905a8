// The desktop trash of this test program lives in a private folder, never
// in the user's own data folder: XDG_DATA_HOME is set before GLib first
// reads it.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct PrivateDataHome {
    PrivateDataHome() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "velm-test-data-XXXXXX").string();
        if (mkdtemp(tmpl.data())) {
            dir = tmpl;
            setenv("XDG_DATA_HOME", tmpl.c_str(), 1);
        }
    }
    ~PrivateDataHome() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    std::string dir;
} private_data_home;

}  // namespace
