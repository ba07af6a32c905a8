// Strict reading of Drive's records and their conversion to mirror rows.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "sync/google_drive/changes.hpp"
#include "sync/google_drive/files.hpp"

namespace velmora::sync::google_drive::files {
namespace {

// A record that unexpectedly reads yields "(read)", so a comparison with an expected message fails
// as a plain mismatch and error() is never asked of a successful result.
std::string error_of(const Result<DriveFile>& r) { return r ? std::string("(read)") : r.error().full(); }

// No key of a file record is required, unlike `ids` and `user` in ListsIdsAndAbout, so an empty
// object must equal a default-constructed DriveFile, and its row a default RemoteItem.
TEST(DriveRecords, EmptyObjectReadsWithDefaults) {
    auto f = read_drive_file("{}");
    ASSERT_TRUE(f);
    EXPECT_EQ(*f, DriveFile{});
    auto item = f->to_item();
    EXPECT_EQ(item, database::RemoteItem{});
    EXPECT_FALSE(item.is_folder);
}

// The row takes the first of the two parents, and the text fields size "12" and version "+7"
// become the numbers 12 and 7. Timestamps are carried over as text, unparsed. `kind` and
// `capabilities` are unlisted keys that the reader must skip, including the array, object and null
// nested inside.
TEST(DriveRecords, FullFileConvertsToMirrorRow) {
    auto f = read_drive_file(R"({"id":"abc","name":"n.txt","mimeType":"text/plain","parents":["p1","p2"],
        "trashed":true,"md5Checksum":"d41d","size":"12","version":"+7","modifiedTime":"2026-01-02T03:04:05.678Z",
        "createdTime":"2025-01-01T00:00:00Z","appProperties":{"velmUid":"u-1","velmDevice":"laptop","velmRoot":"1"},
        "kind":"drive#file","capabilities":{"canEdit":true,"x":[1,{"y":null}]}})");
    ASSERT_TRUE(f) << f.error().full();
    auto item = f->to_item();
    EXPECT_EQ(item.id, "abc");
    EXPECT_EQ(item.name, "n.txt");
    EXPECT_EQ(item.mime, "text/plain");
    EXPECT_EQ(item.parent_id, "p1");
    EXPECT_TRUE(item.trashed);
    EXPECT_EQ(item.md5, "d41d");
    EXPECT_EQ(item.size, 12);
    EXPECT_EQ(item.version, 7);
    EXPECT_EQ(item.modified, "2026-01-02T03:04:05.678Z");
    EXPECT_EQ(item.app_uid, "u-1");
    EXPECT_EQ(item.device, "laptop");
    EXPECT_EQ(f->prop("velmRoot"), "1");
    // Property names are matched by exact case, so "VelmRoot" finds nothing although "velmRoot" is
    // present.
    EXPECT_EQ(f->prop("VelmRoot"), std::nullopt);
}

// The comparison ignores neither case nor surrounding space: a capital F or a trailing blank makes
// the item an ordinary file.
TEST(DriveRecords, FolderIsTheExactMimeType) {
    struct Row {
        const char* mime;
        bool folder;
    } rows[] = {{"application/vnd.google-apps.folder", true},
                {"application/vnd.google-apps.Folder", false},
                {"application/vnd.google-apps.folder ", false},
                {"", false}};
    for (const auto& r : rows) {
        DriveFile f;
        f.mime_type = r.mime;
        EXPECT_EQ(f.to_item().is_folder, r.folder) << r.mime;
    }
}

// Text that is not wholly a decimal within int64 range gives no value; it is neither an error nor
// a partial number. A sign needs digits after it, and INT64_MAX reads while one more does not.
// "+-1" guards against a parser that drops the plus and then reads -1 from the rest.
TEST(DriveRecords, SizeAndVersionParseOnlyPlainDecimals) {
    struct Row {
        const char* text;
        std::optional<std::int64_t> value;
    } rows[] = {{"12", 12},
                {"+12", 12},
                {"-3", -3},
                {"007", 7},
                {"9223372036854775807", INT64_MAX},
                {"-9223372036854775808", INT64_MIN},
                {"9223372036854775808", std::nullopt},
                {" 12", std::nullopt},
                {"12 ", std::nullopt},
                {"", std::nullopt},
                {"+", std::nullopt},
                {"-", std::nullopt},
                {"1e3", std::nullopt},
                {"12.0", std::nullopt},
                {"+-1", std::nullopt}};
    for (const auto& r : rows) {
        DriveFile f;
        f.size = r.text;
        // Both fields get the same text because they must follow the same parsing rules.
        f.version = r.text;
        EXPECT_EQ(f.to_item().size, r.value) << r.text;
        EXPECT_EQ(f.to_item().version, r.value) << r.text;
    }
}

// Positions are part of the expected text. For a rejected scalar the column is that of its last
// character: in {"size":12} the value fills columns 9 and 10, so 10 is reported. A rejected array
// is reported at its opening bracket, as with `appProperties` at column 18, and a duplicate key at
// its closing quote, column 14 in the first row.
TEST(DriveRecords, StrictReadingFailsWithPositionedMessages) {
    struct Row {
        const char* body;
        const char* message;
    } rows[] = {
        {R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 14"},
        {R"({"trashed":null})", "invalid type: null, expected a boolean at line 1 column 15"},
        {R"({"size":12})", "invalid type: integer `12`, expected a string at line 1 column 10"},
        {R"({"version":1.5})", "invalid type: floating point `1.5`, expected a string at line 1 column 14"},
        {R"({"parents":["a",3]})", "invalid type: integer `3`, expected a string at line 1 column 17"},
        {R"({"parents":null})", "invalid type: null, expected a sequence at line 1 column 15"},
        {R"({"appProperties":{"k":true}})", "invalid type: boolean `true`, expected a string at line 1 column 26"},
        {R"({"appProperties":[]})", "invalid type: sequence, expected a map at line 1 column 18"},
        {R"(["id"])", "invalid type: sequence, expected struct DriveFile at line 1 column 1"},
        {"{}\n x", "trailing characters at line 2 column 2"},
        {"{\"id\":", "EOF while parsing a value at line 1 column 6"},
    };
    for (const auto& r : rows) EXPECT_EQ(error_of(read_drive_file(r.body)), r.message) << r.body;
}

// Containers nested in unlisted keys, before and between the listed ones,
// leave the record's own members and their places as they were written.
TEST(DriveRecords, NestedUnlistedValuesLeaveTheListedOnesInPlace) {
    // The unlisted containers stand before, between and after listed keys, so a skip that stops
    // one bracket early or late would shift or lose what follows. The two raw literals join with
    // nothing between them.
    auto f = read_drive_file(
        R"({"kind":[[1,{"a":[2,[]]}],{"b":{"c":[]}}],"id":"x","parents":["p1",)"
        R"("p2"],"extra":{"d":[{"e":{}}]},"appProperties":{"k":"v","w":"z"},"name":"n"})");
    ASSERT_TRUE(f) << f.error().full();
    EXPECT_EQ(f->id, "x");
    EXPECT_EQ(f->parents, (std::vector<std::string>{"p1", "p2"}));
    EXPECT_EQ(f->app_properties, (std::map<std::string, std::string>{{"k", "v"}, {"w", "z"}}));
    EXPECT_EQ(f->name, "n");

    // The `id` keys inside `x` and `y` belong to skipped values and must not count as repeats. The
    // clash is between the two top-level ones, and column 56 is the closing quote of the second.
    EXPECT_EQ(error_of(read_drive_file(R"({"x":[{"id":1},[[]]],"id":"a","y":{"id":[{"id":2}]},"id":"b"})")),
              "duplicate field `id` at line 1 column 56");
    // The same skipping has to work inside list elements: the second file has an unlisted nested
    // array before its id, and the empty third object still produces an element.
    auto list = read_file_list(R"({"files":[{"id":"a","parents":["q"]},{"x":[[{}]],"id":"b"},{}]})");
    ASSERT_TRUE(list) << list.error().full();
    ASSERT_EQ(list->files.size(), 3u);
    EXPECT_EQ(list->files[0].parents, (std::vector<std::string>{"q"}));
    EXPECT_EQ(list->files[1].id, "b");
    EXPECT_EQ(list->files[2].id, "");
}

// Null is accepted for the checksum, the size and the property map, whereas StrictReading shows it
// refused for `trashed` and `parents`. Repeats are refused for listed fields but allowed for
// unlisted keys such as `kind` and for keys inside the property map.
TEST(DriveRecords, NullableFieldsAndRepeatedUnlistedKeys) {
    auto f = read_drive_file(
        R"({"md5Checksum":null,"size":null,"appProperties":{"velmUid":"u","velmUid":"v"},"kind":1,"kind":2})");
    ASSERT_TRUE(f) << f.error().full();
    EXPECT_FALSE(f->md5_checksum);
    EXPECT_FALSE(f->size);
    auto item = f->to_item();
    EXPECT_EQ(item.app_uid, "v");  // the later value stays
    EXPECT_FALSE(item.device);
    // A null map acts as one without entries, so a lookup finds nothing instead of failing.
    auto none = read_drive_file(R"({"appProperties":null})");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->prop("velmUid"));
}

TEST(DriveRecords, ListsIdsAndAbout) {
    auto list = read_file_list(R"({"files":[{"id":"a"},{"id":"b"}],"nextPageToken":"t2"})");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->files.size(), 2u);
    EXPECT_EQ(list->files[1].id, "b");
    EXPECT_EQ(list->next_page_token, "t2");
    // A null element is an error, not a skipped or default file; column 14 is the last letter of
    // null.
    auto null_element = read_file_list(R"({"files":[null]})");
    ASSERT_FALSE(null_element);
    EXPECT_EQ(null_element.error().full(), "invalid type: null, expected struct DriveFile at line 1 column 14");

