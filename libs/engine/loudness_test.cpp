/*
 * Checks measure_loudness against known figures and against ffmpeg's ebur128 filter. Signals come
 * from sine(), from hand-filled buffers or from sox, and go in as interleaved floats in a
 * DecodedAudio. The ffmpeg case passes its fixture through files in a TempDir, which is deleted
 * when the test ends, and reads the reference back from ffmpeg's log. The other cases need no
 * outside program: their expected values follow from the signal's arithmetic.
 */
#include "engine/loudness.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace tulmo::engine {
namespace {

namespace fs = std::filesystem;

// Writes the same value to all `ch` channels of a frame, so frame f, channel c sits at f * ch + c.
// `phase` is in radians and decides where on the wave the samples fall, which the true-peak test
// depends on.
DecodedAudio sine(double hz, double amp, double phase, std::uint32_t rate, std::uint16_t ch,
                  std::size_t frames) {
    DecodedAudio a;
    a.sample_rate = rate;
    a.channels = ch;
    a.samples.resize(frames * ch);
    for (std::size_t f = 0; f < frames; ++f) {
        const float v = float(amp * std::sin(2 * std::numbers::pi * hz * double(f) / rate + phase));
        for (std::size_t c = 0; c < ch; ++c) a.samples[f * ch + c] = v;
    }
    return a;
}

class TempDir {
  public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "tulmo-loudness-XXXXXX").string();
        // mkdtemp replaces the X's in place, so tmpl holds the real name only after the call. On
        // failure m_path stays empty, which the destructor and the test both check.
        if (mkdtemp(tmpl.data())) m_path = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        if (!m_path.empty()) fs::remove_all(m_path, ec);
    }
    const fs::path& path() const { return m_path; }

  private:
    fs::path m_path;
};

// A file that cannot be opened gives an empty string, so callers have to check what they got.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(MeasureLoudness, AgreesWithFfmpegOnAGeneratedFixture) {
    if (std::system("command -v sox >/dev/null && command -v ffmpeg >/dev/null") != 0) {
        GTEST_SKIP() << "sox and ffmpeg are needed for the fixture and the reference";
    }
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const fs::path raw = dir.path() / "fixture.f32";
    const fs::path log = dir.path() / "ffmpeg.txt";
    // Eight seconds of pink noise and a tone, swelling and fading so the
    // relative gate has quiet blocks to drop.
    const std::string make = "sox -R -n -r 44100 -c 2 -b 32 -e floating-point -t raw '" +
                             raw.string() +
                             "' synth 8 pinknoise synth 8 sine mix 700 tremolo 0.3 95 gain -9 "
                             "fade 0.5 8 3 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const std::string ref = "ffmpeg -hide_banner -nostats -f f32le -ar 44100 -ac 2 -i '" +
                            raw.string() + "' -af ebur128=peak=true -f null - 2>'" + log.string() +
                            "'";
    // ffmpeg logs to standard error, hence the 2> redirect; the null muxer throws the audio itself
    // away.
    ASSERT_EQ(std::system(ref.c_str()), 0);

    const std::string text = slurp(log);
    // The filter also logs running "I:" values as it goes. Searching from the last "Summary:" on
    // keeps the patterns off those and on the final figures.
    const auto summary = text.rfind("Summary:");
    ASSERT_NE(summary, std::string::npos) << text;
    const std::string tail = text.substr(summary);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(tail, m, std::regex(R"(I:\s+(-?[0-9.]+) LUFS)"))) << tail;
    const double want_lufs = std::stod(m[1]);
    ASSERT_TRUE(std::regex_search(tail, m, std::regex(R"(Peak:\s+(-?[0-9.]+) dBFS)"))) << tail;
    const double want_peak_db = std::stod(m[1]);

    const std::string bytes = slurp(raw);
    DecodedAudio a;
    a.sample_rate = 44100;
    a.channels = 2;
    a.samples.resize(bytes.size() / sizeof(float));
    std::memcpy(a.samples.data(), bytes.data(), a.samples.size() * sizeof(float));
    // Eight seconds at 44100 Hz are 352800 frames; a much shorter fixture means that sox did not
    // produce the intended signal.
    ASSERT_GT(a.frames(), 300000u);

    auto r = measure_loudness(a);
    ASSERT_TRUE(r.has_value()) << r.error().text();
    EXPECT_NEAR(r->lufs, want_lufs, 0.1);
    // Both meters oversample four times, with different filters.
    EXPECT_NEAR(20 * std::log10(r->true_peak), want_peak_db, 0.3);
}

