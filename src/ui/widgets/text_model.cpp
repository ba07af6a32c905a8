/*
 * Holds the text as one UTF-8 string beside a table of where each line starts, in bytes and in
 * characters, so that positions convert by a binary search and a scan within one line. Edits,
 * loading, undo and redo all go through apply, which rebuilds the touched lines and shifts the
 * later ones; reset rebuilds the whole table. Row counts and widths are caches: set_layout drops
 * them, they are refilled on demand or by measure_some, and row lookups read running sums over
 * them. Callers mostly pass character indexes, while recorded changes hold byte offsets.
 */
#include "ui/widgets/text_model.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "utils/utf8.hpp"

namespace velmora::ui::text_box {

namespace {

constexpr std::size_t npos = static_cast<std::size_t>(-1);

bool is_cont(unsigned char b) { return (b & 0xC0) == 0x80; }

// Character classes for word movement.
enum class Cls { Space, Newline, Word, Cjk, Other };

// The order of the tests matters: U+3000 is both a space and in the CJK range, and is_word_char
// also accepts ideographs, so spaces are tested before CJK and CJK before words.
Cls class_of(char32_t c) {
    if (c == '\n') return Cls::Newline;
    if (is_space(c)) return Cls::Space;
    if (is_cjk(c)) return Cls::Cjk;
    if (is_word_char(c)) return Cls::Word;
    return Cls::Other;
}

// Byte offset of the character before byte `i` (i > 0).
std::size_t prev_boundary(std::string_view s, std::size_t i) {
    do {
        --i;
    } while (i > 0 && is_cont(static_cast<unsigned char>(s[i])));
    return i;
}

// Needs i > 0, as prev_boundary steps back before it looks.
char32_t char_before(std::string_view s, std::size_t i) {
    std::size_t len = 0;
    return decode_at(s, prev_boundary(s, i), len);
}

// Greedy wrapping in one pass. A row may break after a space, on either side of a CJK character
// or, failing both, before the character that does not fit. With width 50 and 10 per character,
// "aaa bbb" overflows at the second b, so the row breaks at byte 4 and the first b moves down.
// `line_width` gets the width of the whole line as if unwrapped.
template <class OnBreak>
std::uint32_t wrap_impl(std::string_view s, const Advances& adv, float width, float* line_width, OnBreak on_break) {
    const bool wrap = std::isfinite(width);
    float x = 0, total = 0, x_at_brk = 0;
    std::uint32_t rows = 1;
    std::size_t row_start = 0, brk = npos;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t len = 1;
        const auto b = static_cast<unsigned char>(s[i]);
        const char32_t c = b < 0x80 ? b : decode_at(s, i, len);
        const float w = adv.of(c);
        total += w;
        if (wrap) {
            // A space never starts a new row: it may hang past the edge, and the break is noted
            // after it.
            if (is_space(c)) {
                x += w;
                i += len;
                brk = i;
                x_at_brk = x;
                continue;
            }
            const bool cjk = b >= 0x80 && is_cjk(c);
            if (cjk && i > row_start) {
                brk = i;
                x_at_brk = x;
            }
            // The test i > row_start gives each row at least one character, even when that
            // character is wider than the row.
            if (x + w > width && i > row_start) {
                std::size_t at = i;
                if (brk != npos && brk > row_start) {
                    at = brk;
                    // Characters between the break and `i` move to the new row, so x keeps their
                    // width: 50 - 40 = 10 in the example above.
                    x -= x_at_brk;
                } else {
                    x = 0;
                }
                on_break(at);
                ++rows;
                row_start = at;
                brk = npos;
            }
            x += w;
            if (cjk) {
                brk = i + len;
                x_at_brk = x;
            }
        }
        i += len;
    }
    if (line_width) *line_width = total;
    return rows;
}

// The repaired text can differ in length from the input, so callers must count characters and
// bytes on the result.
std::string valid_text(std::string_view s) {
    if (utils::is_valid_utf8(s)) return std::string(s);
    return utils::to_utf8_lossy(s);
}

}  // namespace

Advances Advances::uniform(float w) {
    Advances a;
    a.bmp.assign(0x10000, w);
    a.fallback = w;
    return a;
}

