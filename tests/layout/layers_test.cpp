// The source folders form layers that point one way: the core folders know
// nothing of the window; src/app holds the application's state and its
// operations and draws nothing; src/ui draws that state (panels, dialogs,
// the frame that composes them). So app never includes ui or the GUI
// toolkit, and the core includes neither.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Layer {
    const char* name;
    bool (*holds)(const std::string& rel);  // path below src/
    const char* forbidden;                  // what its includes must not name
};

bool in_app(const std::string& rel) { return rel.starts_with("app/"); }
bool in_core(const std::string& rel) {
    return !rel.starts_with("app/") && !rel.starts_with("ui/") && rel != "main.cpp";
}

const Layer kLayers[] = {
    {"app", in_app, R"(#\s*include\s*[<"](ui/|imgui|SDL|GL/|backends/))"},
    {"core", in_core, R"(#\s*include\s*"(ui|app)/)"},
};

// "file: line" for every include in `layer` that names what it must not.
std::vector<std::string> offenders(const Layer& layer) {
    const fs::path src = fs::path(VELM_SOURCE_DIR) / "src";
    const std::regex forbidden(layer.forbidden);
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const auto rel = fs::relative(entry.path(), src).generic_string();
        if (!layer.holds(rel)) continue;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line))
            if (std::regex_search(line, forbidden)) found.push_back(rel + ": " + line);
    }
    return found;
}

}  // namespace

TEST(Layout, LayersIncludeOnlyWhatLiesBelow) {
    for (const auto& layer : kLayers)
        EXPECT_TRUE(offenders(layer).empty())
            << layer.name << " includes a layer above it: " << ::testing::PrintToString(offenders(layer));
}

TEST(Layout, TheLayerCheckSeesAnUpwardInclude) {
    // The pattern catches the forms in use, so that a passing check means something.
    const std::regex app_rule(kLayers[0].forbidden);
    const char* upward[] = {"#include \"ui/fonts/fonts.hpp\"", "# include <imgui.h>", "#include <SDL.h>"};
    for (const char* line : upward) EXPECT_TRUE(std::regex_search(line, app_rule)) << line;
    EXPECT_FALSE(std::regex_search("#include \"app/records.hpp\"", app_rule));
}
