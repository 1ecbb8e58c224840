// tulmo-devtool mix, effects and trim, run as programs.

#ifdef TULMO_DEVTOOL_BIN

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;

// frame → {A left, A right, B left, B right}, and the '#' event lines.
struct Dump {
    // Tests read this with at(), so a frame the dump lacks throws and fails the test instead of
    // passing as silence.
    std::map<std::uint64_t, std::vector<float>> frames;
    std::vector<std::string> events;
};

// Sorts the dump line by line: a line starting with '#' is kept whole as an event, and the rest
// are read as a frame number and four samples.
Dump parse_dump(const std::string& text) {
    Dump d;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("#")) {
            d.events.push_back(line);
            continue;
        }
        std::istringstream ls(line);
        std::uint64_t f;
        std::vector<float> v(4);
        ls >> f >> v[0] >> v[1] >> v[2] >> v[3];
        d.frames[f] = v;
    }
    return d;
}

class DevtoolMix : public tulmo::e2e::ProgramTest {
  protected:
    DevtoolMix() : ProgramTest("tulmo-e2e-mix") {}

    Dump mix(const std::string& script) {
        const fs::path path = m_dir / "script.txt";
        // The temporary stream closes at the end of this statement, so the script is fully on disk
        // before the program reads it.
        std::ofstream(path) << script;
        const auto r = run({TULMO_DEVTOOL_BIN, "mix", "--script", path.string()});
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns a Dump.
        EXPECT_EQ(r.status, 0);
        return parse_dump(r.output);
    }
};

using DevtoolEffects = DevtoolMix;
using DevtoolTrim = DevtoolMix;

TEST_F(DevtoolMix, FadesStopAndOddClip) {
    const Dump d =
        mix("clip c const 4000 0.5 0.25\n"
            "clip odd samples 0.1 0.2 0.3\n"
            "at 0 play 1 c mic volume=0.8\n"
            "at 0 play 2 odd\n"
            "at 200 stop 1\n"
            "end 700\n");
    // The clip's 0.5 at volume 0.8 peaks at 0.4, reached by a straight fade over 120 frames: frame
    // 60 gives 0.2.
    for (std::uint64_t k = 0; k <= 120; ++k)
        EXPECT_NEAR(d.frames.at(k)[0], 0.4 * double(k) / 120, 1e-6) << k;
    EXPECT_EQ(d.frames.at(150)[2], 0.0f);  // mic only
    // The stop at 200 fades over 480 frames, so frame 679 still has one step of 480 left.
    EXPECT_NEAR(d.frames.at(679)[0], 0.4 / 480, 1e-7);
    EXPECT_EQ(d.frames.at(680)[0], 0.0f);  // silent 480 frames after the stop
    ASSERT_FALSE(d.events.empty());
    EXPECT_EQ(d.events[0], "# 0: satır 4: klip bozuk (tek sayıda örnek)");
}

TEST_F(DevtoolMix, PauseResumeVoiceLimitAndLimiter) {
    std::string script =
        "clip r ramp 10000\n"
        "clip hot const 1000 0.5 0.5\n"
        "clip q const 10000 0.0001 0.0001\n"
        "at 0 play 1 r speaker\n"
        "at 0 play 2 hot mic volume=4\n"
        "at 300 pause 1\n"
        "at 1000 resume 1\n"
        "end 1200\n";
    // With voices 1 and 2 these make 65 plays at frame 0, one over the limit. They go to the mic,
    // so bus B still carries the ramp alone.
    for (int i = 0; i < 63; ++i) script += "at 0 play " + std::to_string(100 + i) + " q mic\n";
    const Dump d = mix(script);
    // Frame 300 starts the pause fade from position 300; parked at 780.
    EXPECT_NEAR(d.frames.at(400)[2], 400.0 / 65536 * 380 / 480, 1e-6);
    EXPECT_EQ(d.frames.at(900)[2], 0.0f);
    EXPECT_EQ(d.frames.at(1000)[2], 0.0f);  // first frame after resume is silent
    // The clip stood still while parked, so it resumes from 780: frame 1060 plays position 840,
    // halfway through the 120-frame fade in. By frame 1150 the fade is over and position 930
    // sounds in full.
    EXPECT_NEAR(d.frames.at(1060)[2], 840.0 / 65536 * 60 / 120, 1e-6);
    EXPECT_NEAR(d.frames.at(1150)[2], 930.0 / 65536, 1e-6);
    // The 65th voice at frame 0 comes back at once.
    ASSERT_FALSE(d.events.empty());
    EXPECT_EQ(d.events[0], "# 300: 1 klip geri döndü");
    // 0.5 × 4 = 2.0 (plus the quiet voices) on bus A, held at −1 dBFS.
    EXPECT_FLOAT_EQ(d.frames.at(120)[0], 0.8912509f);
    // −1 dBFS is 10^(−1/20) ≈ 0.89125. Frame 120 is the first at full gain, and frame 500 is still
    // inside the 1000-frame clip.
    EXPECT_FLOAT_EQ(d.frames.at(500)[0], 0.8912509f);
}

