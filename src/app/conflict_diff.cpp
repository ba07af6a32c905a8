/*
 * Compares two texts line by line for display. The texts are cut into views, equal lines at both
 * ends are set aside, and only the differing middle goes through the dtl library; the pieces are
 * then appended in reading order. The views point into the caller's texts, which must stay
 * unchanged during the call, while the resulting lines own their strings. Line ends count in the
 * comparison but are dropped from the result, so a line that differs only there appears as removed
 * and added with the same words.
 */
#include "app/conflict_diff.hpp"

#include <atomic>

#include <dtl/dtl.hpp>

namespace velmora::app {

namespace {

// Atomic because diff_lines runs both in the frame and on background jobs; relaxed order is enough
// for a plain count.
std::atomic<std::uint64_t> g_comparisons{0};

// Lines end after each "\n"; the last may have no end.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::size_t len = nl == std::string_view::npos ? text.size() : nl + 1;
        // Keeps the "\n" in the line: "a\nb" gives "a\n" and "b", and an empty text gives no
        // lines.
        lines.push_back(text.substr(0, len));
        text.remove_prefix(len);
    }
    return lines;
}

std::string without_line_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return std::string(line);
}

void append(std::vector<DiffLine>& out, DiffKind kind, const std::vector<std::string_view>& lines,
            std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) out.push_back({kind, without_line_end(lines[i])});
}

}  // namespace

std::vector<DiffLine> diff_lines(std::string_view mine, std::string_view other) {
    g_comparisons.fetch_add(1, std::memory_order_relaxed);
    const std::vector<std::string_view> a = lines_of(mine), b = lines_of(other);
    std::vector<DiffLine> out;
    // The common leading and trailing lines are set aside before the
    // line diff, which then works only on the part that differs.
    std::size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
    // Counted only over what the head left, so no line is used twice. For "x\n" against "x\nx\n"
    // the head is 1 and the tail stays 0, leaving one added line.
    std::size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
    append(out, DiffKind::Same, a, 0, head);
    const std::vector<std::string_view> mid_a(a.begin() + static_cast<std::ptrdiff_t>(head),
                                              a.end() - static_cast<std::ptrdiff_t>(tail));
    const std::vector<std::string_view> mid_b(b.begin() + static_cast<std::ptrdiff_t>(head),
                                              b.end() - static_cast<std::ptrdiff_t>(tail));
    // With one side empty the rest is purely added or removed, so no diff is needed; identical
    // texts add nothing here.
    if (mid_a.empty()) {
        append(out, DiffKind::Added, mid_b, 0, mid_b.size());
    } else if (mid_b.empty()) {
        append(out, DiffKind::Removed, mid_a, 0, mid_a.size());
    } else {
        dtl::Diff<std::string_view, std::vector<std::string_view>> diff(mid_a, mid_b);
        diff.compose();
        // The edit script holds the common lines as well as the changes, in order, so it can be
        // appended as it comes.
        for (const auto& [line, info] : diff.getSes().getSequence()) {
            DiffKind kind = info.type == dtl::SES_DELETE ? DiffKind::Removed
                            : info.type == dtl::SES_ADD  ? DiffKind::Added
                                                         : DiffKind::Same;
            out.push_back({kind, without_line_end(line)});
        }
    }
    append(out, DiffKind::Same, a, a.size() - tail, a.size());
    return out;
}

std::string_view diff_prefix(DiffKind kind) {
    switch (kind) {
        case DiffKind::Removed: return "- ";
        case DiffKind::Added: return "+ ";
        case DiffKind::Same: break;
    }
    // As wide as the other prefixes, so that the line texts start in the same column.
    return "  ";
}

std::uint64_t comparisons_made() { return g_comparisons.load(std::memory_order_relaxed); }

}  // namespace velmora::app
