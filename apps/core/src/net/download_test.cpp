/*
 * Runs the transfers, the digest checks and the progress throttle for real, and judges them by the
 * files left on disk, the error texts and the requests a local fake server has recorded. Most
 * tests share a fixture that starts the fake, makes an empty destination folder and clears the
 * cancel flag; a test then serves a body, may set a scenario that bends the server's answers,
 * plants a part file and runs the transfer. Request checks go by index, so the order of the
 * transfers inside a test matters. The throttle test needs no server, since it drives an injected
 * clock by hand.
 */
#include "net/download.h"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/net/crypto.h"
#include "platform/testing/fake_maker.h"

#include "protocol/events.h"

namespace tulmo::core {
namespace {

namespace fs = std::filesystem;
using platform::testing::FakeMaker;
using namespace std::chrono_literals;

// A file that cannot be opened reads as an empty string, so comparing with a non-empty body also
// proves that the file exists.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The i / 251 term shifts the values against the 256-byte cycle of i * 7, so bytes written at the
// wrong offset show up: byte 0 is 0, while byte 1000 is (7000 + 3) & 0xFF = 91.
std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = char((i * 7 + i / 251) & 0xFF);
    return s;
}

class Download : public ::testing::Test {
  protected:
    void SetUp() override {
        // A proxy set in the environment could draw the requests away from the local fake. The
        // change lasts for the whole test process.
        for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            ::unsetenv(v);
        std::string why;
        m_fake = FakeMaker::start(&why);
        // A skip here keeps the test body from running, so m_fake is never dereferenced while
        // null. TearDown still runs, and touches nothing but the flag.
        if (!m_fake) GTEST_SKIP() << why;
        m_dest = m_fake->dir() / "dest";
        fs::create_directory(m_dest);
        translator_install_cancel = 0;
    }
    // The flag is global to the process; left set by one test, it would end a later resumable
    // transfer with "vazgeçildi".
    void TearDown() override { translator_install_cancel = 0; }

    FakeMaker& fake() { return *m_fake; }
    fs::path dest(const std::string& name) const { return m_dest / name; }

    // The expected size is the caller's and not taken from the served body, so a test can make the
    // two disagree.
    ResumableTransfer resumable(const std::string& name, std::uint64_t size) {
        ResumableTransfer t;
        t.url = fake().url("/tools/" + name);
        t.download_path = dest(name + ".download");
        t.expected_size = size;
        t.stage = "engine";
        return t;
    }
    FreshTransfer fresh(const std::string& path, const std::string& name) {
        FreshTransfer t;
        t.url = fake().url(path);
        t.download_path = dest(name + ".download");
        return t;
    }

