#include "ui/widgets/text_box.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>

#include "ui/fonts/fonts.hpp"
#include "ui/widgets/text_input.hpp"

namespace velmora::ui::text_box {

namespace {

// How much of a text the box measures in one frame beyond what it shows,
// and how much of a new large text it takes in per frame.
constexpr std::size_t kMeasureBytesPerFrame = 1 << 20;
constexpr std::size_t kLoadBytesPerFrame = 1 << 20;

struct State {
    TextModel model;
    std::optional<Selection> want_selection;
    std::optional<std::pair<std::size_t, float>> want_reveal;
    bool want_focus = false;
    // Keyboard focus: taken by a click in the box or a request, given up
    // by a click anywhere else. It counts while the box's window has
    // ImGui's focus and no other item is active. The box holds ImGui's
    // active item only while the mouse drags in it, so every other widget
    // answers the first click after the box had focus.
    bool has_focus = false;
    bool dragging = false;
    bool word_drag = false;
    std::pair<std::size_t, std::size_t> drag_word{0, 0};
    float preferred_x = -1;  // for up/down moves
    bool follow_caret = false;
    std::uint64_t adv_key = 0;
    Advances adv;
    std::string document;
    bool fresh = true;
    // Bytes of the caller's text taken in so far while a large new text
    // is taken in a slice per frame; none once it is all in.
    std::optional<std::size_t> loaded;
    int drawn_frame = -1;  // ImGui's frame count when last drawn
    // The file version of the text at the reset and of each undo step.
    std::string reset_base, last_base;
    std::unordered_map<std::uint64_t, std::string> step_base;

    const std::string& base() const {
        auto it = step_base.find(model.applied_step());
        return it == step_base.end() ? reset_base : it->second;
    }
    void tag_new_step(const std::string& base) {
        if (const std::uint64_t s = model.applied_step()) step_base.try_emplace(s, base);
    }
};

// Applies the difference between the model's text and `now` (one range
// between their common start and end) to the model.
void take_outside_change(TextModel& m, const std::string& now) {
    const std::string& old = m.text();
    const std::size_t limit = std::min(old.size(), now.size());
    std::size_t p = static_cast<std::size_t>(std::mismatch(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(limit), now.begin()).first - old.begin());
    while (p > 0 && p < old.size() && (static_cast<unsigned char>(old[p]) & 0xC0) == 0x80) --p;
    std::size_t s = 0;
    while (s < limit - p && old[old.size() - 1 - s] == now[now.size() - 1 - s]) ++s;
    // The common end must start on a character boundary in both texts.
    while (s > 0 && (static_cast<unsigned char>(old[old.size() - s]) & 0xC0) == 0x80) --s;
    m.splice(p, old.size() - p - s, std::string_view(now).substr(p, now.size() - p - s));
}

std::map<ImGuiContext*, std::unordered_map<ImGuiID, std::unique_ptr<State>>>& registry() {
    static std::map<ImGuiContext*, std::unordered_map<ImGuiID, std::unique_ptr<State>>> r;
    return r;
}

State* find_state(ImGuiID id) {
    auto& m = registry()[ImGui::GetCurrentContext()];
    auto it = m.find(id);
    return it == m.end() ? nullptr : it->second.get();
}

State& get_state(ImGuiID id) {
    auto& slot = registry()[ImGui::GetCurrentContext()][id];
    if (!slot) slot = std::make_unique<State>();
    return *slot;
}

std::uint64_t font_key(ImFont* font, float size) {
    std::uint64_t h = reinterpret_cast<std::uintptr_t>(font);
    auto mix = [&](std::uint64_t v) { h = (h ^ v) * 0x100000001B3ull; };
    std::uint32_t bits = 0;
    std::memcpy(&bits, &size, sizeof bits);
    mix(bits);
    mix(static_cast<std::uint64_t>(font->Glyphs.Size));
    mix(static_cast<std::uint64_t>(font->IndexAdvanceX.Size));
    return h | 1;
}

float width_of_bytes(std::string_view s, const Advances& adv) {
    float w = 0;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t len = 1;
        const auto b = static_cast<unsigned char>(s[i]);
        w += adv.of(b < 0x80 ? b : decode_at(s, i, len));
        i += len;
    }
    return w;
}

bool key_pressed(ImGuiKey key) {
    const int idx = ImGui::GetKeyIndex(key);
    return idx >= 0 && ImGui::IsKeyPressed(idx, true);
}

// Typed text of this frame as UTF-8, without control characters.
std::string typed_text() {
    std::string raw;
    if (text_input::fed()) {
        raw = text_input::take_text();
    } else {
        ImGuiIO& io = ImGui::GetIO();
        for (ImWchar w : io.InputQueueCharacters) {
            char buf[5] = {};
            ImTextCharToUtf8(buf, w);
            raw += buf;
        }
        io.InputQueueCharacters.resize(0);
    }
    std::string out;
    for (unsigned char c : raw)
        if (c >= 0x20 && c != 0x7F) out.push_back(static_cast<char>(c));
    return out;
}

// A pasted text for a one-line box: each line break (CR LF, CR or LF)
// becomes one space.
std::string one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out.push_back(text[i] == '\r' || text[i] == '\n' ? ' ' : text[i]);
    }
    return out;
}

}  // namespace