    auto ids = read_id_list(R"({"ids":[]})");
    ASSERT_TRUE(ids);
    EXPECT_TRUE(ids->ids.empty());
    // An empty `ids` array is a valid answer but an absent one is not. Absence is known only when
    // the object closes, so the error points at the closing brace, column 2.
    auto no_ids = read_id_list("{}");
    ASSERT_FALSE(no_ids);
    EXPECT_EQ(no_ids.error().full(), "missing field `ids` at line 1 column 2");

    // `user` itself is required, yet its `emailAddress` may be absent.
    auto about = read_about(R"({"user":{}})");
    ASSERT_TRUE(about);
    EXPECT_EQ(about->user.email_address, "");
    auto no_user = read_about(R"({"kind":"drive#about"})");
    ASSERT_FALSE(no_user);
    EXPECT_EQ(no_user.error().full(), "missing field `user` at line 1 column 22");
}

// A change may omit `fileId`, `removed` or `file`, and a null `file` reads the same as an absent
// one. Each of the three entries leaves out a different part, while the page's own tokens stay
// independent of them.
TEST(DriveRecords, ChangesReadRemovedAndMissingFiles) {
    auto page = changes::read_change_page(
        R"({"changes":[{"fileId":"a","file":null},{"removed":true},{"fileId":"c","file":{"id":"c","name":"x"}}],
            "newStartPageToken":"42"})");
    ASSERT_TRUE(page) << page.error().full();
    ASSERT_EQ(page->changes.size(), 3u);
    EXPECT_EQ(page->changes[0].file_id, "a");
    EXPECT_FALSE(page->changes[0].removed);
    EXPECT_FALSE(page->changes[0].file);
    EXPECT_EQ(page->changes[1].file_id, "");
    EXPECT_TRUE(page->changes[1].removed);
    EXPECT_EQ(page->changes[2].file->name, "x");
    EXPECT_EQ(page->new_start_page_token, "42");
    EXPECT_FALSE(page->next_page_token);

    // One bad member deep in the list fails the whole page. Column 41 is the closing quote of
    // "yes", so the quotes count as part of the value.
    auto bad = changes::read_change_page(R"({"changes":[{"fileId":"a","removed":"yes"}]})");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().full(), "invalid type: string \"yes\", expected a boolean at line 1 column 41");
    // Unlike the tokens of a change page, the start token is required.
    auto no_token = changes::read_start_token("{}");
    ASSERT_FALSE(no_token);
    EXPECT_EQ(no_token.error().full(), "missing field `startPageToken` at line 1 column 2");
}

}  // namespace
}  // namespace velmora::sync::google_drive::files
