/*
 * Feeds synthetic signals through the effect renderer and compares the outcome with values worked
 * out by hand or from a formula. Sines serve for pitch and level, constants expose gain curves, an
 * impulse shows the reverb's tail, and seeded noise checks exact copies. The render tests start
 * from a neutral record and switch on the effects under test, so that other stages do not disturb
 * the numbers. The filter tests skip the renderer and examine the coefficients and the filter loop
 * directly.
 */
#include "engine/effects_render.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace tulmo::engine {
namespace {

using std::numbers::pi;

// Each channel gets the same samples, so a measurement on channel 0 holds for the others too. A
// fractional frame count is cut off.
DecodedAudio sine(double hz, double seconds, std::uint32_t rate, std::uint16_t channels,
                  float amp = 0.5f) {
    DecodedAudio a{{}, rate, channels};
    const std::size_t frames = std::size_t(seconds * rate);
    a.samples.resize(frames * channels);
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t c = 0; c < channels; ++c)
            a.samples[f * channels + c] = amp * float(std::sin(2 * pi * hz * double(f) / rate));
    return a;
}

DecodedAudio constant(float v, std::size_t frames, std::uint32_t rate, std::uint16_t channels) {
    return DecodedAudio{std::vector<float>(frames * channels, v), rate, channels};
}

// Frequency from rising zero crossings over the middle of channel 0.
double frequency(const DecodedAudio& a) {
    const std::size_t frames = a.frames(), C = a.channels;
    // The outer quarters are left out, so what a stage does at the start or end of the signal does
    // not affect the measurement.
    const std::size_t from = frames / 4, to = 3 * frames / 4;
    std::size_t first = 0, last = 0, n = 0;
    for (std::size_t f = from + 1; f < to; ++f) {
        if (a.samples[(f - 1) * C] < 0 && a.samples[f * C] >= 0) {
            if (n == 0) first = f;
            last = f;
            ++n;
        }
    }
    // n crossings enclose n - 1 periods. A 440 Hz sine over 48000 frames at 48 kHz has about 440
    // crossings, and the distance from first to last is off by about a frame at most, far inside
    // the 1 % the tests allow. Fewer than two crossings give 0, which also avoids dividing by
    // zero.
    return n > 1 ? double(n - 1) * a.sample_rate / double(last - first) : 0.0;
}

Effects fx() { return Effects{}; }

TEST(RenderEffects, NeutralAndBelowThresholdGiveAnExactCopy) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-1, 1);
    DecodedAudio in{std::vector<float>(2 * 1000), 44100, 2};
    for (float& x : in.samples) x = d(rng);
    Effects small = fx();
    // These values are not zero (or one, for speed) but still count as neutral. The comparison
    // below is exact, so a stage that ran even with a tiny amount would show up.
    small.semitones = 0.005f;
    small.bass = 0.04f;
    small.speed = 1.004f;
    small.gain = -0.04f;
    small.reverb = 0.004f;
    for (const Effects& e : {fx(), small}) {
        auto out = render_effects(in, e);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->samples, in.samples);
        EXPECT_EQ(out->sample_rate, 44100u);
        EXPECT_EQ(out->channels, 2);
    }
    // A signal without a frame must pass through even when the record is not neutral.
    DecodedAudio none{{}, 48000, 1};
    Effects loud = fx();
    loud.gain = 6;
    EXPECT_TRUE(render_effects(none, loud)->samples.empty());
}

TEST(RenderEffects, SpeedTwoHalvesTheLengthAndKeepsThePitch) {
    const DecodedAudio in = sine(440, 4.0, 48000, 2);
    Effects e = fx();
    e.speed = 2;
    auto out = render_effects(in, e);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->channels, 2);
    EXPECT_NEAR(double(out->frames()), in.frames() / 2.0, 1.0);
    // Dropping samples instead of stretching would also halve the length, but the tone would then
    // measure 880 Hz.
    EXPECT_NEAR(frequency(*out), 440.0, 440.0 * 0.01);
}

TEST(RenderEffects, TwelveSemitonesDoubleThePitchAndKeepTheLength) {
    const DecodedAudio in = sine(440, 2.0, 48000, 1);
    Effects e = fx();
    e.semitones = 12;
    auto out = render_effects(in, e);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->sample_rate, 48000u);
    // Twelve semitones are a frequency ratio of 2. Resampling alone would halve the length, so
    // this check and the next one hold together only if the duration is restored.
    EXPECT_NEAR(double(out->frames()), double(in.frames()), 1.0);
    EXPECT_NEAR(frequency(*out), 880.0, 880.0 * 0.01);
}