Advances advances_of(ImFont* font, float size) {
    Advances a;
    const float scale = font->FontSize > 0 ? size / font->FontSize : 1.0f;
    a.bmp.resize(static_cast<std::size_t>(font->IndexAdvanceX.Size));
    for (int i = 0; i < font->IndexAdvanceX.Size; ++i) a.bmp[static_cast<std::size_t>(i)] = font->IndexAdvanceX[i] * scale;
    a.fallback = (font->IndexAdvanceX.Size > 0xFFFD ? font->IndexAdvanceX[0xFFFD] : font->FallbackAdvanceX) * scale;
    // Characters the font does not index draw as the fallback glyph.
    for (float& w : a.bmp)
        if (w < 0) w = font->FallbackAdvanceX * scale;
    // Symbols above U+FFFF draw as their stand-ins, once the font has them.
    for (const fonts::StandIn& s : fonts::stand_ins())
        if (const ImFontGlyph* g = font->FindGlyphNoFallback(static_cast<ImWchar>(s.drawn_as)))
            a.wide.emplace_back(s.symbol, g->AdvanceX * scale);
    return a;
}

std::optional<Selection> selection(ImGuiID id) {
    if (State* s = find_state(id)) return s->want_selection ? *s->want_selection : s->model.selection();
    return std::nullopt;
}

void set_selection(ImGuiID id, std::size_t anchor, std::size_t caret) {
    get_state(id).want_selection = Selection{anchor, caret};
}

void request_focus(ImGuiID id) { get_state(id).want_focus = true; }

void reveal(ImGuiID id, std::size_t ci, float margin) { get_state(id).want_reveal = std::make_pair(ci, margin); }

std::optional<std::string> text_base(ImGuiID id) {
    if (State* s = find_state(id)) return s->base();
    return std::nullopt;
}

TextModel* model(ImGuiID id) {
    State* s = find_state(id);
    return s ? &s->model : nullptr;
}

void forget(ImGuiID id) { registry()[ImGui::GetCurrentContext()].erase(id); }

bool taking_in_text() {
    for (const auto& [id, st] : registry()[ImGui::GetCurrentContext()])
        if (st->drawn_frame == ImGui::GetFrameCount() && (st->loaded || !st->model.fully_measured())) return true;
    return false;
}

