// Content over 5,000,000 bytes goes through a resumable session; a transfer
// that breaks off goes on from the offset Drive reports.
#include <gtest/gtest.h>

#include "support/drive_emulator/drive_emulator.hpp"
#include "support/drive_emulator/emulator_tokens.hpp"
#include "sync/google_drive/files.hpp"
#include "sync/google_drive/resumable_upload.hpp"
#include "utils/hash.hpp"

namespace velmora::sync::google_drive::files {
namespace {

using client::RetryPolicy;
using testing::DriveEmulator;
using testing::Fault;
using testing::LoggedRequest;
using Kind = DriveError::Kind;

// The fields list as it goes over the wire, with each comma as %2C. It is compared with the raw
// query, so the order of the names and their encoding are both part of the expectation.
const std::string kFieldsEnc =
    "id%2Cname%2CmimeType%2Cparents%2Ctrashed%2Cmd5Checksum%2Csize%2Cversion%2CmodifiedTime%2CcreatedTime%2C"
    "appProperties";

// Text of `n` bytes that differs along its length, so a piece put at the
// wrong offset shows.
std::string text_of(std::size_t n) {
    // Writes the counting numbers with a blank after each, or a newline after every sixteenth,
    // then cuts to length. For n = 5 the loop stops at "0 1 2 ", six characters, and the resize
    // leaves "0 1 2".
    std::string s;
    s.reserve(n);
    for (std::size_t i = 0; s.size() < n; ++i) s += std::to_string(i) + (i % 16 == 15 ? '\n' : ' ');
    s.resize(n);
    return s;
}

// The order of the members matters: drive is built from the emulator's address and tokens, so emu
// has to come first. Members are destroyed in reverse, so the client is gone before the emulator
// stops.
struct Resumable : ::testing::Test {
    DriveEmulator emu;
    std::vector<std::chrono::nanoseconds> waits;
    DriveClient drive{std::make_shared<HttpClient>(HttpClient::Options{}), emu.base_url(),
                      std::make_shared<testing::EmulatorTokens>(emu), RetryPolicy{}};
    std::string folder = emu.add_folder("F", "root");

