/*
 * Drives the clean-up stages with constant levels, noise and speech at 48 kHz and inspects both
 * the output and the state behind it. Gate tests count samples to pin down when a gate opens and
 * closes. Filter tests work from the coefficients, or plant a marker value in them to see whether
 * a redesign takes place. Most stages are tested alone, which works because a neutral record
 * leaves the others skipped.
 */
#include "engine/voice/clean_stages.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "engine/voice/presets.h"
#include "engine/voice/testing/voice_signals.h"

namespace tulmo::engine {
namespace {

constexpr float kRate = 48000.0f;

// Follows the required order: build for the rate, clamp the record, then apply it, since the apply
// step expects clamped values.
CleanStages stages_with(const CleanParams& p) {
    CleanStages cs = new_clean_stages(kRate);
    apply_clean_params(cs, clamp_clean_params(p));
    return cs;
}

double cascade_db(const std::array<Biquad, 2>& s, double hz) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / kRate);
    std::complex<double> h = 1.0;
    for (const Biquad& b : s)
        h *= (b.b0 + b.b1 * z1 + b.b2 * z1 * z1) / (1.0 + b.a1 * z1 + b.a2 * z1 * z1);
    return 20.0 * std::log10(std::abs(h));
}

TEST(CleanStages, LevelGateAtItsLowestSettingsIsOffAndReportsOpen) {
    // The gate needs a value strictly above -89.9, so both settings leave it off. With every other
    // stage neutral as well, the samples must come back exactly equal.
    for (float db : {-90.0f, -89.9f}) {
        CleanStages cs = stages_with({.gate_db = db});
        std::vector<float> x(480, 1e-4f), y = x;
        process_clean_block(cs, y);
        EXPECT_EQ(x, y);
        EXPECT_FALSE(level_gate_in_use(cs));
        EXPECT_TRUE(level_gate_reports_open(cs));
    }
    CleanStages on = stages_with({.gate_db = -89.8f});
    EXPECT_TRUE(level_gate_in_use(on));
    EXPECT_FALSE(level_gate_reports_open(on));  // closed until a level passes it
}

TEST(CleanStages, VoiceGateOpensHoldsAndClosesOnTheProbability) {
    const float sensitivity = 0.5f;
    CleanStages cs = stages_with({.voice_gate = true, .voice_gate_sensitivity = sensitivity});
    // Repeats the threshold formula: at sensitivity 0.5 the gate opens at 0.55 and starts to run
    // down below 0.33.
    const float o = 0.85f - 0.6f * sensitivity, c = 0.6f * o;
    const CleanBlock b = clean_block_values(cs, {.has_denoiser = true});
    const auto step = [&](float v, int n) {
        for (int i = 0; i < n; ++i) process_clean_post(cs, b, v, 0.1f);
    };
    // Just under the opening threshold, no number of samples opens the gate.
    step(o - 0.001f, 100);
    EXPECT_FALSE(cs.vg_open);
    step(o, 1);
    EXPECT_TRUE(cs.vg_open);
    // Between the thresholds the hold does not run down.
    step(0.5f * (o + c), 20000);
    EXPECT_TRUE(cs.vg_open);
    EXPECT_EQ(cs.vg_hold, cs.vg_hold_len);
    EXPECT_EQ(cs.vg_hold_len, 12000u);
    // These 12000 samples bring the hold to 0 with the gate still open; only the next one finds it
    // empty and closes the gate.
    step(c - 0.001f, 12000);
    EXPECT_TRUE(cs.vg_open);
    step(c - 0.001f, 1);
    EXPECT_FALSE(cs.vg_open);

    // The level gate's hold is 0.08 s, counted the same way.
    CleanStages lg = stages_with({.gate_db = -40});
    EXPECT_EQ(lg.lg_hold_len, 3840u);
    const CleanBlock lb = clean_block_values(lg, {});
    // A constant 0.1 opens the gate and lets the envelope settle at 0.1, the starting level for
    // the estimate below.
    for (int i = 0; i < 4800; ++i) process_clean_post(lg, lb, 0, 0.1f);
    EXPECT_TRUE(lg.lg_open);
    int closed_after = -1;
    for (int i = 0; i < 48000 && closed_after < 0; ++i) {
        process_clean_post(lg, lb, 0, 0.0f);
        if (!lg.lg_open) closed_after = i;
    }
    // The envelope first has to fall 4 dB below the threshold, then 3840
    // samples of hold run out.
    const int below = int(
        std::ceil(std::log(std::pow(10.0, -44.0 / 20.0) / 0.1) / std::log(double(lg.lg_release))));
    // The estimate solves 0.1·lg_release^n = 10^(-44/20), about 0.0063, for n. The tolerance of 2
    // covers rounding and the off-by-one in counting.
    EXPECT_NEAR(closed_after, below + 3840, 2);
}