    // Has no publish function: the fixture's tests look at files, errors and requests, not at the
    // translator status.
    TranslatorProgress progress;
    std::unique_ptr<FakeMaker> m_fake;
    fs::path m_dest;
};

TEST_F(Download, NamesOfTheTemporaryFiles) {
    EXPECT_EQ(download_name_for("/t/m.bin"), fs::path("/t/m.bin.download"));
    EXPECT_EQ(part_name_for("/t/m.bin.download"), fs::path("/t/m.bin.part"));
    EXPECT_EQ(part_name_for("/t/engine.download"), fs::path("/t/engine.part"));
    EXPECT_EQ(part_name_for("/t/deno.zip.download"), fs::path("/t/deno.zip.part"));
}

TEST_F(Download, ResumableContinuesAndRestarts) {
    auto body = pattern(300'000);
    fake().serve("m.bin", body);
    auto t = resumable("m.bin", body.size());
    // A success renames the part file away, so each case plants its own. The temporary stream is
    // flushed and closed at the end of its statement, before the transfer measures the file.
    auto part = part_name_for(t.download_path);

    // Exactly the expected size: no request at all.
    std::ofstream(part, std::ios::binary) << body;
    ASSERT_TRUE(resumable_download(t, progress));
    EXPECT_EQ(read_all(t.download_path), body);
    EXPECT_TRUE(fake().requests().empty());

    // A part file larger than expected starts again without a Range.
    std::ofstream(part, std::ios::binary) << body << "fazla";
    ASSERT_TRUE(resumable_download(t, progress));
    EXPECT_EQ(read_all(t.download_path), body);

    // A part file of 1000 bytes continues with a Range.
    std::ofstream(part, std::ios::binary) << body.substr(0, 1000);
    // With 1000 bytes in place the first missing one is at offset 1000, and the remaining 299,000
    // are appended.
    ASSERT_TRUE(resumable_download(t, progress));
    EXPECT_EQ(read_all(t.download_path), body);
    EXPECT_FALSE(fs::exists(part));

    // Ignored range with the whole file's length: restarted from 0.
    fake().scenario("/tools/m.bin", {{"ignore_range", true}});
    std::ofstream(part, std::ios::binary) << body.substr(0, 1000);
    ASSERT_TRUE(resumable_download(t, progress));
    EXPECT_EQ(read_all(t.download_path), body);

    // Four transfers make three requests, because the complete part file needed none. Index 0 is
    // therefore the oversized part. Index 2 still carries a Range: that the server ignores it
    // shows in the answer alone.
    auto reqs = fake().wait_requests(3);
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_FALSE(reqs[0].header("Range"));
    EXPECT_EQ(reqs[1].header("Range"), "bytes=1000-");
    EXPECT_EQ(reqs[2].header("Range"), "bytes=1000-");
}

TEST_F(Download, IgnoredRangeWithoutLengthIsTooLongThenStartsAgain) {
    auto body = pattern(2'200'000);
    fake().serve("m.bin", body);
    // Without a length, nothing tells the sink that the answer is the whole file. The body is
    // appended after the 1000 planted bytes and would end at 2,201,000, which is 1000 past the
    // expected size.
    fake().scenario("/tools/m.bin", {{"ignore_range", true}, {"no_length", true}});
    auto t = resumable("m.bin", body.size());
    auto part = part_name_for(t.download_path);
    std::ofstream(part, std::ios::binary) << body.substr(0, 1000);
    auto r = resumable_download(t, progress);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "indirme yarım kaldı (2 / 2 MB) — yeniden dene, kaldığı yerden sürer");
    EXPECT_FALSE(fs::exists(part));  // stopped at the expected size and dropped

    // The dropped part file is what makes this attempt work: it starts from 0, where an answer
    // with the whole file is the right one. Had the part been kept, the retry would build on 1000
    // bytes followed by the file's beginning.
    ASSERT_TRUE(resumable_download(t, progress));
    EXPECT_EQ(read_all(t.download_path), body);
    auto reqs = fake().wait_requests(2);
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_FALSE(reqs[1].header("Range"));
}

// A body longer than the exact size stops the transfer once it passes it.
TEST_F(Download, ResumableBodyIsBoundedByTheExpectedSize) {
    fake().serve("m.bin", pattern(3 * 1'048'576));
    // The server holds 3,145,728 bytes where 1,048,576 are expected. No part file is planted, so
    // the excess comes from the body alone.
    auto t = resumable("m.bin", 1'048'576);
    auto r = resumable_download(t, progress);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "indirme yarım kaldı (1 / 1 MB) — yeniden dene, kaldığı yerden sürer");
    EXPECT_FALSE(fs::exists(part_name_for(t.download_path)));
    EXPECT_FALSE(fs::exists(t.download_path));
}

