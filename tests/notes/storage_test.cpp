/*
 * Exercises text decoding, atomic and create-only writes, the app trash and temp file cleanup
 * against a real file system. Disk tests work in a scratch folder, make a few storage calls and
 * then inspect contents, permission bits and folder listings through plain file system calls.
 * Failures are provoked for real, by a process-wide file size limit or by a file or folder
 * standing in the way, and the tests then check that the old state survived. Several error texts
 * are compared word for word, so rewording one in storage breaks tests here.
 */
#include "notes/storage.hpp"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "utils/hash.hpp"
#include "utils/time.hpp"

namespace velmora::notes::storage {
namespace {

namespace fs = std::filesystem;
using paths::RelPath;
using test::read_file;
using test::write_file;

// Pass only literals that are valid relative paths: the parse result is dereferenced without a
// check.
RelPath rp(std::string_view s) { return *RelPath::parse(s); }

// Names of the entries in a folder (recursively), relative to it.
std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> out;
    // The recursive iterator does not follow links to folders by default, so such a link appears
    // as one entry without its contents.
    for (const auto& e : fs::recursive_directory_iterator(dir))
        out.push_back(e.path().lexically_relative(dir).string());
    // Directory order is unspecified, so the names are sorted to make them comparable. The order
    // is by bytes: a leading dot comes before letters.
    std::sort(out.begin(), out.end());
    return out;
}

// Tests only the start of each entry's own name, at any depth, so a leftover is found without
// knowing its random part.
bool has_temp_file(const fs::path& dir) {
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.path().filename().string().starts_with(TEMP_PREFIX)) return true;
    return false;
}

mode_t mode_of(const fs::path& p) {
    struct stat st;
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    // Drops the file type bits and keeps the permissions together with the setuid, setgid and
    // sticky bits.
    return st.st_mode & 07777;
}

// Makes every write beyond `bytes` bytes of a file fail (EFBIG) for the
// life of the object: a real write failure half-way through a file.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // By default SIGXFSZ ends the process. With it ignored, the write call returns an error
        // that storage can report.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit lim = old_;
        // Lowers only the soft limit. The hard limit stays as it was, so the destructor may raise
        // the soft one again without privileges.
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    // The limit holds for the whole process, so keep the object's scope down to the one call under
    // test.
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }

private:
    rlimit old_{};
};

TEST(DecodeText, MarksAndLossiness) {
    // The truncated mark EF BB is not valid UTF-8 and becomes a single U+FFFD, which makes the
    // result lossy but not marked. The literal "a\xFF" "b" is split because a hex escape would
    // otherwise take the b as another digit.
    struct Case {
        std::string bytes;
        std::string text;
        bool bom;
        bool lossy;
    } cases[] = {
        {"", "", false, false},
        {"\xEF\xBB\xBF", "", true, false},
        {"\xEF\xBB", "\xEF\xBF\xBD", false, true},
        {"\xEF\xBB\xBFhi", "hi", true, false},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b", false, true},
        {"\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx", true, false},  // only one mark is removed
        {"\xE7\xAD\x86\xE8\xA8\x98", "\xE7\xAD\x86\xE8\xA8\x98", false, false},
    };
    for (const auto& c : cases) {
        const DecodedText d = decode_text(c.bytes);
        EXPECT_EQ(d.text, c.text) << testing::PrintToString(c.bytes);
        EXPECT_EQ(d.had_bom, c.bom) << testing::PrintToString(c.bytes);
        EXPECT_EQ(d.lossy, c.lossy) << testing::PrintToString(c.bytes);
        // The hash covers the raw input, not the decoded text: for a mark followed by "hi" it is
        // taken over all five bytes.
        EXPECT_EQ(d.sha256, utils::sha256_hex(c.bytes));
    }
}

TEST(Storage, BomRoundTripThroughDisk) {
    test::TempDir tmp;
    const fs::path p = tmp / "n.txt";
    // The text has 9 bytes and the mark adds 3 in front. Reading must strip the mark from the text
    // yet hash the file as stored.
    const std::string bytes = encode_text("\xE7\xAD\x86 note\n", true);
    ASSERT_TRUE(atomic_write(p, bytes).ok());
    auto d = read_text(p);
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(d->text, "\xE7\xAD\x86 note\n");
    EXPECT_TRUE(d->had_bom);
    EXPECT_FALSE(d->lossy);
    EXPECT_EQ(d->sha256, utils::sha256_hex(bytes));
    EXPECT_EQ(encode_text("x", false), "x");
}