namespace {

// What one draw of the box works with: the font, the layout and where the
// box lies on screen this frame.
struct Frame {
    ImGuiID id = 0;
    ImGuiWindow* win = nullptr;  // the box's own scroll area
    ImFont* font = nullptr;
    float size = 14, row_h = 14;
    float wrap = kNoWrap;
    ImVec2 origin;  // the content's top left on screen
    bool hovered = false;
    bool focused = false;
};

// The caller's string is the text of record: a new document resets the
// model, a changed string is taken in as one edit, a new file version
// (a save) becomes the base of the whole history.
// The end of the next slice of `text` to take in after byte `from`, on a
// character boundary.
std::size_t slice_end(const std::string& text, std::size_t from) {
    if (text.size() - from <= kLoadBytesPerFrame) return text.size();
    std::size_t end = from + kLoadBytesPerFrame;
    while (end > from && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return end;
}

// Takes in the next slice of a large new text; the whole rest when `all`.
void load_slice(State& st, const std::string& text, bool all) {
    if (!st.loaded) return;
    const std::size_t from = std::min(*st.loaded, text.size());
    const std::size_t end = all ? text.size() : slice_end(text, from);
    st.model.load_more(std::string_view(text).substr(from, end - from));
    if (end < text.size())
        st.loaded = end;
    else
        st.loaded.reset();
}

void take_callers_text(State& st, const std::string& text, const BoxOptions& o) {
    TextModel& m = st.model;
    if (st.fresh || o.document != st.document) {
        // A large text is taken in a slice per frame, so that the first
        // frame costs little more than one slice.
        const std::size_t first = slice_end(text, 0);
        m.reset(text.substr(0, first));
        if (first < text.size()) m.reserve_for(text);
        st.loaded = first < text.size() ? std::optional<std::size_t>(first) : std::nullopt;
        st.document = o.document;
        st.fresh = false;
        st.reset_base = o.base;
        st.step_base.clear();
    } else if (st.loaded) {
        load_slice(st, text, false);
    } else if (text != m.text()) {
        // A new version read from the file, or the caller's own edit of
        // the text shown.
        const std::string base = o.base != st.last_base ? o.base : st.base();
        take_outside_change(m, text);
        st.tag_new_step(base);
    } else if (o.base != st.last_base) {
        // Saved: every text of the history is now an edit of that version.
        st.reset_base = o.base;
        for (auto& entry : st.step_base) entry.second = o.base;
    }
    st.last_base = o.base;
}

// Opens the scroll area, lays the text out for its width and adds the
// box as one item as large as the text.
Frame begin_area(State& st, ImGuiID id, const BoxOptions& o) {
    Frame f;
    f.id = id;
    f.font = o.font ? o.font : ImGui::GetFont();
    f.size = o.font_size;
    f.row_h = f.size;
    const std::uint64_t key = font_key(f.font, f.size);
    if (key != st.adv_key) {
        st.adv = advances_of(f.font, f.size);
        st.adv_key = key;
    }

    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    if (o.fill) ImGui::PushStyleColor(ImGuiCol_ChildBg, o.fill);
    if (o.single_line)
        ImGui::BeginChild(o.scroll_id.c_str(), ImVec2(o.width, f.row_h + o.top + o.bottom), o.outline,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                              ImGuiWindowFlags_NoNavInputs);
    else
        ImGui::BeginChild(o.scroll_id.c_str(), ImVec2(0, 0), o.outline,
                          ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_AlwaysVerticalScrollbar |
                              ImGuiWindowFlags_NoNavInputs);
    if (o.fill) ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    f.win = ImGui::GetCurrentWindow();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    f.wrap = o.word_wrap && !o.single_line ? std::max(avail.x - o.left - o.right, f.size) : kNoWrap;
    TextModel& m = st.model;
    m.set_layout(f.wrap, st.adv, key);
    // A large text is measured a slice per frame; until it is done the box
    // scrolls sideways as far as the lines measured so far reach.
    m.measure_some(kMeasureBytesPerFrame);

    f.origin = f.win->DC.CursorPos;
    const float h =
        std::max(static_cast<float>(m.row_count()), static_cast<float>(o.min_rows)) * f.row_h + o.top + o.bottom;
    const float w = o.word_wrap ? avail.x : o.left + m.measured_width() + o.right + f.size;
    const ImRect bb(f.origin, ImVec2(f.origin.x + std::max(w, avail.x), f.origin.y + std::max(h, avail.y)));
    ImGui::ItemSize(bb);
    ImGui::ItemAdd(bb, id);
    ImGui::KeepAliveID(id);
    f.hovered = ImGui::ItemHoverable(bb, id);
    if (f.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
    return f;
}

// The selection and focus asked for since the last draw.
void apply_requests(State& st, const Frame& f, const std::string& text) {
    // A selection or a place to show may lie beyond the part taken in.
    if (st.want_selection || st.want_reveal) load_slice(st, text, true);
    if (st.want_selection) {
        st.model.set_selection(st.want_selection->anchor, st.want_selection->caret);
        st.want_selection.reset();
        st.preferred_x = -1;
    }
    if (st.want_focus) {
        st.want_focus = false;
        st.has_focus = true;
        ImGui::FocusWindow(f.win);
    }
}

// The row at screen height `y`, clamped to the text's rows.
std::size_t row_at(const TextModel& m, const Frame& f, const BoxOptions& o, float y) {
    const float r = std::floor((y - f.origin.y - o.top) / f.row_h);
    if (r < 0) return 0;
    return std::min(static_cast<std::size_t>(r), m.row_count() - 1);
}

std::size_t index_at_mouse(const TextModel& m, const Frame& f, const BoxOptions& o) {
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    return m.index_at(row_at(m, f, o, mouse.y), mouse.x - f.origin.x - o.left);
}

// A press in the box places the caret (with Shift: extends the selection;
// a double click selects a word) and takes the keyboard focus; a press
// elsewhere gives it up. Dragging extends the selection, by words after a
// double click, and scrolls when the mouse leaves the visible rows.
void handle_mouse(State& st, const Frame& f, const BoxOptions& o) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiIO& io = ImGui::GetIO();
    TextModel& m = st.model;
    if (f.hovered && io.MouseClicked[0]) {
        ImGui::SetActiveID(f.id, f.win);
        ImGui::FocusWindow(f.win);
        st.has_focus = true;
        const std::size_t at = index_at_mouse(m, f, o);
        if (io.MouseDoubleClicked[0]) {
            st.drag_word = m.word_at(at);
            m.set_selection(st.drag_word.first, st.drag_word.second);
            st.word_drag = true;
        } else if (io.KeyShift) {
            m.set_selection(m.selection().anchor, at);
            st.word_drag = false;
        } else {
            m.set_selection(at, at);
            st.word_drag = false;
        }
        st.dragging = true;
        st.preferred_x = -1;
    } else if (!f.hovered && io.MouseClicked[0]) {
        st.has_focus = false;
        if (g.ActiveId == f.id) ImGui::ClearActiveID();
    }
    if (!st.dragging) return;
    if (!io.MouseDown[0] || g.ActiveId != f.id) {
        st.dragging = false;
        if (g.ActiveId == f.id) ImGui::ClearActiveID();
        return;
    }
    const ImRect clip = f.win->InnerClipRect;
    if (io.MouseDelta.x == 0 && io.MouseDelta.y == 0 && ImGui::IsMouseHoveringRect(clip.Min, clip.Max)) return;
    const std::size_t at = index_at_mouse(m, f, o);
    if (st.word_drag) {
        const auto w = m.word_at(at);
        if (at < st.drag_word.first)
            m.set_selection(st.drag_word.second, w.first);
        else
            m.set_selection(st.drag_word.first, std::max(w.second, st.drag_word.second));
    } else {
        m.set_selection(m.selection().anchor, at);
    }
    // Scroll while dragging outside the visible rows.
    if (io.MousePos.y < clip.Min.y) ImGui::SetScrollY(ImGui::GetScrollY() - f.row_h);
    if (io.MousePos.y > clip.Max.y) ImGui::SetScrollY(ImGui::GetScrollY() + f.row_h);
}

// The box has the keyboard while it holds its own focus, its window has
// ImGui's and no other item is active.
bool has_keyboard(const State& st, const Frame& f) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    return st.has_focus && g.NavWindow == f.win && (g.ActiveId == 0 || g.ActiveId == f.id);
}

// Writes each edit of the model into the caller's string as it happens,
// and tags the new undo step with the file version it was made over.
class EditSink {
public:
    EditSink(State& st, std::string& text) : st_(st), text_(text), seen_(st.model.version()), base_(st.base()) {}
    void commit() {
        const TextModel& m = st_.model;
        if (m.version() == seen_) return;
        st_.tag_new_step(base_);
        const Change& c = m.last_change();
        text_.replace(c.pos, c.removed.size(), c.inserted);
        seen_ = m.version();
        changed_ = true;
        st_.follow_caret = true;
        st_.preferred_x = -1;
    }
    bool changed() const { return changed_; }

private:
    State& st_;
    std::string& text_;
    std::uint64_t seen_;
    const std::string base_;
    bool changed_ = false;
};

// Arrows, Page Up/Down, Home and End move the caret (with Shift: extend
// the selection). False when none of them was pressed.
bool move_caret(State& st, const Frame& f) {
    ImGuiIO& io = ImGui::GetIO();
    TextModel& m = st.model;
    const bool ctrl = io.KeyCtrl, shift = io.KeyShift;
    const Selection sel = m.selection();
    auto move_to = [&](std::size_t to, bool keep_x = false) {
        m.set_selection(shift ? sel.anchor : to, to);
        if (!keep_x) st.preferred_x = -1;
        st.follow_caret = true;
    };
    const std::size_t visible_rows =
        std::max<std::size_t>(1, static_cast<std::size_t>(f.win->InnerClipRect.GetHeight() / f.row_h) - 1);
    auto vertical = [&](long delta) {
        const Place p = m.place_of(sel.caret);
        if (st.preferred_x < 0) st.preferred_x = p.x;
        const long target = static_cast<long>(p.row) + delta;
        if (target < 0) return move_to(0, true);
        if (static_cast<std::size_t>(target) >= m.row_count()) return move_to(m.char_count(), true);
        move_to(m.index_at(static_cast<std::size_t>(target), st.preferred_x), true);
    };

    if (key_pressed(ImGuiKey_LeftArrow)) {
        if (!sel.empty() && !shift)
            move_to(sel.start());
        else
            move_to(ctrl ? m.word_left(sel.caret) : (sel.caret > 0 ? sel.caret - 1 : 0));
    } else if (key_pressed(ImGuiKey_RightArrow)) {
        if (!sel.empty() && !shift)
            move_to(sel.end());
        else
            move_to(ctrl ? m.word_right(sel.caret) : std::min(sel.caret + 1, m.char_count()));
    } else if (key_pressed(ImGuiKey_UpArrow)) {
        vertical(-1);
    } else if (key_pressed(ImGuiKey_DownArrow)) {
        vertical(1);
    } else if (key_pressed(ImGuiKey_PageUp)) {
        vertical(-static_cast<long>(visible_rows));
    } else if (key_pressed(ImGuiKey_PageDown)) {
        vertical(static_cast<long>(visible_rows));
    } else if (key_pressed(ImGuiKey_Home)) {
        move_to(ctrl ? 0 : m.row_range(m.place_of(sel.caret).row).first);
    } else if (key_pressed(ImGuiKey_End)) {
        if (ctrl) {
            move_to(m.char_count());
        } else {
            const auto [s, e] = m.row_range(m.place_of(sel.caret).row);
            const std::size_t line_end = m.line_end(m.line_of(s));
            move_to(e == line_end || e == s ? e : e - 1);
        }
    } else {
        return false;
    }
    return true;
}

// Select all, the clipboard, undo and redo, deleting and the Enter and
// Tab keys; a read-only box only selects and copies. True when Enter was
// pressed in a one-line box.
bool edit_by_key(TextModel& m, const BoxOptions& o, EditSink& sink) {
    ImGuiIO& io = ImGui::GetIO();
    const bool ctrl = io.KeyCtrl, shift = io.KeyShift;
    const bool editable = !o.read_only;
    if (ctrl && !shift && key_pressed(ImGuiKey_A)) {
        m.select_all();
    } else if (ctrl && (key_pressed(ImGuiKey_C) || key_pressed(ImGuiKey_X))) {
        const bool cut = key_pressed(ImGuiKey_X);
        if (!m.selection().empty()) {
            ImGui::SetClipboardText(m.selected_text().c_str());
            if (cut && editable) {
                m.type("");
                sink.commit();
            }
        }
    } else if (editable && ctrl && key_pressed(ImGuiKey_V)) {
        const char* clip = ImGui::GetClipboardText();
        if (clip && *clip) {
            m.type(o.single_line ? one_line(clip) : std::string(clip));
            sink.commit();
        }
    } else if (editable && ctrl && ((key_pressed(ImGuiKey_Z) && !shift))) {
        m.undo();
        sink.commit();
    } else if (editable && ctrl && (key_pressed(ImGuiKey_Y) || (key_pressed(ImGuiKey_Z) && shift))) {
        m.redo();
        sink.commit();
    } else if (editable && key_pressed(ImGuiKey_Backspace)) {
        m.backspace(ctrl);
        sink.commit();
    } else if (editable && key_pressed(ImGuiKey_Delete)) {
        m.delete_forward(ctrl);
        sink.commit();
    } else if (key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_KeyPadEnter)) {
        if (o.single_line) return true;
        if (editable) {
            m.type("\n");
            sink.commit();
        }
    } else if (editable && !o.single_line && !ctrl && key_pressed(ImGuiKey_Tab)) {
        m.type("\t");
        sink.commit();
    }
    return false;
}

