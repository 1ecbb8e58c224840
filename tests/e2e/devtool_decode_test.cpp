// tulmo-devtool decode and export from outside: the built-in stage, the
// decoder child as production starts it (the running program itself,
// jailed), and the converter.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;
using tulmo::e2e::read_file;

// Programs run in a clean environment of our own, so the decoder child is the
// one production starts, not a test-build override.
class DevtoolDecode : public tulmo::e2e::ProgramTest {
  protected:
    DevtoolDecode() : ProgramTest("tulmo-e2e-decode") {}

    // Makes test inputs and reference output, with a true result only for exit status 0. The fixed
    // options come first, so `args` holds the input, its options and then the output; -y lets it
    // overwrite without asking.
    bool ffmpeg(std::vector<std::string> args) {
        std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-nostdin", "-y", "-v", "error"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv).status == 0;
    }
};

TEST_F(DevtoolDecode, PrintsTheFormatAndWritesTheSamples) {
    fs::path wav = m_dir / "a.wav";
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=22050:duration=0.5", "-ac", "2",
                        "-c:a", "pcm_s16le", wav.string()}));
    fs::path raw = m_dir / "a.f32", ref = m_dir / "ref.f32";
    auto r = run({TULMO_DEVTOOL_BIN, "decode", wav.string(), "--out", raw.string()});
    EXPECT_EQ(r.status, 0);
    // Frames count each moment once for both channels: 22050 * 0.5 s = 11025, not 22050 samples.
    EXPECT_NE(r.output.find("sample_rate=22050\nchannels=2\nframes=11025\n"), std::string::npos)
        << r.output;
    ASSERT_TRUE(ffmpeg({"-i", wav.string(), "-f", "f32le", ref.string()}));
    // The files must agree byte for byte, which covers the scaling to float, the channel order and
    // the length: 11025 frames * 2 channels * 4 bytes = 88200 bytes.
    EXPECT_EQ(read_file(raw), read_file(ref));
}

TEST_F(DevtoolDecode, OpusGoesThroughTheJailedChild) {
    fs::path opus = m_dir / "v.opus";
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=0.5", "-c:a",
                        "libopus", opus.string()}));
    auto r = run({TULMO_DEVTOOL_BIN, "decode", opus.string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("sample_rate=48000\nchannels=1\n"), std::string::npos) << r.output;
    // The printed format alone would not tell which decoder opened the file; the log line shows
    // that the fallback process did.
    EXPECT_NE(read_file(m_dir / "data" / "core.log")
                  .find("yedek çözücüyle (FFmpeg çözücü süreci) açıldı"),
              std::string::npos);
    // The child's folder is gone.
    fs::path temp = m_dir / "tmp" / ("tulmo-" + std::to_string(::getuid()));
    // rfind with position 0 matches only at the start of the name, so this looks for the prefix.
    // The iterator throws if the folder itself is absent, so the run has to leave it in place.
    for (const auto& e : fs::directory_iterator(temp))
        EXPECT_NE(e.path().filename().string().rfind("tulmo-mf-", 0), 0u) << e.path();
}

TEST_F(DevtoolDecode, MissingFileFailsWithTheBuiltInError) {
    auto r = run({TULMO_DEVTOOL_BIN, "decode", (m_dir / "none.wav").string()});
    EXPECT_EQ(r.status, 1);
    // Nothing is printed for a failed decode; the reason is looked for in the log, where the
    // built-in stage's error comes first.
    EXPECT_EQ(r.output, "");
    EXPECT_NE(read_file(m_dir / "data" / "core.log")
                  .find("çözücü: ikisi de açamadı — kendimiz: "
                        "açılamadı: "),
              std::string::npos);
}

using DevtoolExport = DevtoolDecode;

// The alias gives these tests their own suite name while they use the same fixture.
TEST_F(DevtoolExport, WritesTheFileAndPrintsItsSize) {
    fs::path wav = m_dir / "a.wav";
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=44100:duration=1", "-ac", "2",
                        "-c:a", "pcm_s16le", wav.string()}));
    fs::path flac = m_dir / "a.flac";
    auto r = run({TULMO_DEVTOOL_BIN, "export", wav.string(), flac.string(), "flac"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "size=" + std::to_string(fs::file_size(flac)) + "\n");
    // `flac -t` decodes the whole file and checks it, so a file of the right size but with damaged
    // content fails.
    EXPECT_EQ(run({"/usr/bin/flac", "-t", "-s", flac.string()}).status, 0);

    // A wrong extension: an error, and no file.
    r = run({TULMO_DEVTOOL_BIN, "export", wav.string(), (m_dir / "a.ogg").string(), "mp3"});
    // The format asked for is mp3 while the name ends in .ogg; the mismatch is refused, not
    // settled in favour of either.
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(m_dir / "a.ogg"));
}

}  // namespace