TEST(Storage, ReadMissingFileNamesIt) {
    test::TempDir tmp;
    auto r = read_text(tmp / "nope.txt");
    ASSERT_FALSE(r.ok());
    // message() holds just the action and the path; the system's reason is not part of it.
    EXPECT_EQ(r.error().message(), "reading " + (tmp / "nope.txt").string());
    // A folder exists but has no text to read, so it must give an error too and not an empty note.
    fs::create_directories(tmp / "dir");
    EXPECT_FALSE(read_text(tmp / "dir").ok());
}

TEST(AtomicWrite, ReplacesCreatesFoldersAndLeavesNoTemp) {
    test::TempDir tmp;
    const fs::path p = tmp / "deep/er/a.txt";
    // Neither "deep" nor "er" exists yet, so this first write has to create both; the second one
    // replaces an existing file.
    ASSERT_TRUE(atomic_write(p, "one").ok());
    ASSERT_TRUE(atomic_write(p, "two").ok());
    EXPECT_EQ(read_file(p), "two");
    EXPECT_EQ(listing(tmp / "deep/er"), std::vector<std::string>{"a.txt"});
}

TEST(AtomicWrite, KeepsTheTargetsPermissionBits) {
    test::TempDir tmp;
    const fs::path p = tmp / "private.txt";
    write_file(p, "secret");
    // 0600 is narrower than what a new file usually gets, so a replacement that forgot to carry
    // the bits over would show.
    fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(atomic_write(p, "still secret").ok());
    EXPECT_EQ(mode_of(p), 0600u);
    // An explicit mode wins, for new and for existing files.
    ASSERT_TRUE(atomic_write(tmp / "config.toml", "x = 1", 0600).ok());
    EXPECT_EQ(mode_of(tmp / "config.toml"), 0600u);
    // Opens the file to 0777 first, so that 0640 below can come only from the argument and not
    // from bits that were kept.
    fs::permissions(p, fs::perms::all);
    ASSERT_TRUE(atomic_write(p, "y", 0640).ok());
    EXPECT_EQ(mode_of(p), 0640u);
}

TEST(AtomicWrite, FailedWriteKeepsOldContentAndNoTemp) {
    test::TempDir tmp;
    const fs::path p = tmp / "note.txt";
    write_file(p, "old content");
    Status s;
    {
        // 4 of the 4096 bytes fit before the write fails. The scope closes before the checks, so
        // that the limit cannot hit the test's own output.
        FileSizeLimit limit(4);
        s = atomic_write(p, std::string(4096, 'n'));
    }
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), "writing " + p.string());
    EXPECT_EQ(read_file(p), "old content");
    EXPECT_FALSE(has_temp_file(tmp.path()));
}

TEST(AtomicWrite, FailedRenameRemovesTemp) {
    test::TempDir tmp;
    // A file cannot be renamed over a folder, so the write gets as far as its last step and must
    // then clean up after itself.
    fs::create_directories(tmp / "target/inner");
    Status s = atomic_write(tmp / "target", "x");
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), "writing " + (tmp / "target").string());
    EXPECT_FALSE(has_temp_file(tmp.path()));
    EXPECT_TRUE(fs::is_directory(tmp / "target/inner"));
}

TEST(AtomicWrite, RefusesPathsWithoutAFile) {
    const Status s = atomic_write("/", "x");
    ASSERT_FALSE(s.ok());
    // The whole error is this one text, with no "writing" context in front of it, unlike the
    // failures above.
    EXPECT_EQ(s.error().full(), "no parent directory for /");
}

TEST(AtomicWrite, FolderThatIsAFileFails) {
    test::TempDir tmp;
    // With a plain file named "f" in place, the parent folder of "f/a.txt" cannot be created.
    write_file(tmp / "f", "plain");
    EXPECT_FALSE(atomic_write(tmp / "f/a.txt", "x").ok());
    EXPECT_EQ(read_file(tmp / "f"), "plain");
}