// A 16-bit PCM WAV with a sine on every channel.
void write_sine_wav(const fs::path& path, double hz, double seconds, std::uint32_t rate,
                    std::uint16_t channels) {
    const std::uint32_t frames = std::uint32_t(seconds * rate);
    const std::uint32_t data = frames * channels * 2;
    std::ofstream f(path, std::ios::binary);
    // Both helpers write the integer's bytes as they lie in memory, which is the order WAV wants
    // on a little-endian machine.
    auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 − 8 = 36, plus the samples.
    u32(36 + data);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    u32(rate * channels * 2);
    u16(std::uint16_t(channels * 2));
    u16(16);
    f.write("data", 4);
    u32(data);
    // Every channel gets the same value. The peak of 16000 is about half of full scale, which
    // leaves headroom for effects.
    for (std::uint32_t i = 0; i < frames; ++i)
        for (std::uint16_t c = 0; c < channels; ++c)
            u16(std::uint16_t(std::int16_t(
                std::lround(16000 * std::sin(2 * 3.141592653589793 * hz * double(i) / rate)))));
}

// Frames of a WAV written by the devtool (44-byte header, 16-bit).
std::uint64_t wav_frames(const fs::path& path, std::uint16_t* channels = nullptr) {
    std::ifstream f(path, std::ios::binary);
    // Zeroed so that a missing or empty file reads as 0 channels, and the function then returns 0
    // instead of dividing by zero.
    char h[44] = {};
    f.read(h, 44);
    std::uint16_t ch;
    std::uint32_t bytes;
    std::memcpy(&ch, h + 22, 2);
    std::memcpy(&bytes, h + 40, 4);
    if (channels) *channels = ch;
    // Two bytes per sample and channel: 384000 bytes in stereo are 96000 frames.
    return ch ? bytes / (2u * ch) : 0;
}

TEST_F(DevtoolEffects, SpeedAndPitchChangeTheLengthAsTheyShould) {
    const std::string in = m_dir / "in.wav", out = m_dir / "out.wav";
    write_sine_wav(in, 440, 2.0, 48000, 2);
    ASSERT_EQ(devtool({"effects", in, out, "speed=2"}), 0);
    // The input has 2 s × 48000 = 96000 frames. Double speed halves that, while the pitch shift
    // below must keep it; one frame is allowed for rounding.
    EXPECT_NEAR(double(wav_frames(out)), 48000.0, 1.0);
    ASSERT_EQ(devtool({"effects", in, out, "semitones=12"}), 0);
    EXPECT_NEAR(double(wav_frames(out)), 96000.0, 1.0);
    std::uint16_t ch = 0;
    ASSERT_EQ(devtool({"effects", in, out, "swirl=1", "--select", "500:1000"}), 0);
    // Only a part is selected, yet the output must keep the full length and both channels.
    EXPECT_EQ(wav_frames(out, &ch), 96000u);
    EXPECT_EQ(ch, 2);
    EXPECT_EQ(devtool({"effects", in, out, "wobble=1"}), 2);
}

TEST_F(DevtoolTrim, KeepsRangesAndReportsErrors) {
    const std::string in = m_dir / "in.wav", out = m_dir / "out.wav";
    write_sine_wav(in, 300, 1.0, 44100, 1);
    ASSERT_EQ(devtool({"trim", in, out, "0:100", "500:600"}), 0);
    // Ranges are in milliseconds: two of 100 ms at 44100 Hz are 2 × 4410 = 8820 frames.
    EXPECT_EQ(wav_frames(out), 8820u);
    // The range starts after the end of the one-second file, which is a failure (1); text that is
    // no range is a usage error (2).
    EXPECT_EQ(devtool({"trim", in, out, "2000:3000"}), 1);
    EXPECT_EQ(devtool({"trim", in, out, "oops"}), 2);
}

}  // namespace

#endif
