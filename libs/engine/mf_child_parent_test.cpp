// The decoder child seen from its parent: the real tulmo-core started as
// the child (mf_child_executable finds it through TULMO_BUILD_DIR).

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "engine/decode.h"
#include "engine/mf_child.h"
#include "engine/mf_child_internal.h"
#include "engine/testing/decode_fixtures.h"
#include "engine/wav.h"

namespace tulmo::engine {
namespace {

namespace fs = std::filesystem;
using testing::TestDir;

// Fixture for tests that start the real decoder child. Two of them steer the code under test
// through environment variables, which belong to the whole process, so a value left set would also
// reach tests that run later.
class MfParent : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so a missing executable shows
        // up as this message and not as an odd decode error.
        if (!fs::exists(mf_child_executable()))
            GTEST_FAIL() << "tulmo-core is not built: " << mf_child_executable();
    }
    // Runs even when an ASSERT has left the test body early, so an injected fault or a short
    // time-out does not outlive its test.
    void TearDown() override {
        ::unsetenv("TULMO_MF_TEST_FAULT");
        ::unsetenv("TULMO_MF_TIMEOUT_MS");
    }

    // Decoder children still running with a path under `dir` in their
    // command line.
    static int children_left(const fs::path& dir) {
        int n = 0;
        std::error_code ec;
        // With an error_code, an unreadable /proc gives an empty range and not an exception.
        // Entries without a cmdline file, or processes that exit meanwhile, read as an empty
        // string and do not match.
        for (const auto& e : fs::directory_iterator("/proc", ec)) {
            std::ifstream in(e.path() / "cmdline", std::ios::binary);
            std::string cmd((std::istreambuf_iterator<char>(in)), {});
            // The arguments in cmdline are separated by NUL bytes, which std::string::find passes
            // over. Asking for the folder as well leaves out children that belong to other tests.
            if (cmd.find("--mf-decode") != std::string::npos &&
                cmd.find(dir.string()) != std::string::npos)
                ++n;
        }
        return n;
    }
};

TEST_F(MfParent, OggOpusDecodesThroughTheChild) {
    TestDir dir;
    fs::path file = dir / "voice.ogg";
    ASSERT_TRUE(testing::ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=0.5", "-ac",
                                 "2", "-c:a", "libopus", file.string()}));
    auto a = decode_audio_file(file);
    ASSERT_TRUE(a) << a.error().text();
    auto info = testing::probe(file);
    ASSERT_TRUE(info);
    EXPECT_EQ(a->sample_rate, info->sample_rate);
    EXPECT_EQ(a->channels, info->channels);
    // Half a second at 48000 Hz is 24000 frames. The margin of 1000 allows for what the codec adds
    // or trims at the ends.
    EXPECT_NEAR(static_cast<double>(a->frames()), 24000.0, 1000.0);
    // A good result alone does not tell which stage decoded the file; the log line proves that the
    // first stage failed and the child did the work.
    EXPECT_NE(dir.log().find("kendi çözücümüz açamadı (çözülemedi: " + file.string() +
                             ": kodek desteklenmiyor: Decoder not found), yedek çözücüyle "
                             "(FFmpeg çözücü süreci) açıldı"),
              std::string::npos)
        << dir.log();
    EXPECT_TRUE(dir.child_folders().empty());
}

TEST_F(MfParent, BothStagesFailing) {
    TestDir dir;
    fs::path missing = dir / "missing.wav";
    const DecodedAudio twelve = testing::constant_audio(48000, 12, 480);
    ASSERT_TRUE(write_wav_file(twelve, dir / "twelve.wav"));

    // e1 is the first stage's error and e2 the child's. The caller gets only e1, while the log
    // line must hold both.
    struct Case {
        fs::path file;
        std::string e1, e2;
    } cases[] = {
        {missing, "açılamadı: " + missing.string() + ": No such file or directory",
         "FFmpeg dosyayı açamadı: No such file or directory"},
        {dir / "twelve.wav",
         "çözülemedi: " + (dir / "twelve.wav").string() +
             ": desteklenmeyen ses düzeni: 48000 Hz, 12 kanal (en çok 384000 Hz, 8 kanal)",
         "desteklenmeyen ses düzeni: 48000 Hz, 12 kanal (en çok 384000 Hz, 8 kanal)"},
    };
    for (const auto& c : cases) {
        auto r = decode_audio_file(c.file);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), c.e1);
        std::string line =
            "çözücü: ikisi de açamadı — kendimiz: " + c.e1 + " · FFmpeg çözücü süreci: " + c.e2;
        EXPECT_NE(dir.log().find(line), std::string::npos) << dir.log();
    }
    // Decoding a file again (the preload, then a play) adds no second line.
    ASSERT_FALSE(decode_audio_file(dir / "twelve.wav"));
    const std::string log = dir.log();
    const std::string twelve_line = "kendimiz: çözülemedi: " + (dir / "twelve.wav").string();
    // The first and the last match being the same position means the line occurs once; the loop
    // above has already shown that it is there.
    EXPECT_EQ(log.find(twelve_line), log.rfind(twelve_line)) << log;
    EXPECT_TRUE(dir.child_folders().empty());
}