TEST_F(Download, RefusedStatusesWriteNothing) {
    fake().serve("m.bin", pattern(5000));
    auto t = resumable("m.bin", 5000);
    auto part = part_name_for(t.download_path);
    std::ofstream(part, std::ios::binary) << pattern(5000).substr(0, 10);
    // The status is refused although the part file is a valid beginning. Appending an error
    // answer's body would spoil the bytes already there.
    fake().scenario("/tools/m.bin", {{"status", 416}});
    auto r = resumable_download(t, progress);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "indirme başarısız (HTTP 416)");
    EXPECT_EQ(read_all(part), pattern(5000).substr(0, 10));  // kept, nothing appended

    // This name was never served, so the fake answers 404 by itself.
    auto missing = resumable("yok.bin", 5000);
    std::ofstream(part_name_for(missing.download_path)) << "abc";
    auto r404 = resumable_download(missing, progress);
    ASSERT_FALSE(r404);
    EXPECT_EQ(r404.error().text(), "indirme başarısız (HTTP 404)");
    EXPECT_EQ(read_all(part_name_for(missing.download_path)), "abc");

    // Fresh: an endless 404 body ends at once and leaves no part file.
    fake().scenario("/tools/endless", {{"status", 404}, {"endless", true}});
    auto f = fresh("/tools/endless", "e.bin");
    // The body never ends, so a client that tried to read it through would not return; the time
    // bound shows that the transfer ended on the status.
    auto start = std::chrono::steady_clock::now();
    auto rf = fresh_download(f, write_download_chunk);
    ASSERT_FALSE(rf);
    EXPECT_EQ(rf.error().text(), "indirme başarısız (HTTP 404)");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_FALSE(fs::exists(part_name_for(f.download_path)));
    EXPECT_FALSE(fs::exists(f.download_path));
    // Index 2 is the endless request, after the 416 and the 404.
    auto reqs = fake().wait_requests(3);
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_TRUE(reqs[2].closed_early);
}

TEST_F(Download, FreshTransferAndItsFailures) {
    auto body = pattern(200'000);
    fake().serve("t.bin", body);
    auto t = fresh("/tools/t.bin", "t.bin");
    std::vector<std::uint64_t> seen;
    // The counter is reported after the chunk has been added to it, so the last value equals the
    // full 200,000 bytes. Comparing the optional total with a number also fails when the length is
    // absent.
    ASSERT_TRUE(fresh_download(t, [&](FreshChunk& c, std::string_view chunk) {
        return write_chunk_with_progress(c, chunk, c.content_length,
                                         [&](std::uint64_t r, std::optional<std::uint64_t> total) {
                                             EXPECT_EQ(total, 200'000u);
                                             seen.push_back(r);
                                         });
    }));
    EXPECT_EQ(read_all(t.download_path), body);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), body.size());
    struct stat st {};
    ASSERT_EQ(::stat(t.download_path.c_str(), &st), 0);
    // The mask removes the file type bits that st_mode also holds, leaving the permissions: read
    // and write for the owner, nothing for group or others.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // The connection drops mid-body: nothing is left behind.
    fake().scenario("/tools/t.bin", {{"close_after", 70'000}});
    // A new name is needed here, since the download file of the successful transfer above still
    // exists and would look like a leftover.
    auto dropped = fresh("/tools/t.bin", "d.bin");
    auto r = fresh_download(dropped, write_download_chunk);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "bağlantı koptu");
    EXPECT_FALSE(fs::exists(part_name_for(dropped.download_path)));
    EXPECT_FALSE(fs::exists(dropped.download_path));

    // A part file that cannot be created.
    auto nowhere = fresh("/tools/t.bin", "klasör-yok/x");
    // The transfer does not create the missing folder, and the message names the part path rather
    // than the download path.
    auto w = fresh_download(nowhere, write_download_chunk);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().message(), "yazılamadı: " + part_name_for(nowhere.download_path).string());
}

TEST_F(Download, CancelKeepsThePartFile) {
    fake().serve("m.bin", pattern(300'000));
    auto t = resumable("m.bin", 300'000);
    std::ofstream(part_name_for(t.download_path), std::ios::binary)
        << pattern(300'000).substr(0, 10);
    // Set before the start, so the first chunk already meets the flag. The size staying at 10
    // shows that the check comes before the write.
    translator_install_cancel = 1;
    auto r = resumable_download(t, progress);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "vazgeçildi");
    EXPECT_EQ(fs::file_size(part_name_for(t.download_path)), 10u);
}

TEST_F(Download, DigestChecks) {
    auto path = dest("f.bin");
    std::ofstream(path) << "abc";
    const std::string digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    std::string upper = digest;
    for (auto& ch : upper) ch = char(std::toupper(ch));
    // The matching checks must run before the mismatch below, which deletes the file they read.
    EXPECT_TRUE(verify_file_sha256(path, upper, "çeviri motoru"));
    EXPECT_TRUE(verify_large_file_sha256(path, digest, "çeviri motoru"));

    auto wrong = std::string(64, '0');
    auto r = verify_large_file_sha256(path, wrong, "çeviri modeli");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "çeviri modeli özeti tutmuyor (beklenen 000000000000…, gelen ba7816bf8f01…) — "
              "dosya kullanılmadı");
    EXPECT_FALSE(fs::exists(path));
    // The mismatch has removed the file, so even the right digest now ends in the system's own
    // error text.
    auto gone = verify_file_sha256(path, digest, "x");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().text(), "No such file or directory");
}

TEST(TranslatorProgressPublisher, ThrottledOnAnInjectedClock) {
    auto t0 = std::chrono::steady_clock::time_point() + 100s;
    auto clock = t0;
    std::vector<TranslatorStatus> out;
    TranslatorProgress p;
    p.publish = [&](const TranslatorStatus& s) { out.push_back(s); };
    // The clock is captured by reference: assigning to it moves time for the publisher, and the
    // test never sleeps.
    p.now = [&] { return clock; };
    p.last_publication = t0 - 1s;  // as the install worker sets it

    // Chunks 100 ms apart, total known and reached at chunk 8.
    for (int i = 0; i < 8; ++i) {
        // Chunk i reports (i + 1) * 10 bytes at i * 100 ms: i = 3 gives 40 at 300 ms, i = 6 gives
        // 70 at 600 ms.
        clock = t0 + i * 100ms;
        publish_translator_download_progress(p, "model", (i + 1) * 10, 80);
    }
    std::vector<std::uint64_t> got;
    for (const auto& s : out) got.push_back(s.received);
    // First chunk at once, then every third (300 ms >= 250 ms), then the
    // one that reaches the total 100 ms after the one before.
    EXPECT_EQ(got, (std::vector<std::uint64_t>{10, 40, 70, 80}));
    EXPECT_EQ(out[0].state, TranslatorInstallState::Downloading);
    EXPECT_EQ(out[0].stage, "model");
    EXPECT_EQ(out[0].total, 80u);
    EXPECT_FALSE(out[0].error);
    EXPECT_TRUE(out[0].models.empty());

    // No total: the last chunk waits for its 250 ms like any other.
    out.clear();
    p.last_publication = clock;
    clock += 100ms;
    report_stt_tool_progress(p, 90, std::nullopt);
    EXPECT_TRUE(out.empty());
    // Now exactly 250 ms after the last publication, so the limit is inclusive. It also shows that
    // the suppressed report at 100 ms did not restart the wait, and that both stages share one
    // throttle.
    clock += 150ms;
    report_stt_gpu_progress(p, 95, std::nullopt);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].stage, "stt_gpu");
    EXPECT_FALSE(out[0].total);
}