// The keys and typed text of this frame, for a box that has the keyboard:
// whether the text changed and whether Enter was pressed in a one-line box.
void handle_keys(State& st, const Frame& f, const BoxOptions& o, std::string& text, BoxResponse& resp) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiIO& io = ImGui::GetIO();
    // The box answers these keys itself: ImGui's navigation must not.
    g.ActiveIdUsingNavDirMask |= (1 << ImGuiDir_Left) | (1 << ImGuiDir_Right) | (1 << ImGuiDir_Up) | (1 << ImGuiDir_Down);
    g.ActiveIdUsingNavInputMask |= (1 << ImGuiNavInput_Cancel);
    g.ActiveIdUsingKeyInputMask |= (static_cast<ImU64>(1) << ImGuiKey_Home) | (static_cast<ImU64>(1) << ImGuiKey_End) |
                                   (static_cast<ImU64>(1) << ImGuiKey_PageUp) |
                                   (static_cast<ImU64>(1) << ImGuiKey_PageDown);
    if (!o.single_line) g.ActiveIdUsingKeyInputMask |= static_cast<ImU64>(1) << ImGuiKey_Tab;
    io.WantTextInput = true;
    EditSink sink(st, text);
    if (!move_caret(st, f)) resp.entered = edit_by_key(st.model, o, sink);
    const std::string typed = typed_text();
    if (!o.read_only && !typed.empty() && !(io.KeyCtrl && !io.KeyAlt)) {
        st.model.type(typed);
        sink.commit();
    }
    resp.changed = sink.changed();
}

