/*
 * Compares dotted versions number by number, so 1.10 is newer than 1.9. version_parts strips
 * decoration and splits at the dots, read_part turns each piece into a number, and is_newer
 * compares the two lists.
 */
#include "update/version.hpp"

#include "utils/trim.hpp"

#include <algorithm>
#include <charconv>

namespace velmora::update {

namespace {

std::uint64_t read_part(std::string_view part) {
    if (!part.empty() && part.front() == '+') part.remove_prefix(1);
    if (part.empty()) return 0;
    if (!std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    // Digits too large for 64 bits also count as 0.
    if (ec != std::errc() || end != part.data() + part.size()) return 0;
    return value;
}

}  // namespace

std::vector<std::uint64_t> version_parts(std::string_view version) {
    version = utils::trim_space(version);
    while (!version.empty() && (version.front() == 'v' || version.front() == 'V')) version.remove_prefix(1);
    // The suffix is dropped before splitting: "v1.2.0-rc1" gives {1, 2, 0}, which is_newer treats
    // as equal to 1.2.0.
    if (const auto cut = version.find_first_of("-+"); cut != std::string_view::npos) {
        version = version.substr(0, cut);
    }
    std::vector<std::uint64_t> parts;
    while (true) {
        const auto dot = version.find('.');
        parts.push_back(read_part(version.substr(0, dot)));
        if (dot == std::string_view::npos) break;
        version.remove_prefix(dot + 1);
    }
    return parts;
}

bool is_newer(std::string_view latest, std::string_view current) {
    auto a = version_parts(latest);
    auto b = version_parts(current);
    const auto n = std::max(a.size(), b.size());
    // Without the zeros the longer list would win a tie, making 1.2.0 newer than 1.2.
    a.resize(n, 0);
    b.resize(n, 0);
    return a > b;
}

}  // namespace velmora::update