// An invalid byte yields U+FFFD with length 1, so loops that add `len` still advance. For a valid
// sequence the payload bits are joined: E2 82 AC gives 0x2000 | 0x80 | 0x2C = U+20AC.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
    const std::size_t n = utils::utf8_sequence_length(s, i);
    if (n == 0) {
        len = 1;
        return 0xFFFD;
    }
    len = n;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data() + i);
    switch (n) {
        case 1: return p[0];
        case 2: return (char32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
        case 3: return (char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        default:
            return (char32_t(p[0] & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6) |
                   (p[3] & 0x3F);
    }
}

// Counts bytes that start a character, so C3 A9 counts as one. This matches stepping with
// decode_at only while the text is valid UTF-8.
std::size_t count_chars(std::string_view s) {
    std::size_t n = 0;
    for (char ch : s) n += !is_cont(static_cast<unsigned char>(ch));
    return n;
}

// n is decremented only at the start of a character, and an n past the last character gives the
// size of the string.
std::size_t byte_of_char(std::string_view s, std::size_t n) {
    for (std::size_t i = 0; i < s.size(); ++i)
        if (!is_cont(static_cast<unsigned char>(s[i])) && n-- == 0) return i;
    return s.size();
}

// The newline is left out, because lines are split before wrapping and word movement gives it a
// class of its own. The no-break space U+00A0 is not a space here either, so rows do not break
// after it.
bool is_space(char32_t c) { return c == ' ' || c == '\t' || c == 0x3000 || (c >= 0x2000 && c <= 0x200B); }

bool is_cjk(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// Outside ASCII, everything counts as a word character except spaces and the listed punctuation
// ranges, so accented letters and other scripts need no tables.
bool is_word_char(char32_t c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    return !is_space(c) && !(c >= 0x2000 && c <= 0x206F) && !(c >= 0x3000 && c <= 0x303F) &&
           !(c >= 0xFF00 && c <= 0xFF0F) && c != 0xA0;
}

// The first start is always 0, so an empty line still has one row. The number of starts equals
// count_rows for the same arguments, since both run the same loop.
std::vector<std::uint32_t> wrap_line(std::string_view line, const Advances& adv, float width, float* line_width) {
    std::vector<std::uint32_t> starts{0};
    wrap_impl(line, adv, width, line_width, [&](std::size_t at) { starts.push_back(static_cast<std::uint32_t>(at)); });
    return starts;
}

std::uint32_t count_rows(std::string_view line, const Advances& adv, float width, float* line_width) {
    return wrap_impl(line, adv, width, line_width, [](std::size_t) {});
}

std::size_t line_count_of(std::string_view text) {
    std::size_t n = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    // The guard keeps the + 1 from wrapping round to 0. An empty text counts as one line.
    return n == static_cast<std::size_t>(-1) ? n : n + 1;
}

// At least two digits, so the margin keeps its width while a text grows from 9 to 10 lines; 100
// lines give 3.
std::size_t gutter_digits(std::size_t lines) {
    std::size_t d = 1;
    for (; lines >= 10; lines /= 10) ++d;
    return std::max<std::size_t>(d, 2);
}

// Three digits of width 7 give 3 * 7 + 14 = 35; the result is capped at 120.
float gutter_width(bool show_numbers, std::size_t digits, float zero_advance) {
    if (!show_numbers) return 4;
    return std::min(static_cast<float>(digits) * zero_advance + 14, 120.0f);
}

// ---------------------------------------------------------------- model

TextModel::TextModel() { rebuild_lines(); }

TextModel::TextModel(std::string text) : text_(std::move(text)) { rebuild_lines(); }

// The history has to go with the old text, because its steps hold byte offsets into it. The layout
// settings stay, and the serial counter is not reset, so serials are not reused.
void TextModel::reset(std::string text) {
    text_ = std::move(text);
    sel_ = {};
    undo_.clear();
    redo_.clear();
    last_change_ = {};
    ++version_;
    rebuild_lines();
}

// Appends without an undo step and without moving the selection. Each slice is validated by
// itself, so it must end on a character boundary or the split character would be treated as
// invalid.
void TextModel::load_more(std::string_view bytes) {
    if (bytes.empty()) return;
    apply(text_.size(), 0, valid_text(bytes));
}

void TextModel::reserve_for(std::string_view whole) {
    text_.reserve(whole.size());
    lines_.reserve(line_count_of(whole));
}

// A line is pushed before the search for a newline can end the loop, so the table is never empty.
// "ab\nc" gives lines starting at 0 and 3 and a total of 4 characters, newline included.
void TextModel::rebuild_lines() {
    lines_.clear();
    lines_.reserve(line_count_of(text_));
    std::size_t chars = 0, pos = 0;
    const char* d = text_.data();
    for (;;) {
        Line l;
        l.byte = pos;
        l.chr = chars;
        const void* nl = std::memchr(d + pos, '\n', text_.size() - pos);
        const std::size_t end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - d) : text_.size();
        chars += count_chars(std::string_view(d + pos, end - pos));
        lines_.push_back(l);
        if (!nl) break;
        chars += 1;
        pos = end + 1;
    }
    total_chars_ = chars;
    forget_measures();
}

void TextModel::forget_measures() {
    for (const Line& l : lines_) l.measured = false;
    // A layout key of 0 means that no layout has been set: nothing counts as waiting, and
    // measure_some reports that it is done.
    unmeasured_ = layout_key_ != 0 ? lines_.size() : 0;
    next_to_measure_ = 0;
    prefix_valid_ = 0;
    // A negative width marks the maximum as unknown until max_line_width recomputes it.
    max_width_ = -1;
}

// `line` must be an element of lines_, not a copy, since its end is found from the address of the
// next element.
void TextModel::measure(const Line& line) const {
    const std::size_t end = &line == &lines_.back() ? text_.size() : (&line + 1)->byte - 1;
    line.rows = count_rows(std::string_view(text_).substr(line.byte, end - line.byte), adv_, wrap_, &line.width);
    // A line measured again after an earlier measure must not be subtracted twice.
    if (!line.measured && unmeasured_ > 0) --unmeasured_;
    line.measured = true;
}

std::uint32_t TextModel::rows_at(std::size_t line) const {
    // Without wrapping every line is one row, so rows can be counted without measuring anything.
    if (!std::isfinite(wrap_)) return 1;
    if (!lines_[line].measured) measure(lines_[line]);
    return lines_[line].rows;
}

void TextModel::measure_all() const {
    if (unmeasured_ == 0) return;
    for (const Line& l : lines_)
        if (!l.measured) measure(l);
}

// The budget is checked between lines, so one long line is measured whole even if it exceeds it.
// With a budget of 100 and lines of 60 bytes, two are measured, as 61 is still below 100. The
// position is kept for the next call.
bool TextModel::measure_some(std::size_t byte_budget) {
    std::size_t spent = 0;
    for (; unmeasured_ > 0 && next_to_measure_ < lines_.size() && spent < byte_budget; ++next_to_measure_) {
        const Line& l = lines_[next_to_measure_];
        if (l.measured) continue;
        measure(l);
        // The + 1 makes empty lines use up budget too.
        spent += line_end_byte(next_to_measure_) - l.byte + 1;
        // Rows change only with word wrap, where they are measured on
        // demand before any row is counted.
    }
    return unmeasured_ == 0;
}

// While lines are still waiting this is only the widest so far, and it can grow; it does not force
// the rest to be measured as max_line_width does.
float TextModel::measured_width() const {
    if (unmeasured_ == 0) return max_line_width();
    float widest = 0;
    for (const Line& l : lines_)
        if (l.measured) widest = std::max(widest, l.width);
    return widest;
}

std::size_t TextModel::char_count() const { return total_chars_; }

std::size_t TextModel::line_of(std::size_t ci) const {
    auto it = std::upper_bound(lines_.begin(), lines_.end(), ci, [](std::size_t v, const Line& l) { return v < l.chr; });
    return static_cast<std::size_t>(it - lines_.begin()) - 1;
}

std::size_t TextModel::line_start(std::size_t line) const { return lines_[line].chr; }

std::size_t TextModel::line_end(std::size_t line) const {
    return line + 1 < lines_.size() ? lines_[line + 1].chr - 1 : total_chars_;
}

std::size_t TextModel::line_start_byte(std::size_t line) const { return lines_[line].byte; }

std::size_t TextModel::line_end_byte(std::size_t line) const {
    return line + 1 < lines_.size() ? lines_[line + 1].byte - 1 : text_.size();
}

std::string_view TextModel::line_text(std::size_t line) const {
    return std::string_view(text_).substr(line_start_byte(line), line_end_byte(line) - line_start_byte(line));
}

std::size_t TextModel::byte_of(std::size_t ci) const {
    if (ci >= total_chars_) return text_.size();
    const std::size_t l = line_of(ci);
    return lines_[l].byte + byte_of_char(std::string_view(text_).substr(lines_[l].byte), ci - lines_[l].chr);
}

// A byte inside a character gives the index after that character, because its first byte has
// already been counted.
std::size_t TextModel::char_of_byte(std::size_t byte) const {
    byte = std::min(byte, text_.size());
    auto it = std::upper_bound(lines_.begin(), lines_.end(), byte, [](std::size_t v, const Line& l) { return v < l.byte; });
    const Line& l = *(it - 1);
    return l.chr + count_chars(std::string_view(text_).substr(l.byte, byte - l.byte));
}

// Both numbers are 1-based, and the column counts characters rather than bytes.
std::pair<std::size_t, std::size_t> TextModel::line_col(std::size_t ci) const {
    ci = std::min(ci, total_chars_);
    const std::size_t l = line_of(ci);
    return {l + 1, ci - lines_[l].chr + 1};
}

// ---------------------------------------------------------------- words

std::size_t TextModel::word_left(std::size_t ci) const {
    // Skips spaces, then one run of a single class: from the end of "foo  " the caret goes to 0. A
    // newline or a CJK character is a stop by itself.
    std::string_view s = text_;
    std::size_t b = byte_of(ci);
    while (b > 0 && class_of(char_before(s, b)) == Cls::Space) b = prev_boundary(s, b);
    if (b > 0) {
        const Cls cls = class_of(char_before(s, b));
        if (cls == Cls::Cjk || cls == Cls::Newline) {
            b = prev_boundary(s, b);
        } else {
            while (b > 0 && class_of(char_before(s, b)) == cls) b = prev_boundary(s, b);
        }
    }
    return char_of_byte(b);
}

// Spaces are skipped before the run, so the caret lands at the end of a word: in "ab cd" it goes
// from 0 to 2, then to 5.
std::size_t TextModel::word_right(std::size_t ci) const {
    std::string_view s = text_;
    std::size_t b = byte_of(ci), len = 0;
    while (b < s.size() && class_of(decode_at(s, b, len)) == Cls::Space) b += len;
    if (b < s.size()) {
        const Cls cls = class_of(decode_at(s, b, len));
        b += len;
        if (cls != Cls::Cjk && cls != Cls::Newline)
            while (b < s.size() && class_of(decode_at(s, b, len)) == cls) b += len;
    }
    return char_of_byte(b);
}

std::pair<std::size_t, std::size_t> TextModel::word_at(std::size_t ci) const {
    std::string_view s = text_;
    ci = std::min(ci, total_chars_);
    std::size_t b = byte_of(ci), len = 0;
    // At the end of a line or of the text, take the word before.
    if (b == s.size() || s[b] == '\n') {
        // On an empty line there is no word before the caret, so the range is empty.
        if (b == 0 || s[b - 1] == '\n') return {ci, ci};
        b = prev_boundary(s, b);
    }
    const Cls cls = class_of(decode_at(s, b, len));
    std::size_t from = b, to = b + len;
    // Newlines have their own class, so the run cannot leave its line. A run of spaces is taken
    // like a word.
    if (cls != Cls::Cjk) {
        while (from > 0 && class_of(char_before(s, from)) == cls) from = prev_boundary(s, from);
        while (to < s.size() && class_of(decode_at(s, to, len)) == cls) to += len;
    }
    return {char_of_byte(from), char_of_byte(to)};
}

// ---------------------------------------------------------------- selection

void TextModel::set_selection(std::size_t anchor, std::size_t caret) {
    // Clamping here lets splice and revert pass in positions from before the text shrank.
    sel_.anchor = std::min(anchor, total_chars_);
    sel_.caret = std::min(caret, total_chars_);
}

void TextModel::select_all() { set_selection(0, total_chars_); }

std::string TextModel::selected_text() const {
    const std::size_t b0 = byte_of(sel_.start()), b1 = byte_of(sel_.end());
    return text_.substr(b0, b1 - b0);
}

// ---------------------------------------------------------------- editing

void TextModel::apply(std::size_t pos, std::size_t remove, std::string_view insert) {
    // `pos` and `remove` are bytes, must lie within the text and must fall on character
    // boundaries. The caller handles selection and history.
    const std::size_t end = pos + remove;
    // Lines touched: from the one holding `pos` to the one holding `end`.
    auto by_byte = [&](std::size_t b) {
        auto it = std::upper_bound(lines_.begin(), lines_.end(), b, [](std::size_t v, const Line& l) { return v < l.byte; });
        return static_cast<std::size_t>(it - lines_.begin()) - 1;
    };
    const std::size_t l0 = by_byte(pos), l1 = by_byte(end);
    // Taken before the text changes, while the table still matches it.
    const std::size_t region_end_old = line_end_byte(l1);
    const std::size_t removed_chars = count_chars(std::string_view(text_).substr(pos, remove));
    const std::size_t inserted_chars = count_chars(insert);
    bool lost_widest = false;
    std::size_t unmeasured_gone = 0;
    for (std::size_t i = l0; i <= l1; ++i) {
        // If a touched line was the widest, the maximum may shrink and cannot be corrected from
        // the new lines alone.
        lost_widest |= lines_[i].width >= max_width_;
        unmeasured_gone += !lines_[i].measured;
    }

    text_.replace(pos, remove, insert);

    const std::ptrdiff_t dbytes = static_cast<std::ptrdiff_t>(insert.size()) - static_cast<std::ptrdiff_t>(remove);
    const std::ptrdiff_t dchars =
        static_cast<std::ptrdiff_t>(inserted_chars) - static_cast<std::ptrdiff_t>(removed_chars);
    const std::size_t region_end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(region_end_old) + dbytes);

    // Split the new region into lines.
    std::vector<Line> fresh;
    std::size_t p = lines_[l0].byte, chars = lines_[l0].chr;
    for (;;) {
        Line l;
        l.byte = p;
        l.chr = chars;
        const void* nl = std::memchr(text_.data() + p, '\n', region_end - p);
        const std::size_t e = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text_.data()) : region_end;
        chars += count_chars(std::string_view(text_).substr(p, e - p)) + (nl ? 1 : 0);
        fresh.push_back(l);
        if (!nl) break;
        p = e + 1;
    }
    // Lines after the edit only move, so they keep their measures.
    for (std::size_t i = l1 + 1; i < lines_.size(); ++i) {
        lines_[i].byte = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(lines_[i].byte) + dbytes);
        lines_[i].chr = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(lines_[i].chr) + dchars);
    }
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(l0), lines_.begin() + static_cast<std::ptrdiff_t>(l1) + 1);
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(l0), fresh.begin(), fresh.end());
    total_chars_ = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(total_chars_) + dchars);

    if (layout_key_ != 0) {
        // The new lines are first counted as waiting, and measure then takes each off again.
        // Splitting one measured line adds 2 and subtracts 2.
        unmeasured_ = unmeasured_ - unmeasured_gone + fresh.size();
        for (std::size_t i = l0; i < l0 + fresh.size(); ++i) {
            measure(lines_[i]);
            if (max_width_ >= 0) max_width_ = std::max(max_width_, lines_[i].width);
        }
    }
    if (lost_widest) max_width_ = -1;
    // Entries up to l0 sum only the lines before the edit, so they stay valid.
    prefix_valid_ = std::min(prefix_valid_, l0 + 1);
    // Line indexes have shifted, so an unmeasured line may now lie before the old position. Going
    // back finds it, and measured lines are skipped.
    next_to_measure_ = std::min(next_to_measure_, l0);
    ++version_;
}

