/*
 * Compares digests with known values and checks the form of generated UUIDs and that they differ,
 * at the end also between a process and its fork.
 */
#include "utils/hash.hpp"
#include "utils/uuid.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>

#include <gtest/gtest.h>

namespace velmora::utils {
namespace {

TEST(Hash, KnownDigests) {
    const Hashes empty = hash_bytes("");
    EXPECT_EQ(empty.sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(empty.md5, "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(empty.size, 0u);

    const Hashes abc = hash_bytes("abc");
    EXPECT_EQ(abc.sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(abc.md5, "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(abc.size, 3u);
    // sha256_hex is a second way to the same digest, and the two must agree.
    EXPECT_EQ(sha256_hex("abc"), abc.sha256);
}

TEST(Hash, BinaryBytesWithNul) {
    // The length is given because the text begins with a NUL; taken as a C string it would be
    // empty, and its digest would equal that of "".
    const std::string bytes("\0\xFF\0", 3);
    const Hashes h = hash_bytes(bytes);
    EXPECT_EQ(h.size, 3u);
    EXPECT_NE(h.sha256, hash_bytes("").sha256);
    EXPECT_EQ(sha256_hex(bytes), h.sha256);
}

TEST(Uuid, Version4Forms) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string s = new_uuid_simple();
        ASSERT_EQ(s.size(), 32u);
        EXPECT_EQ(s.find_first_not_of("0123456789abcdef"), std::string::npos);
        // Digit 12 holds the version, and the top bits of digit 16 are fixed at binary 10, which
        // leaves 8, 9, a or b. In the long form the version moves to index 14, behind two hyphens.
        EXPECT_EQ(s[12], '4');
        EXPECT_NE(std::string("89ab").find(s[16]), std::string::npos);
        seen.insert(s);
    }
    EXPECT_EQ(seen.size(), 50u);
    const std::string h = new_uuid();
    ASSERT_EQ(h.size(), 36u);
    EXPECT_EQ(h[8], '-');
    EXPECT_EQ(h[13], '-');
    EXPECT_EQ(h[14], '4');
    EXPECT_EQ(h[18], '-');
    EXPECT_EQ(h[23], '-');
}

// Random bytes are drawn ahead in a buffer; a child made by fork must not
// hand out the parent's buffered bytes, or both would make the same uid.
TEST(Uuid, ChildOfForkMakesOtherUuidsThanItsParent) {
    (void)new_uuid();  // fills this thread's buffer before the fork
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child only writes its four ids and leaves with _exit, so it does not go on to run the
    // remaining tests as a second copy.
    if (child == 0) {
        std::string made;
        for (int i = 0; i < 4; ++i) made += new_uuid_simple();
        (void)!::write(pipe_fds[1], made.data(), made.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string from_child(4 * 32, '\0');
    std::size_t filled = 0;
    // A read may return less than was asked for, so it is repeated until all 4 × 32 = 128 bytes
    // are in. The parent's own writing end is closed before this; left open, a child that died
    // early would leave the read waiting forever.
    while (filled < from_child.size()) {
        const ssize_t got = ::read(pipe_fds[0], from_child.data() + filled, from_child.size() - filled);
        if (got <= 0) break;
        filled += static_cast<std::size_t>(got);
    }
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Checked only after waitpid, so the child is collected even when its output is short.
    ASSERT_EQ(filled, from_child.size());

    std::set<std::string> seen;
    for (int i = 0; i < 4; ++i) seen.insert(new_uuid_simple());
    for (std::size_t i = 0; i < 4; ++i) seen.insert(from_child.substr(i * 32, 32));
    // Four ids from each side make eight; a single one handed out twice would leave seven.
    EXPECT_EQ(seen.size(), 8u);
}

}  // namespace
}  // namespace velmora::utils
