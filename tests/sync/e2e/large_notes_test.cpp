// Notes larger than Drive takes in one request travel through resumable
// sessions, also when a transfer breaks off on the way.
#include "sync/e2e/two_devices.hpp"

namespace velmora::sync::e2e {
namespace {

constexpr std::uint64_t kFiveMiB = 5u << 20;  // sync.max_file_mb's default

// `n` bytes of text that differ along their length, so a piece out of
// place shows in the comparison.
std::string note_of(std::size_t n, char mark) {
    std::string s;
    s.reserve(n + 32);
    for (std::size_t line = 0; s.size() < n; ++line) s += mark + std::to_string(line) + " of a long note\n";
    s.resize(n);
    return s;
}

struct LargeNotes : TwoDevices {
    LargeNotes() {
        a.restart_with_max_file_bytes(kFiveMiB);
        b.restart_with_max_file_bytes(kFiveMiB);
    }
    // PUTs to upload sessions, and multipart uploads, since the last clear.
    std::size_t count_uploads(const std::string& type) const {
        std::size_t n = 0;
        for (const auto& r : emu.requests())
            if (r.path.rfind("/upload/", 0) == 0 && r.param("uploadType") == type) ++n;
        return n;
    }
};

TEST_F(LargeNotes, ANoteOverFiveMillionBytesReachesTheOtherDeviceThroughABrokenTransfer) {
    const std::string big = note_of(5'100'000, 'a');
    a.write({{"small.txt", "small"}, {"Big", std::nullopt}, {"Big/big.txt", big}});
    emu.clear_requests();
    emu.push_fault(Fault::on("PUT", "/upload/drive/v3/files").cut_after(2'000'000));
    a.sync();
    EXPECT_EQ(count_uploads("resumable"), 1u + 3u) << "start, broken transfer, question, the rest";
    EXPECT_EQ(count_uploads("multipart"), 1u) << "small.txt";
    converge();
    EXPECT_EQ(b.read("Big/big.txt"), big);
    EXPECT_EQ(drive_view(emu).tree.at("Big/big.txt"), big);

    // B rewrites it, larger still; the new content goes the same way.
    const std::string bigger = note_of(5'200'000, 'b');
    b.write("Big/big.txt", bigger);
    emu.clear_requests();
    emu.push_fault(Fault::on("PUT", "/upload/drive/v3/files").cut_after(4'000'000));
    b.sync();
    EXPECT_GE(count_uploads("resumable"), 4u);
    EXPECT_EQ(count_uploads("multipart"), 0u);
    converge();
    const Tree want = {{"small.txt", "small"}, {"Big", std::nullopt}, {"Big/big.txt", bigger}};
    EXPECT_EQ(a.tree(), want);
    EXPECT_EQ(b.tree(), want);
    EXPECT_EQ(drive_view(emu).tree, want);
    EXPECT_TRUE(conflict_copies(a.tree()).empty());
}

}  // namespace
}  // namespace velmora::sync::e2e