// Kind 1 is typing and kind 2 a single backspace; these can merge with the step before, and kind 0
// never does. A new edit also makes the undone steps unreachable.
void TextModel::record(Step step) {
    redo_.clear();
    if (step.kind != 0 && !undo_.empty()) {
        Step& last = undo_.back();
        const Change& c = step.change;
        Change& lc = last.change;
        // Typing merges only where the last insertion ended, and a space after a non-space starts
        // a new step. "hello world" typed by character becomes "hello" and " world", so undo goes
        // back a word at a time.
        if (step.kind == 1 && last.kind == 1 && c.pos == lc.pos + lc.inserted.size() && !c.inserted.empty() &&
            !(is_space(static_cast<unsigned char>(c.inserted[0])) && !lc.inserted.empty() &&
              !is_space(static_cast<unsigned char>(lc.inserted.back())))) {
            lc.inserted += c.inserted;
            // `before` stays that of the first edit, so one undo restores the selection from
            // before the whole run.
            last.after = step.after;
            return;
        }
        // Backspaces run leftwards, so the newly removed text goes in front: deleting c and then b
        // from "abc" leaves one step at byte 1 that removed "bc".
        if (step.kind == 2 && last.kind == 2 && c.pos + c.removed.size() == lc.pos) {
            lc.removed = c.removed + lc.removed;
            lc.pos = c.pos;
            last.after = step.after;
            return;
        }
    }
    step.serial = ++serials_;
    undo_.push_back(std::move(step));
}