// Scrolls a requested character, or else the caret after an edit or a
// move, into view; after this frame's edits, so on the new layout.
void scroll_into_view(State& st, const Frame& f, const BoxOptions& o) {
    const float scroll_y = ImGui::GetScrollY(), scroll_x = ImGui::GetScrollX();
    const float view_h = f.win->InnerClipRect.GetHeight(), view_w = f.win->InnerClipRect.GetWidth();
    auto bring_into_view = [&](std::size_t ci, float margin) {
        const Place p = st.model.place_of(ci);
        const float y0 = o.top + static_cast<float>(p.row) * f.row_h - margin;
        const float y1 = o.top + static_cast<float>(p.row + 1) * f.row_h + margin;
        if (y0 < scroll_y)
            ImGui::SetScrollY(std::max(0.0f, y0));
        else if (y1 > scroll_y + view_h)
            ImGui::SetScrollY(y1 - view_h);
        const float x0 = o.left + p.x - margin, x1 = o.left + p.x + margin + 2;
        if (x0 < scroll_x)
            ImGui::SetScrollX(std::max(0.0f, x0));
        else if (x1 > scroll_x + view_w)
            ImGui::SetScrollX(x1 - view_w);
    };
    if (st.want_reveal) {
        bring_into_view(st.want_reveal->first, st.want_reveal->second);
        st.want_reveal.reset();
        st.follow_caret = false;
    } else if (st.follow_caret) {
        bring_into_view(st.model.selection().caret, 0);
        st.follow_caret = false;
    }
}

