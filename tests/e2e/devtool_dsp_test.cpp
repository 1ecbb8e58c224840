// tulmo-devtool resample and loudness from outside, on fixtures sox makes,
// checked against the figures sox and ffmpeg give for the same files.

#include <cmath>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;
using tulmo::e2e::read_file;

// Measures the resampler's output and the loudness meter's reading by running the command-line
// tool on sox-made files. Resampled floats are read back and their level worked out here, while
// the loudness of a noise file is compared with the figure ffmpeg prints for it. Each test builds
// its fixture in m_dir first and stops there if that fails, since the later checks would mean
// nothing.
class DevtoolDsp : public tulmo::e2e::ProgramTest {
  protected:
    DevtoolDsp() : ProgramTest("tulmo-e2e-dsp") {}
};

TEST_F(DevtoolDsp, ResampleWritesTheExactLengthAtTheSameLevel) {
    const auto in = (m_dir / "in.f32").string(), out = (m_dir / "out.f32").string();
    ASSERT_EQ(run({"/usr/bin/sox", "-n", "-r", "44100", "-c", "2", "-b", "32", "-e",
                   "floating-point", "-t", "raw", in, "synth", "1", "sine", "1000", "gain", "-6"})
                  .status,
              0);
    ASSERT_EQ(devtool({"resample", in, "2", "44100", "48000", out}), 0);
    const std::string bytes = read_file(out);
    // One second at 48000 Hz in stereo floats is 48000 × 2 × 4 = 384000 bytes. Raw output has no
    // header, so the size alone proves the length.
    ASSERT_EQ(bytes.size(), 48000u * 2 * sizeof(float));
    std::vector<float> s(bytes.size() / sizeof(float));
    std::memcpy(s.data(), bytes.data(), bytes.size());
    double sum = 0;
    std::size_t n = 0;
    // Leaves out 2000 frames at each end, where the filter meets the edges of the signal. Of 96000
    // interleaved samples, 4000 to 91999 count, both channels together.
    for (std::size_t i = 2 * 2000; i + 2 * 2000 < s.size(); ++i, ++n) sum += double(s[i]) * s[i];
    // A sine's peak is 3.01 dB above its RMS.
    EXPECT_NEAR(10 * std::log10(sum / double(n)) + 3.0103, -6.0, 0.02);
    EXPECT_FALSE(fs::exists(out + ".part"));

    // A missing argument or an unsupported channel count gives 2; an input that cannot be opened
    // or an output rate of zero gives 1.
    EXPECT_EQ(devtool({"resample", in, "2", "44100"}), 2);
    EXPECT_EQ(devtool({"resample", in, "9", "44100", "48000", out}), 2);
    EXPECT_EQ(devtool({"resample", (m_dir / "missing").string(), "2", "44100", "48000", out}), 1);
    EXPECT_EQ(devtool({"resample", in, "2", "44100", "0", out}), 1);
}

TEST_F(DevtoolDsp, LoudnessAgreesWithFfmpeg) {
    const auto wav = (m_dir / "fixture.wav").string();
    // -R makes sox's random numbers repeatable, so the noise is the same on every run. The 0.4 Hz
    // tremolo swings its level over 2.5 s.
    ASSERT_EQ(run({"/usr/bin/sox", "-R", "-n", "-r", "48000", "-c", "2", "-b", "16", wav, "synth",
                   "6", "pinknoise", "tremolo", "0.4", "90", "gain", "-12"})
                  .status,
              0);
    // ffmpeg reports on standard error: a shell sends it to a file, the paths
    // passed as arguments, never spliced into the command.
    const auto report = (m_dir / "ref.txt").string();
    ASSERT_EQ(run({"/bin/sh", "-c",
                   "exec /usr/bin/ffmpeg -nostdin -hide_banner -nostats -i \"$0\" -af "
                   "ebur128=peak=true -f null - 2>\"$1\"",
                   wav, report})
                  .status,
              0);
    const std::string text = read_file(report);
    // The filter also logs running values with the same "I:" label, so the search starts at the
    // last summary.
    const auto summary = text.rfind("Summary:");
    ASSERT_NE(summary, std::string::npos) << text;
    const std::string tail = text.substr(summary);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(tail, m, std::regex(R"(I:\s+(-?[0-9.]+) LUFS)"))) << tail;
    const double want = std::stod(m[1]);

    auto got = run({TULMO_DEVTOOL_BIN, "loudness", wav});
    ASSERT_EQ(got.status, 0);
    ASSERT_TRUE(std::regex_search(got.output, m, std::regex(R"("lufs":(-?[0-9.e+-]+))")))
        << got.output;
    EXPECT_NEAR(std::stod(m[1]), want, 0.1);
}

TEST_F(DevtoolDsp, LoudnessOfSilenceIsNull) {
    const auto wav = (m_dir / "silence.wav").string();
    // -D turns dither off, so that no noise can get into the silent samples.
    ASSERT_EQ(run({"/usr/bin/sox", "-D", "-n", "-r", "48000", "-c", "1", "-b", "16", wav, "trim",
                   "0", "1"})
                  .status,
              0);
    auto got = run({TULMO_DEVTOOL_BIN, "loudness", wav});
    ASSERT_EQ(got.status, 0);
    // Silence has no finite loudness, and JSON has no infinity, hence null. The whole line is
    // compared, newline included.
    EXPECT_EQ(got.output, "{\"lufs\":null,\"true_peak\":0}\n");
    EXPECT_EQ(devtool({"loudness"}), 2);
    EXPECT_EQ(devtool({"loudness", (m_dir / "missing.wav").string()}), 1);
}

}  // namespace
