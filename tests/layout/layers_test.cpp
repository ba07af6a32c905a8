// The source folders form layers that point one way: the core folders know
// nothing of the window; src/app holds the application's state and its
// operations and draws nothing; src/ui draws that state (panels, dialogs,
// the frame that composes them). So app never includes ui or the GUI
// toolkit, the core includes neither, and no member of VelmApp is defined
// under src/ui (the application's decisions stay in app).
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

// A definition of a VelmApp member at the start of a line: a return type
// (or none, for a constructor) and then VelmApp::name(. Calls are indented
// and comments start with "//", so neither matches.
constexpr const char* kAppMemberDefinition = R"(^(?:[A-Za-z_][\w:<>,&*\s]*)?\bVelmApp::~?\w+\s*\()";

bool in_ui(const std::string& rel) { return rel.starts_with("ui/"); }

// "file: line" for every line of a file in `holds` that `pattern` finds.
std::vector<std::string> lines_matching(bool (*holds)(const std::string&), const char* pattern) {
    const fs::path src = fs::path(VELM_SOURCE_DIR) / "src";
    const std::regex forbidden(pattern);
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const auto rel = fs::relative(entry.path(), src).generic_string();
        if (!holds(rel)) continue;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line))
            if (std::regex_search(line, forbidden)) found.push_back(rel + ": " + line);
    }
    return found;
}

// "file: line" for every include in `layer` that names what it must not.
std::vector<std::string> offenders(const Layer& layer) { return lines_matching(layer.holds, layer.forbidden); }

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

TEST(Layout, NoApplicationMemberIsDefinedInTheWindow) {
    const auto found = lines_matching(in_ui, kAppMemberDefinition);
    EXPECT_TRUE(found.empty()) << "VelmApp members defined under src/ui: " << ::testing::PrintToString(found);
}

TEST(Layout, TheMemberCheckSeesADefinitionAndNotACall) {
    const std::regex rule(kAppMemberDefinition);
    const char* definitions[] = {"void VelmApp::toolbar_ui() {", "std::string VelmApp::window_title() const {",
                                 "std::optional<app::Command> app::VelmApp::pick(int a,", "VelmApp::VelmApp(Options o)"};
    for (const char* line : definitions) EXPECT_TRUE(std::regex_search(line, rule)) << line;
    const char* others[] = {"    app.manager = app::VelmApp::open_manager(app.paths, app.io_lock);",
                            "// the frame (VelmApp::begin_frame) runs first", "void MainWindow::ui(app::Toolkit&) {"};
    for (const char* line : others) EXPECT_FALSE(std::regex_search(line, rule)) << line;
}