// A one-line box follows its caret sideways within the frame of the edit:
// the text may have grown this frame beyond the scroll range ImGui took
// from the last one, which would cut a scroll request short.
void scroll_sideways_now(const State& st, Frame& f, const BoxOptions& o) {
    const TextModel& m = st.model;
    const float view_w = f.win->InnerClipRect.GetWidth();
    const float content_w = o.left + m.max_line_width() + o.right + f.size;
    const float caret_x = o.left + m.place_of(m.selection().caret).x;
    float x = f.win->Scroll.x;
    if (caret_x - o.left < x)
        x = std::max(0.0f, caret_x - o.left);
    else if (caret_x + o.right > x + view_w)
        x = caret_x + o.right - view_w;
    x = std::clamp(x, 0.0f, std::max(0.0f, content_w - view_w));
    f.origin.x -= x - f.win->Scroll.x;
    f.win->Scroll.x = x;
    f.win->DC.CursorMaxPos.x = std::max(f.win->DC.CursorMaxPos.x, f.win->DC.CursorStartPos.x + content_w);
}

// Draws a row's text; characters above U+FFFF (four-byte sequences) as
// their stand-ins, without copying rows that hold none.
void draw_text(ImDrawList* dl, const Frame& f, ImVec2 at, ImU32 colour, std::string_view text) {
    const bool wide = std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xF0; });
    if (!wide) {
        fonts::want_text(text);
        dl->AddText(f.font, f.size, at, colour, text.data(), text.data() + text.size());
        return;
    }
    const std::string shown = fonts::drawable(text);
    dl->AddText(f.font, f.size, at, colour, shown.data(), shown.data() + shown.size());
}

