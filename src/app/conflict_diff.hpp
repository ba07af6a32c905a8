// The line comparison that the "Resolve conflicts" window shows for the
// selected copy: this device's text against the other version, line by
// line. The window computes it once per selected copy (on a background job
// when the texts are large) and keeps it until another copy is selected.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::app {

// One line of the comparison: "  " unchanged, "- " only in this device's
// text, "+ " only in the other version.
enum class DiffKind : std::uint8_t { Same, Removed, Added };
struct DiffLine {
    DiffKind kind;
    std::string text;  // without its line end
    bool operator==(const DiffLine&) const = default;
};

std::vector<DiffLine> diff_lines(std::string_view mine, std::string_view other);
std::string_view diff_prefix(DiffKind kind);

// Texts of this many bytes or more (both together) are compared on a
// background job, so that the window keeps drawing meanwhile.
inline constexpr std::size_t kBackgroundCompareBytes = 256 * 1024;

// How many comparisons diff_lines has made in this process; it tells a
// comparison made once per selection from one made every frame.
std::uint64_t comparisons_made();

}  // namespace velmora::app
