/*
 * Writes a window's state to a file and reads it back, then drives a Toolkit by hand through calls
 * of a frame loop. A request made to the Toolkit holds until it is taken, cancelled or overtaken
 * by a later frame, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "app/toolkit.hpp"
#include "ui/shell/window.hpp"

using namespace velmora::ui;
using velmora::app::ThemePreference;
using velmora::app::Toolkit;

TEST(WindowState, RoundTripsThroughTheFile) {
    WindowState s;
    s.x = -20;
    s.y = 40;
    s.width = 1000;
    s.height = 700;
    s.maximized = true;
    s.panels = {{"left", 250.5f}, {"right", 330}};
    // The process id in the name keeps test runs at the same time from using one file.
    auto file = std::filesystem::temp_directory_path() / ("velm-ws-" + std::to_string(::getpid()) + ".ron");
    ASSERT_TRUE(save_window_state(file, s));
    auto back = load_window_state(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->x, -20);
    EXPECT_EQ(back->y, 40);
    EXPECT_EQ(back->width, 1000);
    EXPECT_EQ(back->height, 700);
    EXPECT_TRUE(back->maximized);
    // 250.5 and 330 are exact as floats, so the panels can be compared for equality after the trip
    // through text.
    EXPECT_EQ(back->panels, s.panels);
    std::filesystem::remove(file);
    EXPECT_FALSE(load_window_state(file));
}

TEST(WindowState, GarbageIsIgnored) {
    EXPECT_FALSE(parse_window_state(""));
    // One side of zero is enough to reject the whole state, even with a usable height.
    EXPECT_FALSE(parse_window_state("(window: (width: 0, height: 10))"));
    auto s = parse_window_state("(window: (width: 900, height: 500, maximized: false))");
    ASSERT_TRUE(s);
    // A missing position is no error: the size is accepted and x stays empty, which differs from a
    // stored 0.
    EXPECT_FALSE(s->x);
    EXPECT_FALSE(s->maximized);
}

TEST(Toolkit, DelayedRepaintsKeepTheEarliest) {
    Toolkit tk;
    tk.begin_frame(10);
    EXPECT_FALSE(tk.repaint_delay(10));
    tk.request_repaint_after(3);
    tk.request_repaint_after(0.25);
    tk.request_repaint_after(1);
    ASSERT_TRUE(tk.repaint_delay(10));
    // The request for 1 came after the one for 0.25 and must not put it off.
    EXPECT_DOUBLE_EQ(*tk.repaint_delay(10), 0.25);
    // The earliest request fell due at 10 + 0.25 = 10.25, so a frame begun at 10.3 has served it.
    // The longer delays go with it and do not bring a repaint of their own.
    tk.begin_frame(10.3);
    EXPECT_FALSE(tk.repaint_delay(10.3));
}

TEST(Toolkit, CloseCanBeCancelledWithinTheFrame) {
    Toolkit tk;
    tk.send_close();
    EXPECT_TRUE(tk.close_requested());
    // Cancelling has to come before end_frame_close, which gives the frame's final answer.
    tk.cancel_close();
    EXPECT_FALSE(tk.end_frame_close());
    EXPECT_FALSE(tk.close_requested());
    tk.send_close();
    EXPECT_TRUE(tk.end_frame_close());
}

TEST(Toolkit, RepaintFromAnotherThreadWakesTheLoop) {
    Toolkit tk;
    // The waker runs on the requesting thread, hence the atomic counter; the join below makes sure
    // it has run before the count is read.
    std::atomic<int> woken{0};
    tk.set_waker([&] { ++woken; });
    std::thread([&] { tk.request_repaint(); }).join();
    EXPECT_EQ(woken.load(), 1);
    EXPECT_TRUE(tk.take_repaint_request());
    EXPECT_FALSE(tk.take_repaint_request());
}

TEST(Toolkit, ThemePreferenceResolvesSystem) {
    Toolkit tk;
    tk.set_system_dark(true);
    EXPECT_TRUE(tk.dark());
    tk.set_theme_preference(ThemePreference::Light);
    EXPECT_FALSE(tk.dark());
    tk.set_theme_preference(ThemePreference::Dark);
    // A fixed preference wins over the system's setting, which counted at the start, before one
    // was chosen.
    tk.set_system_dark(false);
    EXPECT_TRUE(tk.dark());
}