// What drawing the rows found out: where the caret is (x < 0: not in a
// visible row) and which line numbers start a visible row.
struct DrawnRows {
    ImVec2 caret{-1, -1};
    std::vector<std::pair<std::size_t, std::size_t>> numbered;  // (number, row)
};

// Draws the rows inside the clip rectangle: background runs, the
// selection and the text.
DrawnRows draw_rows(const State& st, const Frame& f, const BoxOptions& o) {
    const TextModel& m = st.model;
    ImDrawList* dl = f.win->DrawList;
    const ImRect clip = f.win->InnerClipRect;
    const ImU32 text_col = o.text_colour ? o.text_colour : ImGui::GetColorU32(ImGuiCol_Text);
    const ImU32 sel_col = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
    const std::size_t first_row = row_at(m, f, o, clip.Min.y);
    const std::size_t last_row = std::min(m.row_count() - 1, row_at(m, f, o, clip.Max.y));
    const std::string& t = m.text();
    const Selection sel = m.selection();
    const std::size_t sel_b0 = m.byte_of(sel.start()), sel_b1 = m.byte_of(sel.end());
    const std::size_t caret_b = m.byte_of(sel.caret);
    const float space_w = st.adv.of(' ');
    const std::vector<Run>* runs = o.runs;
    std::size_t run_i = 0;
    DrawnRows out;

    for (std::size_t line = m.line_of_row(first_row); line < m.line_count(); ++line) {
        const std::size_t lrow = m.first_row_of(line);
        if (lrow > last_row) break;
        const std::size_t lb = m.line_start_byte(line), le = m.line_end_byte(line);
        const std::string_view lt = std::string_view(t).substr(lb, le - lb);
        std::vector<std::uint32_t> starts = m.rows_of(line) > 1 ? wrap_line(lt, st.adv, f.wrap) : std::vector<std::uint32_t>{0};
        if (o.line_numbers && lrow >= first_row) out.numbered.emplace_back(line + 1, lrow);
        for (std::size_t r = 0; r < starts.size(); ++r) {
            const std::size_t row = lrow + r;
            if (row < first_row) continue;
            if (row > last_row) break;
            const std::size_t rb = lb + starts[r];
            const std::size_t re = r + 1 < starts.size() ? lb + starts[r + 1] : le;
            const std::string_view rt = std::string_view(t).substr(rb, re - rb);
            const float y = f.origin.y + o.top + static_cast<float>(row) * f.row_h;
            const float x = f.origin.x + o.left;
            auto x_at = [&](std::size_t b) { return x + width_of_bytes(std::string_view(t).substr(rb, b - rb), st.adv); };
            // Background runs.
            if (runs) {
                while (run_i < runs->size() && (*runs)[run_i].end <= rb) ++run_i;
                for (std::size_t k = run_i; k < runs->size() && (*runs)[k].begin < re; ++k) {
                    const Run& run = (*runs)[k];
                    const std::size_t b0 = std::max(run.begin, rb), b1 = std::min(run.end, re);
                    if (b0 < b1) dl->AddRectFilled(ImVec2(x_at(b0), y), ImVec2(x_at(b1), y + f.row_h), run.background);
                }
            }
            // Selection.
            if (sel_b0 < sel_b1 && sel_b0 <= re && sel_b1 >= rb) {
                const std::size_t b0 = std::max(sel_b0, rb), b1 = std::min(sel_b1, re);
                float x1 = x_at(b1);
                if (sel_b1 > re && r + 1 == starts.size()) x1 += space_w * 0.5f;  // the newline
                if (x1 > x_at(b0)) dl->AddRectFilled(ImVec2(x_at(b0), y), ImVec2(x1, y + f.row_h), sel_col);
            }
            if (!rt.empty()) draw_text(dl, f, ImVec2(x, y), text_col, rt);
            const bool caret_here = caret_b >= rb && (caret_b < re || (caret_b == re && r + 1 == starts.size()));
            if (caret_here) out.caret = ImVec2(x_at(caret_b), y);
        }
    }
    return out;
}

