/*
 * Parses a field selection such as "files(id,name)" into a tree of masks and uses it to cut a JSON
 * value down to the selected members. Parsing is mutually recursive: a list hands each
 * parenthesised part to a nested parse of its own. Syntax errors travel as exceptions inside one
 * parse and come out as an empty result.
 */
#include "support/drive_emulator/field_mask.hpp"

#include <cctype>
#include <stdexcept>

namespace velmora::testing {

struct FieldMask::Parser {
    const std::string& s;
    std::size_t p = 0;

    bool at_end() const { return p >= s.size(); }
    char peek() const { return s[p]; }

    std::string name() {
        std::size_t start = p;
        while (!at_end() && (std::isalnum(static_cast<unsigned char>(peek())) || peek() == '_' || peek() == '*'))
            ++p;
        // Also rejects empty text, a trailing comma and an empty "()", as each leaves a place
        // where a name must start.
        if (start == p) throw std::runtime_error("expected a field name");
        return s.substr(start, p - start);
    }

    void list(FieldMask& into);
    std::optional<FieldMask> nested();
};

std::optional<FieldMask> FieldMask::parse(const std::string& text) {
    try {
        Parser ps{text};
        FieldMask m;
        ps.list(m);
        // The list stops quietly at a character it doesn't know, so leftovers such as a stray ")"
        // are caught here.
        if (!ps.at_end()) return std::nullopt;
        return m;
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

// A list of items separated by commas; an item is a path a/b/c, optionally
// followed by a parenthesised list for its last component.
void FieldMask::Parser::list(FieldMask& into) {
    Parser& ps = *this;
    while (true) {
        while (!ps.at_end() && ps.peek() == ' ') ++ps.p;
        std::string first = ps.name();
        if (first == "*") {
            into.all_ = true;
        } else {
            std::vector<std::string> path{first};
            while (!ps.at_end() && ps.peek() == '/') {
                ++ps.p;
                path.push_back(ps.name());
            }
            std::optional<FieldMask> inner;
            if (!ps.at_end() && ps.peek() == '(') inner = nested();
            // Build the nested masks from the innermost component outwards.
            for (std::size_t i = path.size(); i-- > 1;) {
                FieldMask wrap;
                wrap.members_[path[i]] = inner;
                inner = wrap;
            }
            into.members_[path[0]] = inner;
        }
        while (!ps.at_end() && ps.peek() == ' ') ++ps.p;
        if (ps.at_end() || ps.peek() != ',') return;
        ++ps.p;
    }
}

// Expects p on the "(" and leaves it just past the matching ")". In "a(b(c))" the depth goes 1, 2,
// 1, 0, so "b(c)" is parsed and p ends at 7.
std::optional<FieldMask> FieldMask::Parser::nested() {
    Parser& ps = *this;
    ++ps.p;  // '('
    // Find the matching parenthesis and parse the inside as a mask.
    int depth = 1;
    std::size_t q = ps.p;
    for (; q < ps.s.size(); ++q) {
        if (ps.s[q] == '(') ++depth;
        if (ps.s[q] == ')' && --depth == 0) break;
    }
    if (q >= ps.s.size()) throw std::runtime_error("unbalanced parentheses");
    auto inner = FieldMask::parse(ps.s.substr(ps.p, q - ps.p));
    // Rethrows the nested failure so that the outermost parse fails too.
    if (!inner) throw std::runtime_error("bad nested mask");
    ps.p = q + 1;
    return inner;
}

nlohmann::json FieldMask::apply(const nlohmann::json& value) const {
    if (all_) return value;
    if (value.is_array()) {
        nlohmann::json out = nlohmann::json::array();
        // Arrays are transparent: the same mask applies to each element, so "files(id)" trims
        // every entry of files.
        for (const auto& v : value) out.push_back(apply(v));
        return out;
    }
    // Scalars and null pass unchanged, even under a nested mask.
    if (!value.is_object()) return value;
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [key, sub] : members_) {
        auto it = value.find(key);
        // A selected member that is absent is left out, not reported or set to null.
        if (it == value.end()) continue;
        out[key] = sub ? sub->apply(*it) : *it;
    }
    return out;
}

}  // namespace velmora::testing