TEST(WriteNew, NeverReplaces) {
    test::TempDir tmp;
    const fs::path p = tmp / "sub/a.txt";
    ASSERT_TRUE(write_new(p, "first").ok());
    EXPECT_EQ(read_file(p), "first");
    const Status again = write_new(p, "second");
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message(), "creating " + p.string());
    EXPECT_EQ(read_file(p), "first");
    // A dangling link counts as something that exists.
    fs::create_symlink(tmp / "nowhere", tmp / "link.txt");
    EXPECT_FALSE(write_new(tmp / "link.txt", "x").ok());
    // Had the write gone through the link, it would have created the file the link points to.
    EXPECT_FALSE(fs::exists(tmp / "nowhere"));
    EXPECT_FALSE(has_temp_file(tmp.path()));
}

TEST(WriteNew, FailedWriteLeavesNothingAtTheName) {
    test::TempDir tmp;
    const fs::path p = tmp / "new.txt";
    Status s;
    {
        FileSizeLimit limit(4);
        s = write_new(p, std::string(4096, 'n'));
    }
    ASSERT_FALSE(s.ok());
    // symlink_status looks at the name itself, so even a dangling link left there would fail the
    // check.
    EXPECT_FALSE(fs::exists(fs::symlink_status(p)));
    EXPECT_FALSE(has_temp_file(tmp.path()));
}

// Runs `body` until the local time stamp is the same before and after it
// (so that "the same second" holds), at most a few times.
template <class F>
std::string within_one_second(F&& body) {
    // The body may run up to five times, so it has to reset whatever an earlier round left behind.
    for (int i = 0; i < 5; ++i) {
        const std::string before = utils::file_timestamp();
        body();
        if (utils::file_timestamp() == before) return before;
    }
    // Records a failure without stopping the caller, which then goes on with an empty stamp.
    ADD_FAILURE() << "clock kept ticking over a second boundary";
    return {};
}

TEST(AppTrash, SameSecondSharesStampUnlessThePathIsTaken) {
    test::TempDir tmp;
    const fs::path notes = tmp / "notes", trash = tmp / "trash";
    std::vector<fs::path> dests;
    const std::string stamp = within_one_second([&] {
        // Clears what an earlier round left; old trash entries would otherwise take paths and
        // change the suffixes.
        fs::remove_all(trash);
        dests.clear();
        for (const char* name : {"a.txt", "a.txt", "b.txt"}) {
            // The source is written anew each time, because the move before it took the file away.
            write_file(notes / name, name);
            auto d = move_to_app_trash(trash, rp(name), notes / name);
            ASSERT_TRUE(d.ok()) << d.error().full();
            dests.push_back(*d);
        }
    });
    // An ASSERT inside the lambda leaves only the lambda, so the count is checked before the
    // elements are used.
    ASSERT_EQ(dests.size(), 3u);
    EXPECT_EQ(dests[0], trash / stamp / "a.txt");
    // The first a.txt took its place under the plain stamp, so the second goes to the folder with
    // "_2". b.txt is still free under the plain stamp and returns there: a suffix is chosen for
    // each path, not for the whole second.
    EXPECT_EQ(dests[1], trash / (stamp + "_2") / "a.txt");
    EXPECT_EQ(dests[2], trash / stamp / "b.txt");
    EXPECT_FALSE(fs::exists(notes / "a.txt"));
}

TEST(AppTrash, NestedPathAndWholeFolder) {
    test::TempDir tmp;
    const fs::path notes = tmp / "notes", trash = tmp / "trash";
    write_file(notes / "Work/plan.txt", "p");
    write_file(notes / "Work/sub/x.txt", "x");
    auto d = move_to_app_trash(trash, rp("Work/plan.txt"), notes / "Work/plan.txt");
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(d->filename(), "plan.txt");
    EXPECT_EQ(d->parent_path().filename(), "Work");
    EXPECT_EQ(read_file(*d), "p");
    auto f = move_to_app_trash(trash, rp("Work"), notes / "Work");
    ASSERT_TRUE(f.ok());
    // Reads through the returned path, since the folder it lands in depends on whether both moves
    // fell into the same second.
    EXPECT_EQ(read_file(*f / "sub/x.txt"), "x");
    EXPECT_FALSE(fs::exists(notes / "Work"));
}

// A second file system for the trash: /dev/shm when it is one.
std::optional<fs::path> other_volume_dir() {
    struct stat a, b;
    // Different device numbers mean that a rename between the two places fails and the trash has
    // to copy. If either folder is missing or both share a device, there is nothing to test with.
    if (::stat("/dev/shm", &a) != 0 || ::stat(fs::temp_directory_path().c_str(), &b) != 0 ||
        a.st_dev == b.st_dev)
        return std::nullopt;
    // mkdtemp writes the chosen name over the six X characters, so the string must be writable and
    // is read again afterwards. The caller removes the folder.
    std::string tmpl = "/dev/shm/velm-test-XXXXXX";
    if (!mkdtemp(tmpl.data())) return std::nullopt;
    return fs::path(tmpl);
}

