// The main window: what the window loop drives each frame. It holds the
// application, runs the frame's steps that decide (VelmApp's) around its
// own drawing of the panels, windows and dialog, and hands every command
// and choice that the user made back to the application at once.
#pragma once

#include <memory>

#include "app/toolkit.hpp"
#include "app/velm_app.hpp"

namespace velmora::ui {

class MainWindow : public app::AppInterface {
public:
    // Owns the application (the program).
    explicit MainWindow(std::unique_ptr<app::VelmApp> app);
    // Draws an application owned elsewhere (tests).
    explicit MainWindow(app::VelmApp& app);

    void ui(app::Toolkit& toolkit) override;  // one frame
    void save() override;
    void on_exit() override;

    app::VelmApp& app() { return app_; }

private:
    float top_bar();  // returns the bar's height
    void status_bar();
    void side_and_central_panels(float top);
    void windows();
    void about_window();

    std::unique_ptr<app::VelmApp> owned_;
    app::VelmApp& app_;
};

}  // namespace velmora::ui