    Resumable() {
        // The client's pauses are recorded rather than slept, so retries cost no time and a test
        // can count the back-offs.
        drive.set_sleeper([this](std::chrono::nanoseconds d) { waits.push_back(d); });
    }
    // The id is fetched before the upload, so a test can look the file up in the emulator even
    // after create_file has failed and returned no file.
    std::string new_id() {
        auto ids = generate_ids(drive, 1);
        EXPECT_TRUE(ids);
        return ids->ids.at(0);
    }
    // The requests after generateIds, as "METHOD path?query".
    std::vector<LoggedRequest> uploads() const {
        std::vector<LoggedRequest> out;
        // rfind with position 0 can only match at the start of the path, so this keeps the paths
        // that begin with /upload/ and drops the generateIds call.
        for (auto& r : emu.requests())
            if (r.path.rfind("/upload/", 0) == 0) out.push_back(r);
        return out;
    }
};

TEST_F(Resumable, MultipartUpToFiveMillionBytesAndASessionAbove) {
    struct Row {
        std::size_t bytes;
        // The first two rows sit on either side of the limit: 5,000,000 bytes still go in one
        // request, one byte more opens a session. 5u << 20 is 5,242,880, so a limit counted in
        // binary megabytes would fail here too.
        bool session;
    } rows[] = {{5'000'000, false}, {5'000'001, true}, {5u << 20, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bytes);
        // The log is emptied for each row, since the sizes checked below count the uploads of this
        // row alone.
        emu.clear_requests();
        const std::string content = text_of(row.bytes);
        const std::string id = new_id();
        auto made = create_file(drive, id, "big.txt", folder, content, "uid-big", "laptop");
        ASSERT_TRUE(made) << made.error();
        EXPECT_EQ(emu.file(id)->content, content);
        EXPECT_EQ(made->md5_checksum, utils::hash_bytes(content).md5);
        EXPECT_EQ(made->prop("velmUid"), "uid-big");
        const auto log = uploads();
        if (!row.session) {
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0].param("uploadType"), "multipart");
            continue;
        }
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0].method, "POST");
        EXPECT_EQ(log[0].raw_query, "uploadType=resumable&fields=" + kFieldsEnc);
        // The request that opens the session announces the length and type of the content in
        // headers, because its own body carries nothing but metadata.
        EXPECT_EQ(log[0].header("X-Upload-Content-Length"), std::to_string(row.bytes));
        EXPECT_EQ(log[0].header("X-Upload-Content-Type"), "text/plain");
        // Compared as text, so the keys must come out in alphabetical order at both levels, with
        // velmDevice before velmUid.
        EXPECT_EQ(log[0].body, R"({"appProperties":{"velmDevice":"laptop","velmUid":"uid-big"},"id":")" + id +
                                   R"(","mimeType":"text/plain","name":"big.txt","parents":[")" + folder + R"("]})");
        EXPECT_EQ(log[1].method, "PUT");
        EXPECT_EQ(log[1].param("upload_id").has_value(), true);
        // The end of the range is inclusive, hence the minus one: 5,000,001 bytes are sent as
        // "bytes 0-5000000/5000001".
        EXPECT_EQ(log[1].header("Content-Range"), "bytes 0-" + std::to_string(row.bytes - 1) + "/" +
                                                      std::to_string(row.bytes));
        EXPECT_EQ(log[1].body.size(), row.bytes);
        EXPECT_FALSE(log[1].header("Authorization").empty());
    }

    // New content of a file goes the same way, with PATCH.
    emu.clear_requests();
    // The file is put straight into the emulator, so no create request gets into the log that is
    // counted below.
    const std::string id = emu.add_file("n.txt", folder, "old", {{"velmUid", "u"}});
    const std::string bigger = text_of(6'000'000);
    auto updated = update_content(drive, id, bigger, "desk");
    ASSERT_TRUE(updated) << updated.error();
    EXPECT_EQ(emu.file(id)->content, bigger);
    EXPECT_EQ(updated->md5_checksum, utils::hash_bytes(bigger).md5);
    const auto log = uploads();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].method, "PATCH");
    EXPECT_EQ(log[0].path, "/upload/drive/v3/files/" + id);
    // An update sends only the device and the type. Id, name, parents and velmUid are left out of
    // the metadata.
    EXPECT_EQ(log[0].body, R"({"appProperties":{"velmDevice":"desk"},"mimeType":"text/plain"})");
    EXPECT_EQ(log[1].method, "PUT");
}

TEST_F(Resumable, ABrokenTransferGoesOnFromTheOffsetDriveReports) {
    const std::string content = text_of(5'300'000);
    constexpr std::size_t kArrived = 3'000'000;
    // The fault applies to the first PUT only and lets 3,000,000 bytes through before the
    // connection ends.
    emu.push_fault(Fault::on("PUT", "/upload/drive/v3/files").cut_after(kArrived));
    const std::string id = new_id();
    auto made = create_file(drive, id, "big.txt", folder, content, "uid-big", "laptop");
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(emu.file(id)->content, content);
    EXPECT_EQ(made->md5_checksum, utils::hash_bytes(content).md5);
    EXPECT_EQ(emu.upload_sessions(), 1u) << "one session, never started again";

    const auto log = uploads();
    // In order: the POST that opens the session, the PUT that breaks off, an empty PUT that asks
    // how much arrived, and the PUT with the rest.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1].status, 0) << "the first transfer broke off";
    EXPECT_EQ(log[2].header("Content-Range"), "bytes */5300000");
    EXPECT_TRUE(log[2].body.empty());
    EXPECT_EQ(log[2].status, 308);
    // The next byte wanted is number 3,000,000 and the last is 5,299,999, so 2,300,000 bytes
    // remain. The total after the slash stays that of the whole content.
    EXPECT_EQ(log[3].header("Content-Range"), "bytes 3000000-5299999/5300000");
    EXPECT_EQ(log[3].body, content.substr(kArrived));
    EXPECT_EQ(waits.size(), 1u) << "one back-off before resuming";
}