// Takes character indexes, clamps them and treats a reversed range as empty at `from`. The caret
// ends after the inserted text, counted after repair.
Change TextModel::edit(std::size_t from, std::size_t to, std::string_view s, int kind) {
    from = std::min(from, total_chars_);
    to = std::min(std::max(from, to), total_chars_);
    Step step;
    step.before = sel_;
    const std::size_t b0 = byte_of(from), b1 = byte_of(to);
    step.change.pos = b0;
    step.change.removed = text_.substr(b0, b1 - b0);
    step.change.inserted = valid_text(s);
    step.kind = kind;
    apply(b0, b1 - b0, step.change.inserted);
    const std::size_t caret = from + count_chars(step.change.inserted);
    sel_ = {caret, caret};
    step.after = sel_;
    last_change_ = step.change;
    record(step);
    return last_change_;
}

// Unlike edit, takes byte offsets and keeps the selection at its character indexes, clamped to the
// new length.
void TextModel::splice(std::size_t pos, std::size_t remove, std::string_view insert) {
    Step step;
    step.before = sel_;
    step.change.pos = pos;
    step.change.removed = text_.substr(pos, remove);
    step.change.inserted = std::string(insert);
    apply(pos, remove, insert);
    set_selection(sel_.anchor, sel_.caret);
    step.after = sel_;
    last_change_ = step.change;
    record(std::move(step));
}

