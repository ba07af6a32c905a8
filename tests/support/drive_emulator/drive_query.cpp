/*
 * Turns a search expression into a predicate over items, in three stages. Text becomes a token
 * list, a recursive descent parser builds a tree of nodes from it, and each match walks that tree
 * recursively for one item. Tokenizer and parser report bad input by throwing std::runtime_error,
 * which the public entry point turns into an empty result. The finished tree is read-only and held
 * by shared pointer, so copies of a query share it.
 */
#include "support/drive_emulator/drive_query.hpp"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace velmora::testing {

// One tree node for every kind; the kind decides which of the other members mean anything, and the
// rest keep their defaults.
struct DriveQuery::Node {
    enum class Kind { Or, And, Not, InParents, Field, Trashed, HasProperty } kind = Kind::Field;
    // Two or more for Or and And, exactly one for Not, none for the other kinds.
    std::vector<std::shared_ptr<const Node>> children;
    std::string field;   // name / mimeType
    std::string op;      // "=", "!=", "contains"
    std::string text;    // the string operand, or the property key
    std::string value;   // property value
    bool flag = false;   // trashed operand
};

namespace {

struct Token {
    enum class Kind { Word, String, Symbol, End } kind;
    std::string text;
};

// Splits q into tokens and throws on a character that starts none. Quoted text becomes a String
// and bare text a Word, so 'and' in quotes can't be mistaken for the operator.
std::vector<Token> tokenize(const std::string& q) {
    std::vector<Token> out;
    std::size_t i = 0;
    while (i < q.size()) {
        char c = q[i];
        if (std::isspace(static_cast<unsigned char>(c))) { ++i; continue; }
        if (c == '\'') {
            std::string s;
            ++i;
            bool closed = false;
            while (i < q.size()) {
                // Tested before the closing quote, so an escaped quote doesn't end the string. The
                // character after the backslash is taken as it is: 'it\'s' yields it's, and \n
                // yields a plain n.
                if (q[i] == '\\') {
                    if (i + 1 >= q.size()) throw std::runtime_error("dangling escape");
                    s += q[i + 1];
                    i += 2;
                } else if (q[i] == '\'') {
                    closed = true;
                    ++i;
                    break;
                } else {
                    s += q[i++];
                }
            }
            if (!closed) throw std::runtime_error("unterminated string");
            out.push_back({Token::Kind::String, s});
        } else if (c == '!' && i + 1 < q.size() && q[i + 1] == '=') {
            out.push_back({Token::Kind::Symbol, "!="});
            i += 2;
        } else if (c == '=' || c == '(' || c == ')' || c == '{' || c == '}') {
            out.push_back({Token::Kind::Symbol, std::string(1, c)});
            ++i;
        } else if (std::isalpha(static_cast<unsigned char>(c))) {
            std::string w;
            while (i < q.size() && std::isalnum(static_cast<unsigned char>(q[i]))) w += q[i++];
            out.push_back({Token::Kind::Word, w});
        } else {
            throw std::runtime_error("unexpected character");
        }
    }
    // The End token lets the parser look at the current token without a bounds check. It is never
    // consumed, because the parser steps forward only over a Word, Symbol or String it has just
    // recognised.
    out.push_back({Token::Kind::End, ""});
    return out;
}

class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : t_(std::move(tokens)) {}

    std::shared_ptr<const DriveQuery::Node> parse() {
        auto n = expr();
        // Without this check, input such as "trashed = true )" would be accepted on the strength
        // of its valid beginning.
        if (peek().kind != Token::Kind::End) throw std::runtime_error("trailing input");
        return n;
    }

private:
    using NodeP = std::shared_ptr<const DriveQuery::Node>;
    using K = DriveQuery::Node::Kind;

    // Returns a non-const node so that the caller can still add children or operands; it becomes
    // const when handed on as a NodeP.
    static std::shared_ptr<DriveQuery::Node> make(K kind, std::vector<NodeP> children) {
        auto n = std::make_shared<DriveQuery::Node>();
        n->kind = kind;
        n->children = std::move(children);
        return n;
    }

    const Token& peek() const { return t_[p_]; }
    Token next() { return t_[p_++]; }
    // Moves forward only on a match, so callers can try alternatives one after another. The
    // comparison is case-sensitive: "AND" is not "and".
    bool word(const char* w) {
        if (peek().kind == Token::Kind::Word && peek().text == w) { ++p_; return true; }
        return false;
    }
    bool symbol(const char* s) {
        if (peek().kind == Token::Kind::Symbol && peek().text == s) { ++p_; return true; }
        return false;
    }
    void expect_symbol(const char* s) { if (!symbol(s)) throw std::runtime_error("expected symbol"); }
    void expect_word(const char* w) { if (!word(w)) throw std::runtime_error("expected word"); }
    std::string string() {
        if (peek().kind != Token::Kind::String) throw std::runtime_error("expected string");
        return next().text;
    }

