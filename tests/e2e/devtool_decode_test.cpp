// tulmo-devtool decode and export from outside: the built-in stage, the
// decoder child as production starts it (the running program itself,
// jailed), and the converter.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
using tulmo::platform::run_captured;
using tulmo::platform::SpawnOptions;
using tulmo::platform::StdioMode;

class DevtoolDecode : public ::testing::Test {
  protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("tulmo-e2e-decode-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "tmp");
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Runs a program with a clean environment of our own: private data and
    // temporary folders, and no test-build override of the decoder child.
    tulmo::platform::CapturedRun run(std::vector<std::string> argv) {
        SpawnOptions o;
        o.argv = std::move(argv);
        o.env = std::vector<std::string>{"PATH=/usr/bin:/bin",
                                         "TULMO_DATA_DIR=" + (m_dir / "data").string(),
                                         "TMPDIR=" + (m_dir / "tmp").string()};
        o.stdin_mode = StdioMode::null;
        o.stdout_mode = StdioMode::capture;
        o.stderr_mode = StdioMode::null;
        auto r = run_captured(std::move(o), 60'000);
        EXPECT_TRUE(r) << r.error().text();
        return r ? *r : tulmo::platform::CapturedRun{-1, ""};
    }
    bool ffmpeg(std::vector<std::string> args) {
        std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-nostdin", "-y", "-v", "error"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv).status == 0;
    }
    std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    fs::path m_dir;
};

TEST_F(DevtoolDecode, PrintsTheFormatAndWritesTheSamples) {
    fs::path wav = m_dir / "a.wav";
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=22050:duration=0.5", "-ac", "2",
                        "-c:a", "pcm_s16le", wav.string()}));
    fs::path raw = m_dir / "a.f32", ref = m_dir / "ref.f32";
    auto r = run({TULMO_DEVTOOL_BIN, "decode", wav.string(), "--out", raw.string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("sample_rate=22050\nchannels=2\nframes=11025\n"), std::string::npos)
        << r.output;
    ASSERT_TRUE(ffmpeg({"-i", wav.string(), "-f", "f32le", ref.string()}));
    EXPECT_EQ(slurp(raw), slurp(ref));
}

TEST_F(DevtoolDecode, OpusGoesThroughTheJailedChild) {
    fs::path opus = m_dir / "v.opus";
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=0.5", "-c:a",
                        "libopus", opus.string()}));
    auto r = run({TULMO_DEVTOOL_BIN, "decode", opus.string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("sample_rate=48000\nchannels=1\n"), std::string::npos) << r.output;
    EXPECT_NE(slurp(m_dir / "data" / "core.log")
                  .find("yedek çözücüyle (Windows Media Foundation) açıldı"),
              std::string::npos);
    // The child's folder is gone.
    fs::path temp = m_dir / "tmp" / ("tulmo-" + std::to_string(::getuid()));
    for (const auto& e : fs::directory_iterator(temp))
        EXPECT_NE(e.path().filename().string().rfind("tulmo-mf-", 0), 0u) << e.path();
}

TEST_F(DevtoolDecode, MissingFileFailsWithTheBuiltInError) {
    auto r = run({TULMO_DEVTOOL_BIN, "decode", (m_dir / "none.wav").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "");
    EXPECT_NE(slurp(m_dir / "data" / "core.log")
                  .find("çözücü: ikisi de açamadı — kendimiz: "
                        "açılamadı: "),
              std::string::npos);
}

using DevtoolExport = DevtoolDecode;

TEST_F(DevtoolExport, WritesTheFileAndPrintsItsSize) {
    fs::path wav = m_dir / "a.wav";
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=44100:duration=1", "-ac", "2",
                        "-c:a", "pcm_s16le", wav.string()}));
    fs::path flac = m_dir / "a.flac";
    auto r = run({TULMO_DEVTOOL_BIN, "export", wav.string(), flac.string(), "flac"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "size=" + std::to_string(fs::file_size(flac)) + "\n");
    EXPECT_EQ(run({"/usr/bin/flac", "-t", "-s", flac.string()}).status, 0);

    // A wrong extension: an error, and no file.
    r = run({TULMO_DEVTOOL_BIN, "export", wav.string(), (m_dir / "a.ogg").string(), "mp3"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(m_dir / "a.ogg"));
}

}  // namespace
