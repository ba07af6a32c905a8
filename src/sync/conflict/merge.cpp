/*
 * Builds the merge text from line views into the two inputs. Equal lines at both ends are set
 * aside first, and only the middle goes through the line diff. Deleted and added lines gather in
 * two lists until a common line, or the end of the script, writes them out as one block.
 */
#include "sync/conflict/merge.hpp"

#include <vector>

#include <dtl/dtl.hpp>

namespace velmora::sync::conflict {
namespace {

// Every line keeps its "\n", so joining the lines gives the text back: "a\nb" splits into "a\n"
// and "b". No line is ever empty, which append_side relies on, and empty text gives no lines.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        size_t len = nl == std::string_view::npos ? text.size() : nl + 1;
        lines.push_back(text.substr(0, len));
        text.remove_prefix(len);
    }
    return lines;
}

// Without the added "\n", the marker written next would run on from the side's last line.
void append_side(std::string& out, const std::vector<std::string_view>& lines) {
    for (std::string_view line : lines) out.append(line);
    if (!lines.empty() && lines.back().back() != '\n') out.push_back('\n');
}

}  // namespace

std::string merge_template(std::string_view first, std::string_view second,
                           std::string_view first_label, std::string_view second_label) {
    std::vector<std::string_view> a = split_lines(first);
    std::vector<std::string_view> b = split_lines(second);

    // Common leading and trailing lines need no diff.
    size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
    size_t tail = 0;
    // Counting only lines past `head` keeps one line from serving both ends. With "x\n" against
    // "x\nx\n", head is 1 and tail stays 0, leaving one added line in the middle.
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;

    std::string out;
    out.reserve(first.size() + second.size() + 64);
    for (size_t i = 0; i < head; ++i) out.append(a[i]);

    std::vector<std::string_view> mid_a(a.begin() + head, a.end() - tail);
    std::vector<std::string_view> mid_b(b.begin() + head, b.end() - tail);

    std::vector<std::string_view> del, ins;
    // Closes the current run as a block; a side without lines leaves its half empty. For
    // "a\nb\nc\n" against "a\nx\nc\n" the block holds "b" above "=======" and "x" below it.
    auto flush = [&] {
        if (del.empty() && ins.empty()) return;
        out.append("<<<<<<< ").append(first_label).push_back('\n');
        append_side(out, del);
        out.append("=======\n");
        append_side(out, ins);
        out.append(">>>>>>> ").append(second_label).push_back('\n');
        del.clear();
        ins.clear();
    };

    if (!mid_a.empty() || !mid_b.empty()) {
        dtl::Diff<std::string_view, std::vector<std::string_view>> diff(mid_a, mid_b);
        diff.compose();
        for (const auto& [line, info] : diff.getSes().getSequence()) {
            switch (info.type) {
                // The pending block must go out before the common line to keep the text in order.
                case dtl::SES_COMMON:
                    flush();
                    out.append(line);
                    break;
                case dtl::SES_DELETE:
                    del.push_back(line);
                    break;
                case dtl::SES_ADD:
                    ins.push_back(line);
                    break;
            }
        }
        // A run that reaches the end of the middle has no common line after it to flush it.
        flush();
    }

    for (size_t i = b.size() - tail; i < b.size(); ++i) out.append(b[i]);
    return out;
}

}  // namespace velmora::sync::conflict
