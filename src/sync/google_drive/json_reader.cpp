#include "sync/google_drive/json_reader.hpp"

#include <iterator>

#include <nlohmann/json.hpp>

namespace velmora::sync::google_drive::json_reader {

struct Member;

struct Node {
    enum class Type { Null, Boolean, Integer, Unsigned, Float, String, Array, Object } type = Type::Null;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t unsigned_value = 0;
    double floating = 0;
    std::string text;  // string value, or the literal of a float
    std::vector<Member> members;
    std::vector<Node> elements;
    std::size_t offset = 0;        // after a scalar, or after an opening bracket
    std::size_t close_offset = 0;  // after a closing bracket
};

struct Member {
    std::string key;
    std::size_t key_offset = 0;  // where the key ended
    Node value;
};

// The parsed value; the text is read only while parsing.
struct Document {
    Node root;
};

namespace {

// serde-style description of what was found.
std::string unexpected(const Node& n) {
    switch (n.type) {
        case Node::Type::Null: return "null";
        case Node::Type::Boolean: return std::string("boolean `") + (n.boolean ? "true" : "false") + "`";
        case Node::Type::Integer: return "integer `" + std::to_string(n.integer) + "`";
        case Node::Type::Unsigned: return "integer `" + std::to_string(n.unsigned_value) + "`";
        case Node::Type::Float: return "floating point `" + n.text + "`";
        case Node::Type::String: return "string " + nlohmann::json(n.text).dump(-1, ' ', false,
                                                                               nlohmann::json::error_handler_t::replace);
        case Node::Type::Array: return "sequence";
        case Node::Type::Object: return "map";
    }
    return "value";
}

[[noreturn]] void wrong_type(const Node& n, std::string_view expected) {
    throw ReadFailure{"invalid type: " + unexpected(n) + ", expected " + std::string(expected), n.offset};
}

// An input iterator that reports how far the parser has read.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator(const char* p, const char* base, std::size_t* consumed) : p_(p), base_(base), consumed_(consumed) {}
    reference operator*() const { return *p_; }
    CountingIterator& operator++() {
        ++p_;
        if (consumed_) *consumed_ = static_cast<std::size_t>(p_ - base_);
        return *this;
    }
    CountingIterator operator++(int) {
        auto old = *this;
        ++*this;
        return old;
    }
    bool operator==(const CountingIterator& o) const { return p_ == o.p_; }
    bool operator!=(const CountingIterator& o) const { return p_ != o.p_; }

private:
    const char* p_;
    const char* base_;
    std::size_t* consumed_;
};

// Builds the tree as the parser reports it. The members and elements of
// the open containers wait in two lists shared by all of them, each
// container's at the end past those of the containers around it; a
// closing container takes its own into lists of their exact size. A value
// is made in its place: in the waiting member its key made, at the end of
// the waiting elements, or as the root.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    TreeBuilder(std::string_view text, const std::size_t* consumed) : text_(text), consumed_(consumed) {}

    bool null() override {
        place().offset = *consumed_;
        return true;
    }
    bool boolean(bool v) override {
        Node& n = place();
        n.type = Node::Type::Boolean;
        n.boolean = v;
        n.offset = *consumed_;
        return true;
    }
    bool number_integer(number_integer_t v) override {
        Node& n = place();
        n.type = Node::Type::Integer;
        n.integer = v;
        n.offset = number_end();
        return true;
    }
    bool number_unsigned(number_unsigned_t v) override {
        Node& n = place();
        n.type = Node::Type::Unsigned;
        n.unsigned_value = v;
        n.offset = number_end();
        return true;
    }
    bool number_float(number_float_t v, const string_t& s) override {
        Node& n = place();
        n.type = Node::Type::Float;
        n.floating = v;
        n.text = s;
        n.offset = number_end();
        return true;
    }
    // Copied, not moved: the parser's buffer keeps its room for the next
    // string instead of growing again from nothing.
    bool string(string_t& v) override {
        Node& n = place();
        n.type = Node::Type::String;
        n.text = v;
        n.offset = *consumed_;
        return true;
    }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(Node::Type::Object, members_.size()); }
    bool key(string_t& k) override {
        members_.push_back(Member{k, *consumed_, Node{}});
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Node::Type::Array, elements_.size()); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        error_ = ex.what();
        return false;
    }

    Node take_root() { return std::move(root_); }
    const std::string& error() const { return error_; }

