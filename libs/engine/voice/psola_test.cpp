/*
 * Runs whole signals through the shifter and checks latency, output pitch, level, grain spacing
 * and independence from block size. Most cases build a shifter with `shifter_with`, process a
 * synthetic signal and measure the pitch with `out_hz` or the level with `rms`. Cases that watch
 * marks or gain pass one sample per call, since those fields can only be read between calls.
 */
#include "engine/voice/psola.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "engine/voice/testing/voice_signals.h"

namespace tulmo::engine {
namespace {

constexpr std::uint32_t kRate = 48000;

// The shifter keeps its rings and marks, so a second call with the same one would continue the
// stream.
std::vector<float> shift(PsolaShifter& s, const std::vector<float>& x) {
    std::vector<float> y(x.size());
    process_psola(s, x, y);
    return y;
}

PsolaShifter shifter_with(const VoiceParams& p) {
    PsolaShifter s = new_psola_shifter(kRate);
    // `set_psola_params` expects a sanitised record, so the raw test values go through
    // `sanitize_voice_params` first.
    set_psola_params(s, sanitize_voice_params(p));
    return s;
}

// Covers `from` up to but not including `to`; the range must not be empty, because its length is
// the divisor.
double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double e = 0;
    for (std::size_t i = from; i < to; ++i) e += double(x[i]) * x[i];
    return std::sqrt(e / double(to - from));
}

// Median output pitch, ignoring the first second while things settle.
double out_hz(const std::vector<float>& y) {
    return testing::track_pitch(y, kRate, kRate).median_hz;
}

TEST(Psola, LatencyRingAndSilentStart) {
    PsolaShifter s = new_psola_shifter(kRate);
    // The longest period, 48000 / 75 = 640, times 29/12 rounds up to 1547, and 4 spare samples
    // make 1551.
    EXPECT_EQ(latency(s), 1551u);
    EXPECT_EQ(s.input_ring.size(), 8192u);
    EXPECT_EQ(s.default_period, 240.0);
    EXPECT_DOUBLE_EQ(s.mean_log_f0, std::log(130.0));
    const auto y = shift(s, testing::pulse_train(150, kRate, 4800));
    for (std::size_t i = 0; i < 1551; ++i) ASSERT_EQ(y[i], 0.0f) << i;
    EXPECT_NE(rms(y, 1551, 4800), 0.0);
}

TEST(Psola, UnitRatiosKeepPitchAndLevel) {
    const auto pulses = testing::pulse_train(150, kRate, 3 * kRate);
    PsolaShifter s = shifter_with({});
    const auto y = shift(s, pulses);
    EXPECT_NEAR(out_hz(y), 150.0, 1.5);
    // The two windows are offset by the latency of 1551 samples, so both levels are taken over the
    // same stretch of sound.
    const double in_db = 20 * std::log10(rms(pulses, 2 * kRate, 3 * kRate - 1551));
    const double out_db = 20 * std::log10(rms(y, 2 * kRate + 1551, 3 * kRate));
    EXPECT_NEAR(out_db, in_db, 1.0);

    const auto x = testing::speech("en-us", 40);
    PsolaShifter sp = shifter_with({});
    const auto ys = shift(sp, x);
    const auto a = testing::track_pitch(x, kRate, kRate),
               b = testing::track_pitch(ys, kRate, kRate);
    EXPECT_NEAR(b.median_hz, a.median_hz, a.median_hz * 0.02);
}

TEST(Psola, PitchRulesSetTheOutputPitch) {
    struct Case {
        const char* what;
        double in_hz;
        VoiceParams p;
        double want_hz, tolerance;
    };
    // 450 Hz is 0.39 semitones above 440 Hz, so full tuning pulls it there. The two robot cases
    // start from different pitches to show that the input pitch no longer matters.
    const Case cases[] = {
        {"octave up", 150, {.pitch = 12}, 300, 0.02},
        {"tune", 450, {.tune = 1}, 440, 0.01},
        {"robot from 150", 150, {.robot = 1, .robot_hz = 115}, 115, 0.01},
        {"robot from 220", 220, {.robot = 1, .robot_hz = 115}, 115, 0.01},
    };
    for (const Case& c : cases) {
        PsolaShifter s = shifter_with(c.p);
        const auto y = shift(s, testing::pulse_train(c.in_hz, kRate, 3 * kRate));
        EXPECT_NEAR(out_hz(y), c.want_hz, c.want_hz * c.tolerance) << c.what;
    }
}

TEST(Psola, ARatioOfFourIsLimitedToThreeTimesThePitch) {
    PsolaShifter s = new_psola_shifter(kRate);
    // Set directly on the field, without going through the parameter record. The 320-sample period
    // would need a spacing of 80, but the limit of a third gives 106.7, which is 450 Hz.
    s.pitch_ratio = 4.0f;
    const auto x = testing::pulse_train(150, kRate, 3 * kRate);
    std::vector<float> y(x.size());
    double last_mark = 0.0, smallest = 1e9;
    for (std::size_t i = 0; i < x.size(); ++i) {
        process_psola(s, std::span<const float>(&x[i], 1), std::span<float>(&y[i], 1));
        if (s.synthesis_mark != last_mark) {
            if (last_mark > 0) smallest = std::min(smallest, s.synthesis_mark - last_mark);
            last_mark = s.synthesis_mark;
        }
    }
    EXPECT_GE(smallest, 16.0);
    EXPECT_NEAR(out_hz(y), 450.0, 9.0);
}

TEST(Psola, PitchTargetSettlesOnTheRatioToTheVoicesMean) {
    PsolaShifter s = shifter_with({.pitch_target_hz = 205});
    shift(s, testing::pulse_train(120, kRate, 4 * kRate));
    EXPECT_NEAR(std::exp(s.mean_log_f0), 120.0, 1.0);
    // The distance from 120 to 205 Hz is 9.27 semitones, inside the 14-semitone limit, so the full
    // ratio of 1.71 is reached.
    EXPECT_NEAR(s.target_ratio, std::exp2(12 * std::log2(205.0 / 120.0) / 12), 0.01);
    EXPECT_NEAR(s.target_ratio, 1.71, 0.01);
}

TEST(Psola, UnvoicedGrainsAreOneDefaultPeriodApart) {
    for (const auto& x :
         {std::vector<float>(kRate, 0.0f), testing::seeded_noise(kRate, 11, 0.2f)}) {
        // A formant shift changes how each unvoiced grain is read but must leave the spacing
        // alone.
        PsolaShifter s = shifter_with({.formant = 4});
        double last_mark = s.synthesis_mark;
        int steps = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            float y = 0;
            process_psola(s, std::span<const float>(&x[i], 1), std::span<float>(&y, 1));
            if (s.synthesis_mark != last_mark) {
                ASSERT_FALSE(s.tracker.voiced);
                ASSERT_EQ(s.synthesis_mark - last_mark, 240.0);
                last_mark = s.synthesis_mark;
                ++steps;
            }
        }
        // One second holds 48000 / 240 = 200 default periods, and the last marks are still waiting
        // for input, so the bound leaves a margin.
        EXPECT_GT(steps, 150);
    }
}