Change TextModel::replace(std::size_t from, std::size_t to, std::string_view s) { return edit(from, to, s, 0); }

void TextModel::type(std::string_view s) {
    if (s.empty() && sel_.empty()) return;
    // Replacing a selection is kind 0, so it stays a step of its own and later typing does not
    // merge into it.
    edit(sel_.start(), sel_.end(), s, sel_.empty() ? 1 : 0);
}

void TextModel::backspace(bool word) {
    if (!sel_.empty()) {
        edit(sel_.start(), sel_.end(), "", 0);
        return;
    }
    if (sel_.caret == 0) return;
    const std::size_t from = word ? word_left(sel_.caret) : sel_.caret - 1;
    // Deleting by word is kind 0, so each word comes back with its own undo.
    edit(from, sel_.caret, "", word ? 0 : 2);
}

void TextModel::delete_forward(bool word) {
    if (!sel_.empty()) {
        edit(sel_.start(), sel_.end(), "", 0);
        return;
    }
    if (sel_.caret >= total_chars_) return;
    const std::size_t to = word ? word_right(sel_.caret) : sel_.caret + 1;
    const std::size_t at = sel_.caret;
    edit(at, to, "", 0);
}

void TextModel::revert(const Step& s, bool forward) {
    const Change& c = s.change;
    if (forward) {
        apply(c.pos, c.removed.size(), c.inserted);
        last_change_ = c;
        sel_ = s.after;
    } else {
        apply(c.pos, c.inserted.size(), c.removed);
        // Undo swaps the two texts, so last_change_ describes what was just done to the text, not
        // the original edit.
        last_change_ = Change{c.pos, c.inserted, c.removed};
        sel_ = s.before;
    }
    set_selection(sel_.anchor, sel_.caret);
}

