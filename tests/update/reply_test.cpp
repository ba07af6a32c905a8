/*
 * Feeds reply bodies straight to parse, without a network, and checks how each field is judged.
 * Only a JSON true under "ok" together with a version given as a string makes a success; flaws in
 * the optional fields fall back to defaults, and everything else becomes an error whose exact text
 * is checked.
 */
#include "update/reply.hpp"

#include <gtest/gtest.h>

namespace velmora::update {
namespace {

TEST(UpdateReply, SuccessFields) {
    auto info = parse(R"({"ok":true,"latest_version":"2.1.0","page_url":"https://example.org/dl",
                          "release_notes":"Faster sync."})",
                      "2.0.6");
    ASSERT_TRUE(info.ok()) << info.error().full();
    EXPECT_EQ(info->latest_version, "2.1.0");
    EXPECT_EQ(info->page_url, "https://example.org/dl");
    EXPECT_EQ(info->release_notes, "Faster sync.");
    EXPECT_TRUE(info->newer);
}

TEST(UpdateReply, SameVersionWithoutPageOrNotes) {
    auto info = parse(R"({"ok":true,"latest_version":"2.0.6"})", "2.0.6");
    ASSERT_TRUE(info.ok());
    EXPECT_FALSE(info->newer);
    EXPECT_EQ(info->page_url, default_page_url());
    EXPECT_EQ(info->page_url, "https://www.velmora.app/software/velmora");
    EXPECT_EQ(info->release_notes, "");
}

// The first body has a page that is not https and notes that are a number; the second has an array
// and a null. Neither may cost the user the news of version 3, so the reply still succeeds with
// the default page and empty notes.
TEST(UpdateReply, UnusablePageAndNotesFallBack) {
    for (const char* body : {R"({"ok":true,"latest_version":"3","page_url":"http://example.org/x","release_notes":5})",
                             R"({"ok":true,"latest_version":"3","page_url":["https://x"],"release_notes":null})"}) {
        auto info = parse(body, "2.0.6");
        ASSERT_TRUE(info.ok()) << body;
        EXPECT_EQ(info->page_url, default_page_url()) << body;
        EXPECT_EQ(info->release_notes, "") << body;
    }
}

TEST(UpdateReply, ErrorPathTexts) {
    struct Case {
        const char* body;
        const char* error;
    };
    // "message" is looked at first, and its mere presence settles the text: an empty one stays
    // empty, and a 7 gives "unknown error" although "error" holds a string. "ok" is not converted
    // either, so "true" and 1 both count as refusals. Valid JSON that is no object ends in the
    // same fixed text.
    const Case cases[] = {
        {R"({"ok":false})", "unknown error"},
        {R"({"ok":false,"message":""})", ""},
        {R"({"ok":false,"message":"maintenance"})", "maintenance"},
        {R"({"ok":false,"error":"bad app"})", "bad app"},
        {R"({"ok":false,"message":7,"error":"bad app"})", "unknown error"},
        {R"({"ok":false,"message":"m","error":"e"})", "m"},
        {R"({"ok":"true","latest_version":"9"})", "unknown error"},
        {R"({"ok":1,"latest_version":"9","error":"not a bool"})", "not a bool"},
        {R"({"latest_version":"9"})", "unknown error"},
        {R"(["ok",true])", "unknown error"},
        {R"("text")", "unknown error"},
        {R"({"ok":true,"latest_version":206})", "missing latest_version"},
        {R"({"ok":true})", "missing latest_version"},
    };
    for (const auto& c : cases) {
        auto info = parse(c.body, "2.0.6");
        ASSERT_FALSE(info.ok()) << c.body;
        EXPECT_EQ(info.error().full(), c.error) << c.body;
    }
}

TEST(UpdateReply, NotJsonNamesThePlace) {
    // The body breaks off after its newline, so the error has to count lines to name the second.
    auto info = parse("{\"ok\": true,\n  oops}", "2.0.6");
    ASSERT_FALSE(info.ok());
    EXPECT_NE(info.error().full().find("line 2"), std::string::npos) << info.error().full();
}

}  // namespace
}  // namespace velmora::update