// All three threads fail on the same path at the same time. Each call has its own randomly named
// folder, so the clean-up of one cannot remove the output another is waiting for.
TEST_F(MfParent, ConcurrentFallbacksCleanUpTheirOwnFolders) {
    TestDir dir;
    fs::path missing = dir / "missing.flac";
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&] {
            if (!decode_audio_file(missing)) ++failures;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 3);
    EXPECT_TRUE(dir.child_folders().empty());
}

TEST_F(MfParent, HangingChildIsKilledAtTheTimeOut) {
    TestDir dir;
    const DecodedAudio a = testing::constant_audio(8000, 1, 800, 0.1f);
    ASSERT_TRUE(write_wav_file(a, dir / "a.wav"));
    ::setenv("TULMO_MF_TEST_FAULT", "hang", 1);
    ::setenv("TULMO_MF_TIMEOUT_MS", "300", 1);
    auto t = std::chrono::steady_clock::now();
    // Calls the child path directly, so the result cannot come from another decoding stage.
    auto r = decode_with_media_foundation(dir / "a.wav");
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t)
            .count();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "çözücü süreci zaman aşımına uğradı");
    // The parent starts its clock after t was taken and gives up only once more than 300 ms have
    // passed, so a smaller value would mean an early kill.
    EXPECT_GE(ms, 300);
    EXPECT_LT(ms, 10000);
    EXPECT_TRUE(dir.child_folders().empty());
    // The time-out path closes the job before it returns, so the killed child must already be gone
    // here.
    EXPECT_EQ(children_left(dir.path()), 0);
}

TEST_F(MfParent, CrashingChildReportsItsSignal) {
    TestDir dir;
    const DecodedAudio a = testing::constant_audio(8000, 1, 800, 0.1f);
    ASSERT_TRUE(write_wav_file(a, dir / "a.wav"));
    ::setenv("TULMO_MF_TEST_FAULT", "crash", 1);
    auto r = decode_with_media_foundation(dir / "a.wav");
    ASSERT_FALSE(r);
    // Signal 11 is polled as -11. Taken as unsigned that is 4294967285, which is at least 2 and so
    // counts as a crash, while the message prints the signed number.
    EXPECT_EQ(r.error().text(), "çözücü süreci çöktü (kod -11)");
    EXPECT_TRUE(dir.child_folders().empty());
    EXPECT_EQ(children_left(dir.path()), 0);
}

TEST_F(MfParent, EmptyPathFailsBeforeAnyChild) {
    TestDir dir;
    auto r = decode_with_media_foundation("");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Invalid argument");
    // The folder is made before the path is resolved, so this early error also depends on the
    // guard to remove it.
    EXPECT_TRUE(dir.child_folders().empty());
}

TEST_F(MfParent, ChildRunByHandOutsideAJob) {
    TestDir dir;
    std::string exe = mf_child_executable().string();
    fs::path out = dir / "out.bin";
    EXPECT_EQ(testing::run_tool({exe, "--mf-decode", "only-one"}), kMfExitUsage);
    // Outside any job it waits about two seconds for its jail, then gives up
    // without writing anything.
    auto t = std::chrono::steady_clock::now();
    // a.wav is not created in this test. Getting the not-jailed code and not the failed one shows
    // that the jail is checked before the input matters.
    EXPECT_EQ(testing::run_tool({exe, "--mf-decode", (dir / "a.wav").string(), out.string()}),
              kMfExitNotJailed);
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t)
            .count();
    EXPECT_GE(ms, 1800);
    EXPECT_LT(ms, 15000);
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace tulmo::engine