TEST(AppTrash, OtherVolumeCopiesFilesButNotFolders) {
    auto other = other_volume_dir();
    if (!other) GTEST_SKIP() << "no second file system";
    test::TempDir tmp;
    const fs::path notes = tmp / "notes";
    write_file(notes / "a.txt", "keep me");
    // Narrow bits show whether the copy keeps the mode, which a rename would have kept by itself.
    fs::permissions(notes / "a.txt", fs::perms::owner_read | fs::perms::owner_write);
    auto d = move_to_app_trash(*other, rp("a.txt"), notes / "a.txt");
    ASSERT_TRUE(d.ok()) << d.error().full();
    EXPECT_EQ(read_file(*d), "keep me");
    EXPECT_EQ(mode_of(*d), 0600u);
    EXPECT_FALSE(fs::exists(notes / "a.txt"));

    write_file(notes / "Dir/x.txt", "x");
    // A folder is not copied across file systems: the call fails and the source stays complete, as
    // the file check below shows.
    auto f = move_to_app_trash(*other, rp("Dir"), notes / "Dir");
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.error().full(), "cannot move folder " + (notes / "Dir").string() + " to trash");
    EXPECT_EQ(read_file(notes / "Dir/x.txt"), "x");
    // This folder lies outside the scratch folder, so it is removed by hand.
    fs::remove_all(*other);
}

TEST(CleanupTempFiles, RemovesOnlyOurTempFiles) {
    test::TempDir tmp;
    const fs::path n = tmp / "notes";
    // Same shape as a real temp name: the prefix and 32 more characters.
    const std::string t = std::string(TEMP_PREFIX) + "0123456789abcdef0123456789abcdef";
    write_file(n / t, "");
    write_file(n / "a/b" / t, "");
    write_file(n / ".hidden" / t, "");
    // This name and the next are near misses that have to survive.
    write_file(n / "velm-tmp-x", "keep");
    write_file(n / ".velm-tmp", "keep");
    write_file(n / "note.txt", "keep");
    // A folder whose name begins like a temp name has to stay as well.
    fs::create_directories(n / (t + "dir"));
    // A link to an outside folder is not followed.
    write_file(tmp / "outside" / t, "outside");
    fs::create_directory_symlink(tmp / "outside", n / "link");
    cleanup_temp_files(n);
    // The temp files are gone at every depth, also below a hidden folder, but the folders that
    // held them remain although they are now empty.
    EXPECT_EQ(listing(n), (std::vector<std::string>{
                              ".hidden", ".velm-tmp", t + "dir", "a", "a/b", "link", "note.txt", "velm-tmp-x"}));
    EXPECT_TRUE(fs::exists(tmp / "outside" / t));
    cleanup_temp_files(tmp / "missing");  // no folder: nothing happens
}

TEST(Storage, BinaryExtensions) {
    // The case of the extension does not matter. There must be something before the dot and after
    // it: ".zip" and "a." do not count, nor does "sqlite" without a dot.
    const std::pair<const char*, bool> cases[] = {
        {"photo.JPG", true},   {"a..zip", true},  {"archive.tar.gz", true}, {".zip", false},
        {"notes.txt", false},  {"a.DOCX", true},  {"a.doc", false},         {"a.", false},
        {"sqlite", false},     {"x.sqlite", true}, {"lib.dylib", true},     {"a.7z", true},
    };
    for (const auto& [name, binary] : cases) EXPECT_EQ(is_binary_extension(name), binary) << name;
}

TEST(Storage, TempNames) {
    // Two names made in a row must differ, or two writes in one folder could use the same temp
    // file.
    const std::string a = temp_name(), b = temp_name();
    EXPECT_NE(a, b);
    ASSERT_EQ(a.size(), TEMP_PREFIX.size() + 32);
    EXPECT_TRUE(a.starts_with(TEMP_PREFIX));
    // Temp names must count as ignored, so that a write in progress is not taken for a note.
    EXPECT_TRUE(paths::is_ignored_name(a));
}

}  // namespace
}  // namespace velmora::notes::storage
