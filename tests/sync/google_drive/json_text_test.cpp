// Request bodies written as JSON text directly must be the very text that
// building the value and writing it with compact_json gives.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "sync/google_drive/client.hpp"
#include "sync/google_drive/json_text.hpp"

namespace velmora::sync::google_drive::json_text {
namespace {

using nlohmann::json;
using namespace std::string_literals;

// nlohmann's own dump throws on invalid UTF-8 by default, so the malformed rows also require
// compact_json to return text for them, and append_string to give the same text.
TEST(JsonText, StringsAreEscapedAsCompactJsonEscapesThem) {
    const std::string texts[] = {
        "",
        "plain name.txt",
        "quote \" and backslash \\ and slash /",
        "tab\tnew line\nreturn\rback\bfeed\f",
        "nul \0 and bell \x07 and unit \x1f"s,  // every byte, the NUL included
        "delete \x7f stays",
        "\xE7\xAD\x86\xE8\xA8\x98 and \xF0\x9F\x98\x80",        // CJK and an emoji
        "cut \xE7\xAD short",                                   // a truncated sequence
        "lone \xff byte and \xC0\xAF overlong",
        "\xED\xA0\x80 surrogate",
    };
    for (const std::string& t : texts) {
        std::string written;
        // The surrounding quotes are part of what is appended: the empty string must come out as
        // two quote characters, not as nothing.
        append_string(written, t);
        EXPECT_EQ(written, client::compact_json(json(t))) << t;
    }
}

TEST(JsonText, ObjectsMatchCompactJsonOfTheSameValue) {
    const std::string name = "Week \"3\"\t\xE7\xAD\x86\xE8\xA8\x98.txt";
    {
        // nlohmann::json keeps object keys sorted, so the writer calls follow that order at both
        // levels (appProperties, id, mimeType, name, parents); the comparison is of text, and
        // another order would fail it.
        ObjectWriter w;
        w.begin_object("appProperties").string("velmConflictOf", "n1").string("velmDevice", "desk \\ 2");
        w.string("velmUid", "u-1").end_object();
        w.string("id", "abc").string("mimeType", "text/plain").string("name", name).one_string_array("parents", "p9");
        const json value = {{"appProperties", {{"velmConflictOf", "n1"}, {"velmDevice", "desk \\ 2"}, {"velmUid", "u-1"}}},
                            {"id", "abc"},
                            {"mimeType", "text/plain"},
                            {"name", name},
                            {"parents", json::array({"p9"})}};
        EXPECT_EQ(std::move(w).take(), client::compact_json(value));
    }
    {
        // Empty and nested objects test the separators: a comma is due after a and after b close,
        // but none before c, the first member inside b.
        ObjectWriter w;
        w.begin_object("a").end_object().begin_object("b").begin_object("c").end_object().end_object();
        w.string("d", "");
        EXPECT_EQ(std::move(w).take(), client::compact_json(json{{"a", json::object()},
                                                                {"b", {{"c", json::object()}}},
                                                                {"d", ""}}));
    }
    // No call opens or closes the outermost object, so a writer without members must still give a
    // complete empty one.
    EXPECT_EQ(ObjectWriter().take(), client::compact_json(json::object()));
}

}  // namespace
}  // namespace velmora::sync::google_drive::json_text