bool TextModel::undo() {
    if (undo_.empty()) return false;
    Step s = std::move(undo_.back());
    undo_.pop_back();
    revert(s, false);
    // The step moves between the stacks with its serial intact; going through record would clear
    // the redo stack.
    redo_.push_back(std::move(s));
    return true;
}

bool TextModel::redo() {
    if (redo_.empty()) return false;
    Step s = std::move(redo_.back());
    redo_.pop_back();
    revert(s, true);
    undo_.push_back(std::move(s));
    return true;
}

// ---------------------------------------------------------------- layout

void TextModel::set_layout(float width, const Advances& adv, std::uint64_t key) {
    // All non-finite widths mean no wrapping, so they count as equal. The advances are copied only
    // when the key differs, so the key must change whenever they do.
    if (key == layout_key_ && (width == wrap_ || (!std::isfinite(width) && !std::isfinite(wrap_)))) return;
    const bool same_font = key == layout_key_;
    wrap_ = width;
    if (!same_font) adv_ = adv;
    layout_key_ = key;
    forget_measures();
}

// Entry k holds the number of rows before line k: lines of 2, 1 and 3 rows give 0, 2, 3, 6. Only
// entries from prefix_valid_ on are recomputed. With wrapping on, this measures every line it
// passes that is still waiting.
void TextModel::ensure_rows() const {
    row_prefix_.resize(lines_.size() + 1);
    if (prefix_valid_ == 0) {
        row_prefix_[0] = 0;
        prefix_valid_ = 1;
    }
    for (std::size_t k = prefix_valid_; k <= lines_.size(); ++k) row_prefix_[k] = row_prefix_[k - 1] + rows_at(k - 1);
    prefix_valid_ = lines_.size() + 1;
}