TEST(CleanStages, GateDepthFromFullMuteToNothing) {
    for (float depth : {1.0f, 0.0f}) {
        CleanStages cs = stages_with({.voice_gate = true, .gate_depth = depth});
        const CleanBlock b = clean_block_values(cs, {.has_denoiser = true});
        float y = 0;
        // The gate gain starts at 0 and a probability of 0 keeps it there, so the output is the
        // floor times 0.3: exactly 0 at depth 1 and exactly 0.3 at depth 0.
        for (int i = 0; i < 48000; ++i) y = process_clean_post(cs, b, 0.0f, 0.3f);
        EXPECT_FALSE(cs.vg_open);
        if (depth == 1.0f)
            EXPECT_EQ(y, 0.0f);
        else
            EXPECT_EQ(y, 0.3f);
    }
    // Without a denoiser the voice gate does not act.
    CleanStages cs = stages_with({.voice_gate = true, .gate_depth = 1.0f});
    std::vector<float> x(4800, 0.3f);
    // This call reports no denoiser, so even a gate set to mute fully leaves the samples as they
    // were.
    process_clean_block(cs, x);
    EXPECT_EQ(x.back(), 0.3f);
}

TEST(CleanStages, DeesserWorksAtTheLargerOfDeesserAndClarity) {
    EXPECT_EQ(stages_with({.clarity = 0.7f, .deesser = 0.2f}).deess_amount, 0.7f);
    EXPECT_EQ(stages_with({.clarity = 0.1f, .deesser = 0.4f}).deess_amount, 0.4f);
}

TEST(CleanStages, LevellerLawAndItsReductionAroundTheThreshold) {
    CleanStages one = stages_with({.leveler = 1});
    const CleanBlock b = clean_block_values(one, {});
    EXPECT_FLOAT_EQ(b.lev_t, -30.0f);
    // Turns the slope back into the ratio: 1/(1 - 5/6) = 6.
    EXPECT_FLOAT_EQ(1.0f / (1.0f - b.lev_s), 6.0f);
    EXPECT_FLOAT_EQ(b.lev_m, 11.25f);
    for (float level : {0.3f, 1.0f}) {
        const float t = -14.0f - 16.0f * level;
        const float s = 1.0f - 1.0f / (1.5f + 4.5f * level);
        for (float offset : {3.0f, -3.0f}) {
            CleanStages cs = stages_with({.leveler = level});
            // A constant has a constant square, so the envelope settles without ripple at exactly
            // the chosen offset from the threshold.
            std::vector<float> x(48000, std::pow(10.0f, (t + offset) / 20.0f));
            process_clean_block(cs, x);
            // Three dB above the threshold gives 3·s, or 2.5 dB at full amount; three dB below
            // gives no reduction.
            EXPECT_NEAR(cs.lev_gr_db, offset > 0 ? 3.0f * s : 0.0f, 1e-3) << level;
        }
    }
}

TEST(CleanStages, LowCutIsAFourthOrderButterworth) {
    CleanStages cs = stages_with({.low_cut_hz = 120});
    EXPECT_NEAR(cascade_db(cs.low_cut, 120), -3.0, 0.05);
    // 15 and 30 Hz are an octave apart and well below the cutoff, where a fourth-order filter
    // falls 24 dB per octave.
    const double slope = cascade_db(cs.low_cut, 30) - cascade_db(cs.low_cut, 15);
    EXPECT_NEAR(slope, 24.0, 0.5);
}

TEST(CleanStages, BodyAndClarityAreRedesignedOnlyWhenTheirAmountChanges) {
    CleanStages cs = stages_with({.body = 0.5f, .clarity = 0.5f});
    std::vector<float> x = testing::seeded_noise(480, 3);
    process_clean_block(cs, x);
    const CleanStages before = cs;
    cs.body_filters[0].b0 = 7.0;  // a redesign would overwrite these
    cs.clarity_filters[0].b0 = 7.0;
    // Only warmth differs from the applied record, so the planted values must survive.
    apply_clean_params(cs, clamp_clean_params({.body = 0.5f, .clarity = 0.5f, .warmth = 0.2f}));
    EXPECT_EQ(cs.body_filters[0].b0, 7.0);
    EXPECT_EQ(cs.clarity_filters[0].b0, 7.0);
    apply_clean_params(cs, clamp_clean_params({.body = 0.6f, .clarity = 0.4f}));
    EXPECT_NE(cs.body_filters[0].b0, 7.0);
    EXPECT_NE(cs.clarity_filters[0].b0, 7.0);
    // No samples ran since the copy was taken, so any difference in state would come from the
    // apply step.
    EXPECT_EQ(cs.body_filters[0].z1, before.body_filters[0].z1);
    EXPECT_EQ(cs.clarity_filters[2].z2, before.clarity_filters[2].z2);
}

TEST(CleanStages, EveryProfileIsIndependentOfTheBlockSize) {
    const auto x = testing::speech("en-us", 40);
    const std::vector<float> part(x.begin(), x.begin() + 24000);
    for (const CleanProfile& profile : builtin_clean_profiles()) {
        // Each call builds fresh stages, so no run inherits state from another. The shared pointer
        // lets the lambda change the stages without being mutable, and copies of it keep working
        // on the same ones.
        const auto make = [&] {
            auto cs = std::make_shared<CleanStages>(stages_with(profile.params));
            return testing::BlockRun([cs](std::span<float> b) { process_clean_block(*cs, b); });
        };
        // Without a denoiser the profiles' voice gate stays out of this run; the other stages they
        // use are covered.
        EXPECT_TRUE(testing::block_size_independent(make, part)) << profile.id;
    }
}

}  // namespace
}  // namespace tulmo::engine
