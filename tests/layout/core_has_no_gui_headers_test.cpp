// The core library must build and run without a window: no source outside
// src/ui and src/app may include the GUI toolkit's or SDL's headers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

TEST(Layout, CoreSourcesIncludeNoGuiHeaders) {
    const fs::path src = fs::path(VELM_SOURCE_DIR) / "src";
    const std::regex gui_include(R"(#\s*include\s*[<"](imgui|SDL|GL/|backends/))");
    std::vector<std::string> offenders;
    size_t checked = 0;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const auto rel = fs::relative(entry.path(), src).generic_string();
        if (rel.starts_with("ui/") || rel.starts_with("app/") || rel == "main.cpp") continue;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            if (std::regex_search(line, gui_include)) offenders.push_back(rel + ": " + line);
        }
        ++checked;
    }
    EXPECT_TRUE(offenders.empty()) << "GUI include in core: " << ::testing::PrintToString(offenders);
    (void)checked;
}