TEST_F(Resumable, ServerErrorsMidTransferResumeAndTheAttemptsAreBounded) {
    // A 503 on the transfer: the session is asked, nothing arrived, all of
    // it goes again from 0.
    const std::string content = text_of(5'100'000);
    emu.push_fault(Fault::on("PUT", "/upload/drive/v3/files").status_code(503));
    auto made = create_file(drive, new_id(), "a.txt", folder, content, "u1", "laptop");
    ASSERT_TRUE(made) << made.error();
    auto log = uploads();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[2].header("Content-Range"), "bytes */5100000");
    EXPECT_EQ(log[3].header("Content-Range"), "bytes 0-5099999/5100000");

    // Every transfer breaking off after 1000 bytes: five transfers (the
    // policy's attempts) with a question between each two, then the last
    // error; Drive holds no file.
    emu.clear_requests();
    // The repeat count is far above the number of attempts, so it is the upload that gives up and
    // not the fault that runs out.
    emu.push_fault(Fault::on("PUT", "/upload/drive/v3/files").cut_after(1000).repeat(100));
    const std::string id = new_id();
    auto failed = create_file(drive, id, "b.txt", folder, content, "u2", "laptop");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), Kind::Network);
    EXPECT_FALSE(emu.file(id));
    log = uploads();
    ASSERT_EQ(log.size(), 1u + 5u + 4u);
    // Each transfer gets 1000 bytes further, so the five start at 0, 1000, 2000, 3000 and 4000.
    // Progress does not win extra attempts.
    EXPECT_EQ(log.back().header("Content-Range"), "bytes 4000-5099999/5100000");
    // What is left of the hundred repeats would otherwise hit the next upload.
    emu.clear_faults();

    // A refusal that is not worth resuming ends the upload at once.
    emu.clear_requests();
    emu.push_fault(Fault::on("PUT", "/upload/drive/v3/files")
                       .status_code(403, testing::google_error_body(403, "no", "insufficientFilePermissions")));
    auto refused = create_file(drive, new_id(), "c.txt", folder, content, "u3", "laptop");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), Kind::Forbidden);
    // Just the opening POST and the refused PUT: no question about the offset and no second
    // transfer.
    EXPECT_EQ(uploads().size(), 2u);
}

TEST(ResumeOffset, ReadsOnlyTheRangeFromZero) {
    // Without a range nothing has arrived yet, so the upload starts at 0. Otherwise the end is
    // inclusive and the next offset is one more: "0-0" means one byte is there.
    EXPECT_EQ(resume_offset(std::nullopt), 0u);
    EXPECT_EQ(resume_offset("bytes=0-0"), 1u);
    EXPECT_EQ(resume_offset("bytes=0-2999999"), 3'000'000u);
    // An unreadable range gives no offset at all instead of 0. Refused are a missing end, a start
    // other than 0, a signed number, a missing unit and trailing text.
    for (const char* bad : {"bytes=0-", "bytes=1-5", "bytes=0--1", "bytes=0-+5", "0-5", "bytes=0-5x"})
        EXPECT_FALSE(resume_offset(std::string(bad))) << bad;
}

TEST(SessionAddress, OnlyTheClientsOwnOriginGetsTheToken) {
    DriveClient drive{std::make_shared<HttpClient>(HttpClient::Options{}), "https://www.googleapis.com/", nullptr,
                      RetryPolicy{}};
    EXPECT_TRUE(drive.on_own_origin("https://www.googleapis.com/upload/drive/v3/files?upload_id=x"));
    // The first address begins with the client's own host name, so a plain prefix comparison
    // without the closing slash would accept it. Another port or scheme is another origin as well,
    // and so is the bare host without a slash.
    for (const char* other : {"https://www.googleapis.com.example.org/upload", "https://www.googleapis.com:444/u",
                              "http://www.googleapis.com/upload", "https://uploads.example.org/x",
                              "https://www.googleapis.com"})
        EXPECT_FALSE(drive.on_own_origin(other)) << other;
    client::SessionRequest put;
    put.url = "https://uploads.example.org/session";
    // The request is refused with an error of kind Other because its address lies on a foreign
    // origin.
    auto r = drive.send_session(put);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Kind::Other);
}

}  // namespace
}  // namespace velmora::sync::google_drive::files
