// The note editor's text box on a 10 MB note of mixed Latin and CJK text,
// against the toolkit's own InputTextMultiline on the same text (without
// word wrap) as the anchor, both in a headless ImGui context:
// - open: the first frame that shows the note (the box builds its line
//   table and lays out every row);
// - typing: the frame time while one character per frame is typed at
//   the middle of the note (word wrap on for our box);
// - to end: the frame that moves the caret to the end (Ctrl+End).
// Targets: open under 200 ms, under 8 ms per typing frame, and never
// slower per frame than the anchor. Both draw with the editor's own font
// (monospace, with the CJK face behind it) at the default size, with the
// note's characters in the atlas.
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ui/fonts/fonts.hpp"
#include "ui/shell/headless.hpp"
#include "ui/widgets/text_box.hpp"
#include "ui/widgets/text_input.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// About `bytes` of paragraphs mixing English words and Chinese phrases.
std::string make_note(std::size_t bytes) {
    static const char* latin[] = {"the", "quick", "brown", "fox", "notes", "sync", "folder", "editor",
                                  "window", "jumps", "over", "lazy", "dog", "velmora", "text", "line"};
    static const char* cjk[] = {"筆記", "同步", "資料夾", "編輯器", "視窗", "中文字", "測試", "雲端",
                                "檔案", "搜尋", "設定", "備份"};
    std::mt19937 rng(42);
    std::string s;
    s.reserve(bytes + 256);
    std::size_t line_len = 0;
    while (s.size() < bytes) {
        if (rng() % 3 == 0) {
            s += cjk[rng() % 12];
            if (rng() % 4 == 0) s += "，";
        } else {
            s += latin[rng() % 16];
            s += ' ';
        }
        if (++line_len > 20 + rng() % 60) {
            s += '\n';
            line_len = 0;
        }
    }
    return s;
}

struct Result {
    double open_ms = 0, typing_ms = 0, end_ms = 0;
};

void set_key_map() {
    ImGuiIO& io = ImGui::GetIO();
    for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = 100 + k;
}

// Runs frames of `draw`: the first (open), `typing` frames that each type
// one character, then one Ctrl+End frame; returns the timings.
Result run(velmora::ui::Headless& h, const std::function<void()>& draw, const std::function<void()>& type_one,
           int typing) {
    ImGuiIO& io = ImGui::GetIO();
    Result r;
    auto t0 = Clock::now();
    h.frame(draw);
    r.open_ms = ms_since(t0);
    h.frame(draw);  // settle focus and the caret
    std::vector<double> times;
    for (int i = 0; i < typing; ++i) {
        type_one();
        t0 = Clock::now();
        h.frame(draw);
        times.push_back(ms_since(t0));
    }
    std::sort(times.begin(), times.end());
    r.typing_ms = times[times.size() / 2];
    io.KeyCtrl = true;
    io.KeysDown[100 + ImGuiKey_End] = true;
    t0 = Clock::now();
    h.frame(draw);
    r.end_ms = ms_since(t0);
    io.KeyCtrl = false;
    io.KeysDown[100 + ImGuiKey_End] = false;
    h.frame(draw);
    return r;
}

constexpr float kEditorSize = 18;  // the default size setting

// The editor's font, baked at its size with the note's characters.
ImFont* editor_font(const std::string& note) {
    velmora::ui::fonts::want_text(note);
    velmora::ui::fonts::set_editor_size(kEditorSize);
    velmora::ui::fonts::rebuild_if_needed();
    return velmora::ui::fonts::font_set().editor;
}

void window(const std::function<void()>& body) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1200, 700));
    ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration);
    body();
    ImGui::End();
}

}  // namespace

int main() {
    using namespace velmora::ui;
    const std::string note = make_note(10 * 1024 * 1024);
    const int typing = 60;
    std::printf("note: %.1f MB, %zu lines\n", static_cast<double>(note.size()) / (1024.0 * 1024.0),
                static_cast<std::size_t>(std::count(note.begin(), note.end(), '\n')) + 1);

    // Our text box, word wrap on, caret at the middle.
    Result ours;
    {
        Headless h(true);
        set_key_map();
        text_input::set_fed(true);
        std::string text = note;
        const ImGuiID id = 0xED17;
        const std::size_t middle = text_box::count_chars(note) / 2;
        text_box::set_selection(id, middle, middle);
        text_box::request_focus(id);
        text_box::BoxOptions o;
        o.font = editor_font(note);
        o.font_size = kEditorSize;
        o.word_wrap = true;
        o.line_numbers = true;
        o.left = 50;
        ours = run(
            h, [&] { window([&] { text_box::text_box(id, text, o); }); },
            [] { text_input::push_text("字"); }, typing);
        text_input::end_frame();
        text_input::set_fed(false);
        if (text.size() != note.size() + typing * 3) std::printf("warning: our box typed %zu bytes\n", text.size() - note.size());
    }

    // The toolkit's own multi-line box on the same text, no wrap.
    Result anchor;
    {
        Headless h(true);
        set_key_map();
        ImFont* font = editor_font(note);
        std::string text = note;
        bool placed = false;
        const int middle_bytes = static_cast<int>(note.size() / 2);
        auto place = [&](ImGuiInputTextCallbackData* d) {
            if (!placed) {
                int p = middle_bytes;
                while (p > 0 && (static_cast<unsigned char>(d->Buf[p]) & 0xC0) == 0x80) --p;
                d->CursorPos = d->SelectionStart = d->SelectionEnd = p;
                placed = true;
            }
            return 0;
        };
        auto cb = [](ImGuiInputTextCallbackData* d) {
            return (*static_cast<decltype(place)*>(d->UserData))(d);
        };
        bool first = true;
        anchor = run(
            h,
            [&] {
                window([&] {
                    ImGui::PushFont(font);
                    if (first) ImGui::SetKeyboardFocusHere();
                    first = false;
                    ImGui::InputTextMultiline("##anchor", &text, ImVec2(-1, -1),
                                              ImGuiInputTextFlags_CallbackAlways | ImGuiInputTextFlags_AllowTabInput,
                                              cb, &place);
                    ImGui::PopFont();
                });
            },
            [] { ImGui::GetIO().AddInputCharactersUTF8("字"); }, typing);
        if (text.size() != note.size() + typing * 3) std::printf("warning: anchor typed %zu bytes\n", text.size() - note.size());
    }

    std::printf("%-34s %12s %12s\n", "", "text box ms", "anchor ms");
    std::printf("%-34s %12.2f %12.2f\n", "open (first frame)", ours.open_ms, anchor.open_ms);
    std::printf("%-34s %12.2f %12.2f\n", "typing at the middle, per frame", ours.typing_ms, anchor.typing_ms);
    std::printf("%-34s %12.2f %12.2f\n", "move to the end (Ctrl+End)", ours.end_ms, anchor.end_ms);
    std::printf("targets: open < 200 ms %s; typing < 8 ms %s; typing not slower than anchor %s\n",
                ours.open_ms < 200 ? "OK" : "MISSED", ours.typing_ms < 8 ? "OK" : "MISSED",
                ours.typing_ms <= anchor.typing_ms ? "OK" : "MISSED");
    return 0;
}