private:
    struct Open {
        Node node;          // its type and offset; its members or elements come at its close
        std::size_t first;  // where its own members or elements begin in the waiting lists
    };

    // Where the next value goes.
    Node& place() {
        if (open_.empty()) return root_;
        if (open_.back().node.type == Node::Type::Object) return members_.back().value;
        return elements_.emplace_back();
    }

    bool open(Node::Type type, std::size_t first) {
        Node n;
        n.type = type;
        n.offset = *consumed_;
        open_.push_back(Open{std::move(n), first});
        return true;
    }

    bool close() {
        Open closing = std::move(open_.back());
        open_.pop_back();
        Node& n = closing.node;
        n.close_offset = *consumed_;
        if (n.type == Node::Type::Object) take_range(members_, closing.first, n.members);
        else take_range(elements_, closing.first, n.elements);
        place() = std::move(n);
        return true;
    }

    template <class T>
    static void take_range(std::vector<T>& waiting, std::size_t first, std::vector<T>& into) {
        const auto begin = waiting.begin() + static_cast<std::ptrdiff_t>(first);
        into.assign(std::make_move_iterator(begin), std::make_move_iterator(waiting.end()));
        waiting.erase(begin, waiting.end());
    }

    // The number lexer reads one character past the number; step back
    // over what is not part of it.
    std::size_t number_end() const {
        std::size_t at = *consumed_;
        while (at > 0) {
            char c = text_[at - 1];
            if ((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-') break;
            --at;
        }
        return at;
    }

    std::string_view text_;
    const std::size_t* consumed_;
    std::vector<Open> open_;
    std::vector<Member> members_;  // of the open objects, innermost last
    std::vector<Node> elements_;   // of the open arrays, innermost last
    Node root_;
    std::string error_;
};

// The parser's message in the reader's words, without the lexeme it
// stopped at (which could be part of a secret).
std::string syntax_message(const std::string& what) {
    if (what.find("unexpected end of input") != std::string::npos) return "EOF while parsing a value";
    if (what.find("expected end of input") != std::string::npos) return "trailing characters";
    if (what.find("ill-formed UTF-8") != std::string::npos || what.find("invalid string") != std::string::npos)
        return "invalid string";
    if (what.find("invalid literal") != std::string::npos || what.find("invalid number") != std::string::npos)
        return "expected value";
    return "syntax error";
}

}  // namespace

std::string where(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < offset; ++i)
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    return " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start);
}

// ---------------------------------------------------------------- Parsed

Parsed::Parsed() : doc_(std::make_unique<Document>()) {}
Parsed::Parsed(Parsed&&) noexcept = default;
Parsed::~Parsed() = default;

Result<Parsed> Parsed::parse(std::string_view text) {
    Parsed p;
    const std::string_view t = text;
    std::size_t consumed = 0;
    TreeBuilder builder(t, &consumed);
    CountingIterator first(t.data(), t.data(), &consumed), last(t.data() + t.size(), t.data(), nullptr);
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json, true);
    } catch (const std::exception& e) {
        return Error(syntax_message(e.what()) + where(t, consumed));
    }
    if (!ok) return Error(syntax_message(builder.error()) + where(t, consumed));
    p.doc_->root = builder.take_root();
    return p;
}

Value Parsed::root() const { return Value(&doc_->root); }

// ---------------------------------------------------------------- Value

bool Value::is_null() const { return node_->type == Node::Type::Null; }

std::string Value::string() const {
    if (node_->type != Node::Type::String) wrong_type(*node_, "a string");
    return node_->text;
}

bool Value::boolean() const {
    if (node_->type != Node::Type::Boolean) wrong_type(*node_, "a boolean");
    return node_->boolean;
}

std::uint64_t Value::unsigned_integer() const {
    if (node_->type == Node::Type::Unsigned) return node_->unsigned_value;
    if (node_->type == Node::Type::Integer && node_->integer >= 0) return static_cast<std::uint64_t>(node_->integer);
    if (node_->type == Node::Type::Integer)
        throw ReadFailure{"invalid value: " + unexpected(*node_) + ", expected u64", node_->offset};
    wrong_type(*node_, "u64");
}

std::vector<Value> Value::sequence() const {
    if (node_->type != Node::Type::Array) wrong_type(*node_, "a sequence");
    std::vector<Value> out;
    out.reserve(node_->elements.size());
    for (const auto& e : node_->elements) out.emplace_back(&e);
    return out;
}

std::vector<std::pair<std::string, Value>> Value::map() const {
    if (node_->type != Node::Type::Object) wrong_type(*node_, "a map");
    std::vector<std::pair<std::string, Value>> out;
    out.reserve(node_->members.size());
    for (const Member& m : node_->members) out.emplace_back(m.key, Value(&m.value));
    return out;
}

Record Value::record(std::string_view name) const {
    if (node_->type != Node::Type::Object) wrong_type(*node_, name);
    return Record(node_);
}

// ---------------------------------------------------------------- Record

std::optional<Value> Record::field(std::string_view key) const {
    const Node* found = nullptr;
    for (const Member& m : node_->members) {
        if (m.key != key) continue;
        if (found) throw ReadFailure{"duplicate field `" + std::string(key) + "`", m.key_offset};
        found = &m.value;
    }
    if (!found) return std::nullopt;
    return Value(found);
}

std::optional<Value> Record::optional(std::string_view key) const {
    auto v = field(key);
    if (v && v->is_null()) return std::nullopt;
    return v;
}

Value Record::required(std::string_view key) const {
    auto v = field(key);
    if (!v) throw ReadFailure{"missing field `" + std::string(key) + "`", node_->close_offset};
    return *v;
}

}  // namespace velmora::sync::google_drive::json_reader