    // Lowest precedence: "a or b and c" becomes Or(a, And(b, c)), since each operand is a whole
    // conjunction.
    NodeP expr() {
        auto first = conj();
        // Looks without consuming, so a lone operand is returned as it is and an Or node always
        // has at least two children.
        if (!(peek().kind == Token::Kind::Word && peek().text == "or")) return first;
        auto n = make(K::Or, {first});
        while (word("or")) n->children.push_back(conj());
        return n;
    }
    NodeP conj() {
        auto first = unary();
        if (!(peek().kind == Token::Kind::Word && peek().text == "and")) return first;
        auto n = make(K::And, {first});
        while (word("and")) n->children.push_back(unary());
        return n;
    }
    NodeP unary() {
        // Recurses into unary rather than expr, so "not a and b" means And(Not(a), b).
        if (word("not")) return make(K::Not, {unary()});
        if (symbol("(")) {
            auto n = expr();
            expect_symbol(")");
            return n;
        }
        return term();
    }
    NodeP term() {
        // Starts as a Field node; the other branches overwrite the kind before they return.
        auto n = make(K::Field, {});
        if (peek().kind == Token::Kind::String) {
            n->kind = K::InParents;
            n->text = string();
            expect_word("in");
            expect_word("parents");
            return n;
        }
        if (word("trashed")) {
            n->kind = K::Trashed;
            if (symbol("=")) n->op = "=";
            else if (symbol("!=")) n->op = "!=";
            else throw std::runtime_error("expected operator");
            if (word("true")) n->flag = true;
            else if (word("false")) n->flag = false;
            else throw std::runtime_error("expected boolean");
            return n;
        }
        if (word("appProperties")) {
            n->kind = K::HasProperty;
            expect_word("has");
            expect_symbol("{");
            expect_word("key");
            expect_symbol("=");
            n->text = string();
            // This "and" belongs to the property term and is consumed here, so conj never sees it
            // as an operator.
            expect_word("and");
            expect_word("value");
            expect_symbol("=");
            n->value = string();
            expect_symbol("}");
            return n;
        }
        if (peek().kind == Token::Kind::Word && (peek().text == "name" || peek().text == "mimeType")) {
            n->field = next().text;
            if (symbol("=")) n->op = "=";
            else if (symbol("!=")) n->op = "!=";
            else if (word("contains")) n->op = "contains";
            else throw std::runtime_error("expected operator");
            n->text = string();
            return n;
        }
        throw std::runtime_error("unknown term");
    }

    std::vector<Token> t_;
    std::size_t p_ = 0;
};

bool eval(const DriveQuery::Node& n, const QueryItem& item, const std::string& root_id) {
    using K = DriveQuery::Node::Kind;
    switch (n.kind) {
    case K::Or:
        return std::any_of(n.children.begin(), n.children.end(),
                           [&](const auto& c) { return eval(*c, item, root_id); });
    case K::And:
        return std::all_of(n.children.begin(), n.children.end(),
                           [&](const auto& c) { return eval(*c, item, root_id); });
    case K::Not:
        return !eval(*n.children.front(), item, root_id);
    case K::InParents: {
        // The alias is resolved when matching, not when parsing, so the tree keeps the literal
        // text.
        const std::string& want = n.text == "root" ? root_id : n.text;
        return std::find(item.parents.begin(), item.parents.end(), want) != item.parents.end();
    }
    case K::Trashed:
        // The outer comparison flips the result for "!=". With "trashed != true" and an item not
        // in the trash, the inner test is false, the operator test is false, and false == false
        // gives true.
        return (item.trashed == n.flag) == (n.op == "=");
    case K::HasProperty: {
        // An item without a property map matches no property term, though a "not" around the term
        // still turns that into true.
        if (!item.app_properties) return false;
        auto it = item.app_properties->find(n.text);
        return it != item.app_properties->end() && it->second == n.value;
    }
    case K::Field: {
        const std::string& have = n.field == "name" ? item.name : item.mime_type;
        if (n.op == "=") return have == n.text;
        if (n.op == "!=") return have != n.text;
        // Left for "contains": a case-sensitive substring search anywhere in the field, which an
        // empty operand always satisfies.
        return have.find(n.text) != std::string::npos;
    }
    }
    return false;
}

}  // namespace

std::optional<DriveQuery> DriveQuery::parse(const std::string& q, std::string root_id) {
    try {
        DriveQuery out;
        out.root_ = Parser(tokenize(q)).parse();
        out.root_id_ = std::move(root_id);
        return out;
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

// Needs a query obtained from a successful parse, since root_ is dereferenced unchecked.
bool DriveQuery::matches(const QueryItem& item) const { return eval(*root_, item, root_id_); }

}  // namespace velmora::testing