TEST_F(Download, ToolSinksPublishLinkProgress) {
    auto body = pattern(150'000);
    fake().serve("yt", body);
    auto tx = EventSender::create_bus();
    // Subscribed before the first transfer, so that its first chunk's event can be received.
    auto rx = tx.subscribe();
    ASSERT_TRUE(fresh_download(fresh("/tools/yt", "yt"), [&](FreshChunk& c, std::string_view s) {
        return write_tool_chunk(c, s, tx);
    }));
    ASSERT_TRUE(fresh_download(fresh("/tools/yt", "deno"), [&](FreshChunk& c, std::string_view s) {
        return write_runtime_chunk(c, s, tx);
    }));
    std::vector<std::string> texts;
    for (;;) {
        auto r = rx.try_recv();
        auto* text = std::get_if<EventText>(&r);
        if (!text) break;
        texts.push_back(**text);
    }
    // How many chunks a body arrives in is not fixed, but each transfer gives at least one event.
    // Hence the first text belongs to the tool and the last to the finished runtime.
    ASSERT_GE(texts.size(), 2u);
    EXPECT_NE(texts.front().find("\"stage\":\"tool\""), std::string::npos) << texts.front();
    EXPECT_NE(texts.back().find("\"stage\":\"runtime\""), std::string::npos);
    EXPECT_NE(texts.back().find("\"received\":150000"), std::string::npos) << texts.back();
    EXPECT_NE(texts.back().find("\"total\":150000"), std::string::npos);
}

}  // namespace
}  // namespace tulmo::core