TEST(MeasureLoudness, SilenceIsMinusInfinity) {
    DecodedAudio a;
    a.sample_rate = 48000;
    a.channels = 2;
    a.samples.assign(48000 * 2, 0.0f);
    auto r = measure_loudness(a);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(std::isinf(r->lufs) && r->lufs < 0);
    EXPECT_EQ(r->true_peak, 0.0);

    // Rate and channels stay set, so measure_loudness pads 0 frames up to 48000 * 4 / 10 = 19200
    // silent ones.
    a.samples.clear();  // nothing at all: one silent block
    r = measure_loudness(a);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(std::isinf(r->lufs) && r->lufs < 0);
}

TEST(MeasureLoudness, ShortSoundIsMeasuredOverOneBlock) {
    // 100 ms of a full-scale 1 kHz sine: one 400 ms block of which 300 ms are
    // silent. A full-scale 1 kHz mono sine is −3.01 LUFS; a quarter of its
    // energy is 6.02 dB less.
    const auto short_sine = sine(1000, 1.0, 0, 48000, 1, 4800);
    auto r = measure_loudness(short_sine);
    ASSERT_TRUE(r.has_value());
    EXPECT_NEAR(r->lufs, -3.01 - 6.02, 0.1);

    auto padded = short_sine;
    // 19200 frames are exactly one block at 48 kHz, so measure_loudness adds nothing here. For the
    // 4800-frame sound it adds 14400 itself, and both ways must give the same figure.
    padded.samples.resize(19200, 0.0f);
    auto p = measure_loudness(padded);
    ASSERT_TRUE(p.has_value());
    EXPECT_DOUBLE_EQ(r->lufs, p->lufs);

    // The same sine for a second: the plain figure.
    auto full = measure_loudness(sine(1000, 1.0, 0, 48000, 1, 48000));
    ASSERT_TRUE(full.has_value());
    EXPECT_NEAR(full->lufs, -3.01, 0.05);
}

TEST(MeasureLoudness, TruePeakFindsInterSamplePeaksAndNeverFallsBelowSamples) {
    // A quarter-rate sine at 45°: every sample is ±0.707, the wave peaks at 1.
    const auto quarter = sine(11025, 1.0, std::numbers::pi / 4, 44100, 1, 44100);
    auto q = measure_loudness(quarter);
    ASSERT_TRUE(q.has_value());
    // Taking the largest sample would give 0.707, so passing 0.95 proves that the peak between
    // samples was found. The upper bound leaves room for filter ripple.
    EXPECT_GT(q->true_peak, 0.95);
    EXPECT_LT(q->true_peak, 1.05);

    // A lone full-scale sample; the second channel louder than the first.
    DecodedAudio click;
    click.sample_rate = 48000;
    click.channels = 2;
    click.samples.assign(48000 * 2, 0.0f);
    click.samples[24000 * 2] = 0.5f;
    // Index 60001 is frame 30000 of the second channel. Looking at the first channel alone would
    // give about 0.5, and ignoring the sign would lose the peak of −1.
    click.samples[30000 * 2 + 1] = -1.0f;
    auto c = measure_loudness(click);
    ASSERT_TRUE(c.has_value());
    EXPECT_GE(c->true_peak, 1.0);
}

// Each case sets one half of the format and leaves the other at its default. The failure has to
// come from creating the meter, before any samples are added.
TEST(MeasureLoudness, RefusesWhatTheMeterCannotTake) {
    DecodedAudio none;
    none.sample_rate = 48000;
    auto r = measure_loudness(none);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "ses yüksekliği ölçeri kurulamadı");
    DecodedAudio zero_rate;
    zero_rate.channels = 2;
    zero_rate.samples.assign(4, 0.1f);
    EXPECT_FALSE(measure_loudness(zero_rate).has_value());
}

}  // namespace
}  // namespace tulmo::engine
