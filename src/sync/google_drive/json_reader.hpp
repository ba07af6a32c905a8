// Strict reading of the JSON records that Google answers with.
//
// The body is parsed once (nlohmann's SAX parser) into a tree that keeps
// every member in order, duplicates included, and where each value sits in
// the text. A reader function then walks the tree and takes what its record
// lists: a listed key given twice, a value of the wrong JSON type (a number
// where a string is wanted included), or a missing required key fails the
// whole read with one message that names the place:
//
//   "missing field `ids` at line 1 column 2"
//   "duplicate field `id` at line 1 column 17"
//   "invalid type: integer `12`, expected a string at line 1 column 11"
//
// Keys the record does not list are skipped; anything but white space after
// the value fails the read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/result.hpp"

namespace velmora::sync::google_drive::json_reader {

struct Node;
class Record;

// One value of the parsed body.
class Value {
public:
    explicit Value(const Node* node) : node_(node) {}

    bool is_null() const;
    std::string string() const;               // expects a string
    bool boolean() const;                     // expects true or false
    std::uint64_t unsigned_integer() const;   // expects a non-negative integer that fits 64 bits
    std::vector<Value> sequence() const;      // expects an array
    // Expects an object whose values are read by the caller, in order,
    // duplicates included.
    std::vector<std::pair<std::string, Value>> map() const;
    // Expects an object read as the record `name` ("struct DriveFile").
    Record record(std::string_view name) const;

private:
    const Node* node_;
};

// An object read as a record.
class Record {
public:
    explicit Record(const Node* node) : node_(node) {}

    // The value of a listed key; none when absent. A key given twice fails.
    std::optional<Value> field(std::string_view key) const;
    // As `field`, but null also reads as absent.
    std::optional<Value> optional(std::string_view key) const;
    // A key that must be present ("missing field `{}`" otherwise).
    Value required(std::string_view key) const;

private:
    const Node* node_;
};

// Parses `text` and hands its value to `reader`, which returns the record
// or throws through the Value/Record accessors. Result: the record, or the
// error whose message is the reader's text with its position.
template <class F>
auto read(std::string_view text, F reader) -> Result<decltype(reader(std::declval<Value>()))>;

// ---- implementation of `read`

struct Document;

class Parsed {
public:
    static Result<Parsed> parse(std::string_view text);
    Value root() const;

    Parsed(Parsed&&) noexcept;
    ~Parsed();

private:
    Parsed();
    std::unique_ptr<Document> doc_;
};

// Thrown by the accessors; caught by `read`.
struct ReadFailure {
    std::string message;
    std::size_t offset;
};

std::string where(std::string_view text, std::size_t offset);

template <class F>
auto read(std::string_view text, F reader) -> Result<decltype(reader(std::declval<Value>()))> {
    auto parsed = Parsed::parse(text);
    if (!parsed) return std::move(parsed).error();
    try {
        return reader(parsed->root());
    } catch (const ReadFailure& f) {
        return Error(f.message + where(text, f.offset));
    }
}

}  // namespace velmora::sync::google_drive::json_reader