std::size_t TextModel::row_count() const {
    ensure_rows();
    return row_prefix_.back();
}

float TextModel::max_line_width() const {
    if (max_width_ < 0) {
        measure_all();
        max_width_ = 0;
        for (const Line& l : lines_) max_width_ = std::max(max_width_, l.width);
    }
    return max_width_;
}

std::size_t TextModel::first_row_of(std::size_t line) const {
    ensure_rows();
    return row_prefix_[line];
}

std::size_t TextModel::rows_of(std::size_t line) const { return rows_at(line); }

std::size_t TextModel::line_of_row(std::size_t row) const {
    ensure_rows();
    auto it = std::upper_bound(row_prefix_.begin(), row_prefix_.end() - 1, row);
    return std::min(static_cast<std::size_t>(it - row_prefix_.begin()) - 1, lines_.size() - 1);
}

// wrap_line works in bytes, so the characters of each row are added up to give indexes into the
// whole text. A line of one row skips the second wrapping.
std::vector<std::size_t> TextModel::row_starts(std::size_t line) const {
    std::vector<std::size_t> out{lines_[line].chr};
    if (rows_at(line) <= 1) return out;
    const std::string_view lt = line_text(line);
    const auto starts = wrap_line(lt, adv_, wrap_);
    std::size_t ci = lines_[line].chr;
    for (std::size_t k = 1; k < starts.size(); ++k) {
        ci += count_chars(lt.substr(starts[k - 1], starts[k] - starts[k - 1]));
        out.push_back(ci);
    }
    return out;
}

float TextModel::width_of(std::size_t from_ci, std::size_t to_ci) const {
    std::string_view s = text_;
    std::size_t b = byte_of(from_ci);
    const std::size_t e = byte_of(to_ci);
    float w = 0;
    while (b < e) {
        std::size_t len = 0;
        w += adv_.of(decode_at(s, b, len));
        b += len;
    }
    return w;
}

Place TextModel::place_of(std::size_t ci) const {
    ci = std::min(ci, total_chars_);
    Place p;
    p.line = line_of(ci);
    const auto starts = row_starts(p.line);
    // An index at a wrap point belongs to the row it starts: with starts 0 and 4, index 4 is on
    // the second row at x = 0.
    const std::size_t r = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), ci) - starts.begin()) - 1;
    p.row = first_row_of(p.line) + r;
    p.x = width_of(starts[r], ci);
    return p;
}

std::pair<std::size_t, std::size_t> TextModel::row_range(std::size_t row) const {
    const std::size_t line = line_of_row(row);
    const auto starts = row_starts(line);
    // The inner min stops the subtraction from going below 0, and the outer one limits a row past
    // the end to the line's last row.
    const std::size_t r = std::min(row - std::min(row, first_row_of(line)), starts.size() - 1);
    const std::size_t end = r + 1 < starts.size() ? starts[r + 1] : line_end(line);
    return {starts[r], end};
}

std::size_t TextModel::index_at(std::size_t row, float x) const {
    const auto [s, e] = row_range(row);
    const bool last_row_of_line = e == line_end(line_of(s));
    std::string_view text = text_;
    std::size_t b = byte_of(s), ci = s;
    float acc = 0;
    while (ci < e) {
        std::size_t len = 0;
        const float w = adv_.of(decode_at(text, b, len));
        // Picks the nearer side of a character: with widths of 10, x = 14 gives index 1 and x = 16
        // gives 2.
        if (x < acc + w / 2) return ci;
        acc += w;
        b += len;
        ++ci;
    }
    // Right of a wrapped row, `e` is also the start of the next row and would be placed there, so
    // the index before it keeps the caret on this row.
    return last_row_of_line || e == s ? e : e - 1;
}

}  // namespace velmora::ui::text_box
