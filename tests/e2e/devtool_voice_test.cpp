// tulmo-devtool voice-block from outside, on espeak-ng speech that sox brings
// to 48000 Hz: every block writes a file as long as its input, and the
// shifter's octave up doubles the pitch.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;

class DevtoolVoice : public tulmo::e2e::ProgramTest {
  protected:
    DevtoolVoice() : ProgramTest("tulmo-e2e-voice") {}

    // Speech as a 16-bit mono WAV at 48000 Hz.
    std::string make_speech() {
        const auto raw = (m_dir / "speech-22k.wav").string(), wav = (m_dir / "speech.wav").string();
        EXPECT_EQ(run({"/usr/bin/espeak-ng", "-v", "en-us", "-w", raw,
                       "Hello, this is a test of the voice changer. It should sound higher now."})
                      .status,
                  0);
        EXPECT_EQ(run({"/usr/bin/sox", raw, "-r", "48000", "-c", "1", "-b", "16", wav}).status, 0);
        return wav;
    }

    // The median f0 of the "giriş" (input) or "çıkış" (output) line.
    static double summary_hz(const std::string& output, const std::string& which) {
        std::smatch m;
        const std::regex line(which + ":\\tf0 ([0-9.]+) Hz");
        return std::regex_search(output, m, line) ? std::stod(m[1]) : -1.0;
    }
};

TEST_F(DevtoolVoice, EveryBlockWritesAFileAsLongAsItsInput) {
    const std::string in = make_speech();
    const auto in_size = fs::file_size(in);
    const std::vector<std::vector<std::string>> blocks = {
        {"psola", "--pitch", "-5", "--formant", "2"},
        {"psola", "--robot", "1", "--robot-hz", "115"},
        {"vocoder", "--whisper", "1"},
        {"vocoder", "--vocoder", "1", "--hz", "98"},
        {"reverb", "--mix", "0.5", "--size", "0.9"},
        {"effects", "--preset", "stadium"},
        {"clean", "--profile", "broadcast"},
    };
    for (const auto& b : blocks) {
        const auto out = (m_dir / "out.wav").string();
        std::vector<std::string> args = {TULMO_DEVTOOL_BIN, "voice-block", b[0], in, out};
        args.insert(args.end(), b.begin() + 1, b.end());
        const auto r = run(args);
        EXPECT_EQ(r.status, 0) << b[0] << " " << b[1];
        EXPECT_GT(summary_hz(r.output, "çıkış"), 0.0) << b[0] << " " << b[1];
        EXPECT_EQ(fs::file_size(out), in_size) << b[0] << " " << b[1];
        fs::remove(out);
    }
}

TEST_F(DevtoolVoice, AnOctaveUpDoublesThePitch) {
    const std::string in = make_speech();
    const auto r = run({TULMO_DEVTOOL_BIN, "voice-block", "psola", in, "--pitch", "12"});
    ASSERT_EQ(r.status, 0);
    const double before = summary_hz(r.output, "giriş"), after = summary_hz(r.output, "çıkış");
    ASSERT_GT(before, 50.0);
    EXPECT_NEAR(after / before, 2.0, 0.1);

    // The pitch listing: one line per 5 ms analysis after the header.
    const auto p = run({TULMO_DEVTOOL_BIN, "voice-block", "pitch", in});
    ASSERT_EQ(p.status, 0);
    EXPECT_EQ(p.output.rfind("ms\tf0_hz\tsesli\tgüven\n", 0), 0u);
    EXPECT_GT(std::count(p.output.begin(), p.output.end(), '\n'), 300);
}

TEST_F(DevtoolVoice, MistakesGetClearAnswers) {
    const std::string in = make_speech();
    EXPECT_EQ(devtool({"voice-block", "echo", in}), 2);
    EXPECT_EQ(devtool({"voice-block", "psola", in, "--bogus", "1"}), 2);
    EXPECT_EQ(devtool({"voice-block", "psola", in, "--pitch", "yukarı"}), 2);
    EXPECT_EQ(devtool({"voice-block", "effects", in, "--preset", "nope"}), 1);
    EXPECT_EQ(devtool({"voice-block", "clean", in, "--profile", "nope"}), 1);
    EXPECT_EQ(devtool({"voice-block", "reverb", (m_dir / "missing.wav").string()}), 1);
}

// The whole chain: chipmunk shifts espeak speech up 10 semitones, the meter
// shows the shifter's latency once a second, and mistakes are refused.
TEST_F(DevtoolVoice, VoiceChainShiftsUpTenSemitones) {
    const std::string in = make_speech();
    const auto out = (m_dir / "chain.wav").string();
    const auto r =
        run({TULMO_DEVTOOL_BIN, "voice-chain", "--rate", "48000", "--preset", "chipmunk", in, out});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("1 s: giriş"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("gecikme 32.31 ms"), std::string::npos) << r.output;
    EXPECT_EQ(fs::file_size(out), fs::file_size(in));
    // The pitch of each file, as the voice blocks' summary reads it.
    const auto before = run({TULMO_DEVTOOL_BIN, "voice-block", "reverb", in, "--mix", "0"});
    const auto after = run({TULMO_DEVTOOL_BIN, "voice-block", "reverb", out, "--mix", "0"});
    const double f_in = summary_hz(before.output, "giriş"),
                 f_out = summary_hz(after.output, "giriş");
    ASSERT_GT(f_in, 50.0);
    EXPECT_NEAR(f_out / f_in / std::pow(2.0, 10.0 / 12.0), 1.0, 0.03) << f_in << " " << f_out;

    EXPECT_EQ(devtool({"voice-chain", "--preset", "chipmunk", in, out}), 2);
    EXPECT_EQ(devtool({"voice-chain", "--rate", "48000", "--preset", "nope", in, out}), 1);
    EXPECT_EQ(
        devtool({"voice-chain", "--rate", "48000", "--params", "{\"pitch\": \"x\"}", in, out}), 1);
    EXPECT_EQ(devtool({"voice-chain", "--rate", "48000", "--clean",
                       "{\"engine\": \"ai\", "
                       "\"denoise\": 1}",
                       in, out}),
              0);
}

}  // namespace
