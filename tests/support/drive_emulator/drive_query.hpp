// Drive search expressions ("q" of files.list) for the emulator: the
// subset the program uses and a little more.
//
//   expr  := and ("or" and)*
//   and   := unary ("and" unary)*
//   unary := "not" unary | "(" expr ")" | term
//   term  := 'text' "in" parents
//          | name|mimeType ("=" | "!=" | "contains") 'text'
//          | trashed ("=" | "!=") true|false
//          | appProperties "has" "{" key "=" 'text' "and" value "=" 'text' "}"
//
// Strings are in single quotes; "\'" is an apostrophe and "\\" a backslash.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::testing {

// What a query term can ask of an item.
struct QueryItem {
    std::string name;
    std::string mime_type;
    std::vector<std::string> parents;
    bool trashed = false;
    const std::map<std::string, std::string>* app_properties = nullptr;
};

class DriveQuery {
public:
    // Parses q; none when it is not a search expression of the grammar above.
    // `root_id` is what the literal 'root' stands for in "in parents".
    static std::optional<DriveQuery> parse(const std::string& q, std::string root_id);

    bool matches(const QueryItem& item) const;

    struct Node;

private:
    std::shared_ptr<const Node> root_;
    std::string root_id_;
};

}  // namespace velmora::testing