TEST(RenderEffects, ShortSoundsStretchByLinearInterpolation) {
    // 80 ms at 48 kHz is below two windows: plain interpolation.
    const DecodedAudio in = sine(300, 0.08, 48000, 1);
    Effects e = fx();
    e.speed = 0.5f;
    auto out = render_effects(in, e);
    ASSERT_TRUE(out);
    const std::size_t frames = in.frames();
    ASSERT_EQ(out->frames(), 2 * frames);
    for (std::size_t j = 0; j < out->frames(); j += 97) {
        // Output frame j reads the input at j / 2: j = 97 gives p = 48.5, the mean of frames 48
        // and 49. The limit holds positions past the last input frame at that frame. The odd step
        // of 97 makes the loop visit both whole and half positions.
        const double p = std::min(j / 2.0, double(frames - 1));
        const std::size_t i0 = std::size_t(p), i1 = std::min(i0 + 1, frames - 1);
        const float f = float(p - double(i0));
        EXPECT_FLOAT_EQ(out->samples[j], in.samples[i0] * (1 - f) + in.samples[i1] * f) << j;
    }
}

TEST(RenderEffects, ReverbAddsItsTailAndReverseStartsWithIt) {
    DecodedAudio impulse = constant(0.0f, 4800, 48000, 2);
    impulse.samples[0] = impulse.samples[1] = 1.0f;
    Effects e = fx();
    e.reverb = 1;
    // The tail depends on the amount: 84000 frames are 1.75 s at full reverb, 50400 are 1.05 s at
    // half.
    EXPECT_EQ(render_effects(impulse, e)->frames(), 4800u + 84000u);

    e.reverb = 0.5f;
    auto wet = render_effects(impulse, e);
    ASSERT_TRUE(wet);
    EXPECT_NEAR(double(wet->frames()), 4800.0 + 50400.0, 1.0);
    e.reverse = true;
    auto rev = render_effects(impulse, e);
    ASSERT_TRUE(rev);
    ASSERT_EQ(rev->frames(), wet->frames());
    const std::size_t n = wet->frames();
    for (std::size_t f = 0; f < n; f += 131) {
        // Mirrored by frame, not by sample, so left stays left. Equality also shows that reversal
        // runs after the reverb, with the tail included.
        EXPECT_EQ(rev->samples[2 * f], wet->samples[2 * (n - 1 - f)]);
        EXPECT_EQ(rev->samples[2 * f + 1], wet->samples[2 * (n - 1 - f) + 1]);
    }
    // This is frame 0 of the unreversed result: the dry signal scaled to 0.8625, with no reverb
    // added yet.
    EXPECT_EQ(rev->samples[2 * (n - 1)], 1.0f * (1 - 0.275f * 0.5f));  // the dry impulse comes last
}

TEST(RenderEffects, SwirlMakesMonoStereoWithEqualPower) {
    Effects e = fx();
    e.swirl = 1;
    auto mono = render_effects(constant(1.0f, 48000, 48000, 1), e);
    ASSERT_TRUE(mono);
    EXPECT_EQ(mono->channels, 2);
    EXPECT_EQ(mono->frames(), 48000u);
    auto st = render_effects(constant(1.0f, 48000, 48000, 2), e);
    ASSERT_TRUE(st);
    for (std::size_t f = 0; f < 48000; f += 101) {
        const float l = st->samples[2 * f], r = st->samples[2 * f + 1];
        // With both inputs at 1 the power is 1 + 1 = 2, and it must stay there while the sound
        // moves between the sides.
        EXPECT_NEAR(l * l + r * r, 2.0f, 1e-5) << f;
        EXPECT_EQ(mono->samples[2 * f], l);
    }
    EXPECT_NE(st->samples[2 * 12000], st->samples[2 * 12000 + 1]);  // a quarter period in
}

TEST(RenderEffects, DriveFadesGainAndTremoloFollowTheirFormulas) {
    Effects e = fx();
    e.drive = 1;
    DecodedAudio two{{1.0f, 0.1f}, 48000, 1};
    auto driven = render_effects(two, e);
    ASSERT_TRUE(driven);
    EXPECT_NEAR(driven->samples[0], 1.0f, 1e-6);
    // The curve is tanh(15x) / tanh(15) at full drive: 1 stays 1, while 0.1 rises to about 0.905.
    EXPECT_NEAR(driven->samples[1], std::tanh(1.5) / std::tanh(15.0), 1e-6);
    EXPECT_NEAR(driven->samples[1], 0.905, 1e-3);

    // A fresh record keeps the drive out of the fade results.
    e = fx();
    e.fade_in_ms = 20000;  // clamped to 10000, longer than the sound: covers all of it
    e.fade_out_ms = 10;
    auto faded = render_effects(constant(1.0f, 48000, 48000, 1), e);
    ASSERT_TRUE(faded);
    EXPECT_EQ(faded->samples[0], 0.0f);
    EXPECT_NEAR(faded->samples[24000], std::sin(0.5 * pi / 2), 1e-6);
    EXPECT_EQ(faded->samples[47999], 0.0f);
    // Frame 47759 lies in both fades, and their gains multiply: halfway through the 480-frame
    // fade-out gives 0.7071, and the nearly finished fade-in 0.99997.
    EXPECT_NEAR(faded->samples[47999 - 240],
                std::sin(240.0 / 480 * pi / 2) * std::sin(47759.0 / 48000 * pi / 2), 1e-5);

    e = fx();
    e.gain = 6;
    // 6 dB is a factor of 10^(6/20), about 1.995. Sample 3 is the right channel of frame 1.
    EXPECT_FLOAT_EQ(render_effects(constant(0.1f, 10, 48000, 2), e)->samples[3],
                    0.1f * std::pow(10.0f, 0.3f));

    e = fx();
    e.tremolo = 0.5f;
    auto trem = render_effects(constant(1.0f, 9600, 48000, 1), e);
    ASSERT_TRUE(trem);
    EXPECT_FLOAT_EQ(trem->samples[0], 1.0f);
    // One cycle at 5 Hz is 9600 frames, so its middle is frame 4800, where a depth of 0.5 leaves
    // half the level.
    EXPECT_FLOAT_EQ(trem->samples[4800], 0.5f);  // the trough of the first 5 Hz cycle
}

