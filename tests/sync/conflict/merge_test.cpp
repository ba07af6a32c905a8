/*
 * Checks merge_template through a wrapper that fixes the two marker labels. A table of small pairs
 * compares the whole merged text byte for byte, covering empty texts, missing final newlines,
 * inserts, deletes, separate hunks and CRLF. A longer text then checks that a single changed line
 * stays a single hunk.
 */
#include <gtest/gtest.h>

#include "sync/conflict/merge.hpp"

namespace velmora::sync::conflict {
namespace {

// The labels are fixed here, so the expected texts below must spell them the same way in their
// markers.
std::string merge(std::string_view a, std::string_view b) { return merge_template(a, b, "This device", "Other version"); }

TEST(MergeTemplate, Cases) {
    struct Row {
        const char* what;
        std::string a, b, want;
    } rows[] = {
        {"identical texts", "x\ny\n", "x\ny\n", "x\ny\n"},
        {"identical without final newline", "x\ny", "x\ny", "x\ny"},
        {"empty first", "", "b\n", "<<<<<<< This device\n=======\nb\n>>>>>>> Other version\n"},
        {"both empty", "", "", ""},
        {"no final newlines", "x", "y", "<<<<<<< This device\nx\n=======\ny\n>>>>>>> Other version\n"},
        {"one changed line among equal ones", "a\nb\nc\n", "a\nB\nc\n",
         "a\n<<<<<<< This device\nb\n=======\nB\n>>>>>>> Other version\nc\n"},
        {"insert only", "a\nc\n", "a\nb\nc\n", "a\n<<<<<<< This device\n=======\nb\n>>>>>>> Other version\nc\n"},
        {"delete only", "a\nb\nc\n", "a\nc\n", "a\n<<<<<<< This device\nb\n=======\n>>>>>>> Other version\nc\n"},
        {"two separate hunks", "1\n2\n3\n4\n5\n", "1\nX\n3\n4\nY\n",
         "1\n<<<<<<< This device\n2\n=======\nX\n>>>>>>> Other version\n3\n4\n"
         "<<<<<<< This device\n5\n=======\nY\n>>>>>>> Other version\n"},
        {"CRLF differs from LF; markers stay LF", "a\r\n", "a\n",
         "<<<<<<< This device\na\r\n=======\na\n>>>>>>> Other version\n"},
        {"equal CRLF lines kept as they are", "a\r\nb\r\n", "a\r\nc\r\n",
         "a\r\n<<<<<<< This device\nb\r\n=======\nc\r\n>>>>>>> Other version\n"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's name
    // tells which one failed.
    for (const Row& r : rows) EXPECT_EQ(merge(r.a, r.b), r.want) << r.what;
}

TEST(MergeTemplate, ChangedLinesInTheMiddleOfALongText) {
    std::string a, b;
    for (int i = 0; i < 500; ++i) {
        a += "line " + std::to_string(i) + "\n";
        b += (i == 250 ? std::string("changed\n") : "line " + std::to_string(i) + "\n");
    }
    std::string out = merge(a, b);
    EXPECT_NE(out.find("line 249\n<<<<<<< This device\nline 250\n=======\nchanged\n>>>>>>> Other version\nline 251\n"),
              std::string::npos);
    EXPECT_EQ(out.size(), a.size() + std::string("<<<<<<< This device\n=======\nchanged\n>>>>>>> Other version\n").size());
}

}  // namespace
}  // namespace velmora::sync::conflict