// The caret, and the input method's text being composed at it (drawn
// underlined over a frame-coloured background, not yet in the text).
void draw_caret_and_composition(const State& st, const Frame& f, const BoxOptions& o, ImVec2 caret) {
    ImDrawList* dl = o.single_line ? ImGui::GetForegroundDrawList() : f.win->DrawList;
    const ImU32 text_col = o.text_colour ? o.text_colour : ImGui::GetColorU32(ImGuiCol_Text);
    const std::string& comp = text_input::composition();
    float cx = caret.x;
    if (!comp.empty() && !o.read_only) {
        const float w = width_of_bytes(comp, st.adv);
        dl->AddRectFilled(caret, ImVec2(caret.x + w, caret.y + f.row_h), ImGui::GetColorU32(ImGuiCol_FrameBg));
        dl->AddText(f.font, f.size, caret, text_col, fonts::drawable(comp).c_str());
        dl->AddLine(ImVec2(caret.x, caret.y + f.row_h - 1), ImVec2(caret.x + w, caret.y + f.row_h - 1), text_col);
        fonts::want_text(comp);
        cx += width_of_bytes(std::string_view(comp).substr(0, byte_of_char(comp, static_cast<std::size_t>(std::max(0, text_input::composition_cursor())))), st.adv);
    }
    f.win->DrawList->AddLine(ImVec2(cx, caret.y), ImVec2(cx, caret.y + f.row_h - 1), text_col, 1.0f);
    text_input::want_ime_at({static_cast<int>(cx), static_cast<int>(caret.y), 1, static_cast<int>(f.row_h)});
}

// The line numbers, right-aligned `number_gap` left of the text's edge.
void draw_line_numbers(const Frame& f, const BoxOptions& o, float text_left, const DrawnRows& drawn) {
    ImFont* nf = o.number_font ? o.number_font : f.font;
    for (const auto& [number, row] : drawn.numbered) {
        char num[24];
        std::snprintf(num, sizeof num, "%zu", number);
        const float nw = nf->CalcTextSizeA(o.number_size, FLT_MAX, 0, num).x;
        f.win->DrawList->AddText(nf, o.number_size,
                                 ImVec2(text_left - o.number_gap - nw, f.origin.y + o.top + static_cast<float>(row) * f.row_h + 1),
                                 o.number_colour, num);
    }
}

// The hint of an empty box, dimmed, where the text would start.
void draw_hint(const Frame& f, const BoxOptions& o) {
    if (o.hint.empty() || !text_input::composition().empty()) return;
    const ImVec2 at(f.origin.x + o.left, f.origin.y + o.top);
    draw_text(f.win->DrawList, f, at, ImGui::GetColorU32(ImGuiCol_TextDisabled), o.hint);
}

}  // namespace

BoxResponse text_box(ImGuiID id, std::string& text, const BoxOptions& o) {
    State& st = get_state(id);
    take_callers_text(st, text, o);
    Frame f = begin_area(st, id, o);
    apply_requests(st, f, text);
    handle_mouse(st, f, o);
    f.focused = has_keyboard(st, f);
    // Keys act on the whole text: what is left of it is taken in first.
    if (f.focused) load_slice(st, text, true);
    BoxResponse resp;
    resp.hovered = f.hovered;
    resp.secondary_clicked = f.hovered && ImGui::GetIO().MouseClicked[1];
    resp.focused = f.focused;
    if (f.focused) handle_keys(st, f, o, text, resp);
    if (o.single_line && st.follow_caret && !st.want_reveal) {
        scroll_sideways_now(st, f, o);
        st.follow_caret = false;
    }
    scroll_into_view(st, f, o);

    // Only the rows inside the clip rectangle are drawn. The line numbers
    // stay in the left margin while the text scrolls sideways beneath it:
    // the text is clipped at the margin's edge.
    const ImRect clip = f.win->InnerClipRect;
    const float text_left = f.origin.x + f.win->Scroll.x + o.left;
    if (o.line_numbers) f.win->DrawList->PushClipRect(ImVec2(text_left, clip.Min.y), clip.Max, true);
    const DrawnRows drawn = draw_rows(st, f, o);
    if (st.model.char_count() == 0) draw_hint(f, o);
    if (f.focused && drawn.caret.x >= 0) draw_caret_and_composition(st, f, o, drawn.caret);
    if (o.line_numbers) {
        f.win->DrawList->PopClipRect();
        draw_line_numbers(f, o, text_left, drawn);
    }

    resp.min = clip.Min;
    resp.max = clip.Max;
    st.drawn_frame = ImGui::GetFrameCount();
    ImGui::EndChild();
    return resp;
}

}  // namespace velmora::ui::text_box