TEST(RenderEffects, ChorusLeavesTheFirst20msDry) {
    const DecodedAudio in = sine(220, 0.5, 48000, 1);
    Effects e = fx();
    e.chorus = 1;
    auto out = render_effects(in, e);
    ASSERT_TRUE(out);
    // 20 ms are 960 frames; stopping at 900 leaves a margin. Exact equality means the dry signal
    // passes at full level.
    for (std::size_t m = 0; m < 900; ++m) ASSERT_EQ(out->samples[m], in.samples[m]) << m;
    EXPECT_NE(out->samples[10000], in.samples[10000]);
}

// |H| of a biquad at `hz`.
double response(const BiquadCoefficients& k, double hz, double rate) {
    // z1 is one sample of delay at this frequency: 1 at 0 Hz and -1 at half the rate, which makes
    // the shelf ends easy to check.
    const std::complex<double> z1 = std::polar(1.0, -2 * pi * hz / rate);
    const double b0 = k.b0, b1 = k.b1, b2 = k.b2, a1 = k.a1, a2 = k.a2;
    return std::abs((b0 + b1 * z1 + b2 * z1 * z1) / (1.0 + a1 * z1 + a2 * z1 * z1));
}

TEST(Biquad, ShapesHaveTheirGains) {
    EXPECT_NEAR(response(low_shelf(48000, 200, 12), 0, 48000), std::pow(10, 12 / 20.0), 1e-3);
    EXPECT_NEAR(response(low_shelf(48000, 200, 12), 20000, 48000), 1.0, 1e-2);
    EXPECT_NEAR(response(high_shelf(48000, 3000, -6), 24000, 48000), std::pow(10, -6 / 20.0), 1e-3);
    EXPECT_NEAR(response(high_shelf(48000, 3000, -6), 0, 48000), 1.0, 1e-3);
    EXPECT_NEAR(response(band_pass(48000, 1000, 0.7f), 1000, 48000), 1.0, 1e-4);
    EXPECT_NEAR(response(low_pass(48000, 700, 0.7f), 0, 48000), 1.0, 1e-4);
    // Well above the cutoff a second-order low-pass falls with the square of the frequency: (700 /
    // 8000)^2 is about 0.008.
    EXPECT_LT(response(low_pass(48000, 700, 0.7f), 8000, 48000), 0.01);
}

TEST(Biquad, FiltersEachChannelWithItsOwnState) {
    const BiquadCoefficients k = low_pass(48000, 1000, 0.7f);
    std::vector<float> st(2 * 64, 0.0f), mono(64, 0.0f);
    st[0] = 1.0f;  // impulse on the left only
    mono[0] = 1.0f;
    apply_biquad(st, 2, k);
    apply_biquad(mono, 0, k);  // 0 counts as 1
    for (std::size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(st[2 * i], mono[i]);
        // An exact zero, since state shared between channels would leak the left impulse into the
        // right.
        EXPECT_EQ(st[2 * i + 1], 0.0f);
    }
    EXPECT_NEAR(mono[0], k.b0, 1e-7);
    // The second output is b1 times the impulse minus a1 times the first output, b0; this fixes
    // the sign convention of the feedback terms.
    EXPECT_NEAR(mono[1], k.b1 - k.a1 * k.b0, 1e-6);
}

TEST(RenderEffects, MuffleAndRadioCutWhatTheyShould) {
    auto rms = [](const DecodedAudio& a) {
        double s = 0;
        // Measures the second half, after the filters' start-up transient has died away.
        for (std::size_t i = a.samples.size() / 2; i < a.samples.size(); ++i)
            s += double(a.samples[i]) * a.samples[i];
        return std::sqrt(s / double(a.samples.size() / 2));
    };
    Effects e = fx();
    e.muffle = 1;
    const DecodedAudio high = sine(6000, 0.5, 48000, 1);
    EXPECT_LT(rms(*render_effects(high, e)), 0.05 * rms(high));
    e = fx();
    e.radio = 1;
    const DecodedAudio low = sine(60, 0.5, 48000, 1);
    EXPECT_LT(rms(*render_effects(low, e)), 0.3 * rms(low));
}

}  // namespace
}  // namespace tulmo::engine
