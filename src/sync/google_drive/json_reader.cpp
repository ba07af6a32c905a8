#include "sync/google_drive/json_reader.hpp"

#include <iterator>

#include <nlohmann/json.hpp>

namespace velmora::sync::google_drive::json_reader {

struct Node {
    enum class Type { Null, Boolean, Integer, Unsigned, Float, String, Array, Object } type = Type::Null;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t unsigned_value = 0;
    double floating = 0;
    std::string text;  // string value, or the literal of a float
    std::vector<std::pair<std::string, Node>> members;
    std::vector<std::size_t> key_offsets;  // where each member's key ended
    std::vector<Node> elements;
    std::size_t offset = 0;        // after a scalar, or after an opening bracket
    std::size_t close_offset = 0;  // after a closing bracket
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

class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    TreeBuilder(std::string_view text, const std::size_t* consumed) : text_(text), consumed_(consumed) {}

    bool null() override { return put(Node{}); }
    bool boolean(bool v) override {
        Node n;
        n.type = Node::Type::Boolean;
        n.boolean = v;
        return put(std::move(n));
    }
    bool number_integer(number_integer_t v) override {
        Node n;
        n.type = Node::Type::Integer;
        n.integer = v;
        return put(std::move(n), true);
    }
    bool number_unsigned(number_unsigned_t v) override {
        Node n;
        n.type = Node::Type::Unsigned;
        n.unsigned_value = v;
        return put(std::move(n), true);
    }
    bool number_float(number_float_t v, const string_t& s) override {
        Node n;
        n.type = Node::Type::Float;
        n.floating = v;
        n.text = s;
        return put(std::move(n), true);
    }
    bool string(string_t& v) override {
        Node n;
        n.type = Node::Type::String;
        n.text = std::move(v);
        return put(std::move(n));
    }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(Node::Type::Object); }
    bool key(string_t& k) override {
        keys_.back() = std::move(k);
        stack_.back().key_offsets.push_back(*consumed_);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Node::Type::Array); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        error_ = ex.what();
        return false;
    }

    Node take_root() { return std::move(root_); }
    const std::string& error() const { return error_; }

private:
    bool open(Node::Type type) {
        Node n;
        n.type = type;
        n.offset = *consumed_;
        stack_.push_back(std::move(n));
        keys_.emplace_back();
        return true;
    }

    bool close() {
        Node n = std::move(stack_.back());
        stack_.pop_back();
        keys_.pop_back();
        n.close_offset = *consumed_;
        return attach(std::move(n));
    }

    bool put(Node n, bool number = false) {
        std::size_t at = *consumed_;
        // The number lexer reads one character past the number; step back
        // over what is not part of it.
        if (number) {
            while (at > 0) {
                char c = text_[at - 1];
                if ((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-') break;
                --at;
            }
        }
        n.offset = at;
        return attach(std::move(n));
    }

    bool attach(Node n) {
        if (stack_.empty()) {
            root_ = std::move(n);
        } else if (stack_.back().type == Node::Type::Object) {
            stack_.back().members.emplace_back(std::move(keys_.back()), std::move(n));
        } else {
            stack_.back().elements.push_back(std::move(n));
        }
        return true;
    }

    std::string_view text_;
    const std::size_t* consumed_;
    std::vector<Node> stack_;
    std::vector<std::string> keys_;  // the pending key of each open container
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
    for (const auto& [k, v] : node_->members) out.emplace_back(k, Value(&v));
    return out;
}

Record Value::record(std::string_view name) const {
    if (node_->type != Node::Type::Object) wrong_type(*node_, name);
    return Record(node_);
}

// ---------------------------------------------------------------- Record

std::optional<Value> Record::field(std::string_view key) const {
    const Node* found = nullptr;
    for (std::size_t i = 0; i < node_->members.size(); ++i) {
        if (node_->members[i].first != key) continue;
        if (found) throw ReadFailure{"duplicate field `" + std::string(key) + "`", node_->key_offsets[i]};
        found = &node_->members[i].second;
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