TEST(Psola, FollowerGainStaysWithinBoundsAndHoldsInSilence) {
    PsolaShifter s = shifter_with({.pitch = -12, .formant = 12});
    auto x = testing::pulse_train(200, kRate, 2 * kRate);
    x.resize(4 * kRate, 0.0f);
    std::vector<float> y(x.size());
    // A negative value means the input is not in silence. The first quiet sample records the gain,
    // and later quiet samples must match it exactly.
    float held = -1.0f;
    for (std::size_t i = 0; i < x.size(); ++i) {
        process_psola(s, std::span<const float>(&x[i], 1), std::span<float>(&y[i], 1));
        ASSERT_GE(s.output_gain, 0.5f);
        ASSERT_LE(s.output_gain, 2.0f);
        if (s.input_power <= 1e-6f) {
            if (held < 0) held = s.output_gain;
            ASSERT_EQ(s.output_gain, held);
        } else {
            held = -1.0f;
        }
    }
    EXPECT_GE(held, 0.0f);  // the silence at the end was reached
}

TEST(Psola, IndependentOfTheBlockSize) {
    const auto x = testing::speech("en-us", 40);
    const std::vector<float> part(x.begin(), x.begin() + 48000);
    // Each call builds a fresh shifter, so runs with different block sizes start from the same
    // state. Tuning and vibrato are on because their correction and phase must carry across block
    // edges.
    const auto make = [] {
        // The shared pointer lets copies of the returned callable work on one shifter.
        auto s = std::make_shared<PsolaShifter>(
            shifter_with({.pitch = 5, .formant = -3, .tune = 0.5f, .vibrato_cents = 30}));
        return testing::BlockRun([s](std::span<float> b) {
            // The block is overwritten in place, so the input is copied out first.
            std::vector<float> in(b.begin(), b.end());
            process_psola(*s, in, b);
        });
    };
    EXPECT_TRUE(testing::block_size_independent(make, part));
}

}  // namespace
}  // namespace tulmo::engine
