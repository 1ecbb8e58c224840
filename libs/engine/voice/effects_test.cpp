/*
 * Checks the effect stages one at a time with inputs whose results can be worked out by hand, such
 * as constant levels, a ramp, a single impulse and a plain sine. `stages_with` builds a fresh
 * chain with one sanitised record applied, and `run` passes a copy of the signal through it.
 * Filter and delay state stays in the chain between runs, and the echo test uses this to look for
 * leftovers. The last test runs real presets and compares different block splits.
 */
#include "engine/voice/effects.h"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "engine/voice/clean_stages.h"
#include "engine/voice/presets.h"
#include "engine/voice/testing/voice_signals.h"

namespace tulmo::engine {
namespace {

constexpr float kRate = 48000.0f;

// Applies the record with `has_voice` true; without it breath, bass boost, ring modulator and
// crackle are skipped whatever their settings.
EffectStages stages_with(const VoiceParams& p) {
    EffectStages fx = new_effect_stages(kRate);
    apply_effect_params(fx, sanitize_voice_params(p), true);
    return fx;
}

// The signal is taken by value, so the caller's input stays intact for comparison, while the
// stages are changed and carry on into the next run.
std::vector<float> run(EffectStages& fx, std::vector<float> x, EffectInputs in = {}) {
    process_effect_block(fx, x, in);
    return x;
}

TEST(EffectStages, RingModulatorMultipliesByASineAtRingHz) {
    const auto x = testing::sine_wave(220, kRate, 4800, 0.5f);
    EffectStages full = stages_with({.ring_mix = 1, .ring_hz = 70});
    const auto y = run(full, x);
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR(y[i], x[i] * std::sin(2.0 * std::numbers::pi * 70.0 * double(i) / kRate), 1e-6);
    // A new chain starts its oscillator at phase 0 again, so its output lines up sample by sample
    // with the full-wet result.
    EffectStages half = stages_with({.ring_mix = 0.5f, .ring_hz = 70});
    const auto h = run(half, x);
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(h[i], 0.5 * x[i] + 0.5 * y[i], 1e-6);
}

TEST(EffectStages, DriveOfOneIsAFullWetTanhScaledBy055) {
    EffectStages fx = stages_with({.drive = 1});
    for (float level : {0.01f, 0.05f, 0.3f}) {
        // Only the last of the 4800 samples is compared, once the tone filter has settled on the
        // new level. A level of 0.05 ends near 0.503.
        const auto y = run(fx, std::vector<float>(4800, level));  // DC: the tone filter passes it
        EXPECT_NEAR(y.back(), 0.55 * std::tanh(31.0 * level) / std::tanh(31.0), 1e-5) << level;
    }
}

TEST(EffectStages, BitCrusherQuantisesAndHolds) {
    EffectStages bits = stages_with({.crush_bits = 2});
    // Two bits mean steps of 0.5, with halves rounded away from zero: 0.25 doubles to 0.5, rounds
    // to 1 and comes out as 0.5, while -0.74 becomes -1.48, then -1, then -0.5.
    const auto q = run(bits, {0.1f, 0.25f, 0.3f, -0.25f, -0.74f, 0.76f, 0.9f});
    EXPECT_EQ(q, (std::vector<float>{0.0f, 0.5f, 0.5f, -0.5f, -0.5f, 1.0f, 1.0f}));

    EffectStages hold = stages_with({.crush_rate = 8000});
    std::vector<float> ramp(4800);
    // The ramp starts above zero, so zeros in the output can only come from before the first hold,
    // and each step differs, so repeats are due to holding.
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i + 1) * 1e-4f;
    const auto y = run(hold, ramp);
    // After the first held value, every value is repeated exactly 6 times.
    std::size_t i = 0;
    while (i < y.size() && y[i] == 0.0f) ++i;
    // The bound leaves a cut-off group at the end unchecked.
    for (; i + 6 <= y.size(); i += 6)
        for (std::size_t k = 1; k < 6; ++k) ASSERT_EQ(y[i + k], y[i]) << i;
}

TEST(EffectStages, RadioNoiseFollowsTheLevelGateOrTheSignalLevel) {
    const VoiceParams p{.radio_noise = 1};
    std::vector<float> quiet(480, 0.001f), loud(480, 0.2f);
    struct Case {
        EffectInputs in;
        const std::vector<float>* x;
        bool noisy;
    };
    // The quiet signal lies below the 0.004 level test and the loud one above it. The first two
    // rows set the gate against the level to show that the gate wins when in use.
    const Case cases[] = {
        {{true, true}, &quiet, true},
        {{true, false}, &loud, false},
        {{false, true}, &quiet, false},
        {{false, true}, &loud, true},
    };
    for (const Case& c : cases) {
        EffectStages fx = stages_with(p);
        EXPECT_EQ(run(fx, *c.x, c.in) != *c.x, c.noisy);
    }
}

TEST(EffectStages, EchoArrivesAfterDPlusOneAndRestartsFromSilence) {
    VoiceParams p{.echo_mix = 1, .echo_ms = 1000, .echo_feedback = 0};
    EffectStages fx = stages_with(p);
    // Long enough to contain the echo: 1000 ms is D = 48000, so the impulse returns at index
    // 48001. Feedback of 0 rules out a second one.
    std::vector<float> x(48100, 0.0f);
    x[0] = 1.0f;
    const auto y = run(fx, x);
    for (std::size_t i = 1; i < y.size(); ++i)
        if (i != 48001) {
            ASSERT_EQ(y[i], 0.0f) << i;
        }
    EXPECT_EQ(y[48001], 1.0f);

    p = {.echo_mix = 0.5f, .echo_ms = 100, .echo_feedback = 0.9f};
    fx = stages_with(p);
    run(fx, testing::seeded_noise(9600, 7));
    // The neutral record takes the echo mix to 0, which empties the line filled with noise above.
    // If it did not, that noise would come out over the silent input once the echo is on again.
    apply_effect_params(fx, sanitize_voice_params({}), true);
    apply_effect_params(fx, sanitize_voice_params(p), true);
    for (float v : run(fx, std::vector<float>(9600, 0.0f))) ASSERT_EQ(v, 0.0f);
}

TEST(EffectStages, ChorusKeeps065DryAndAveragesThreeVoices) {
    EffectStages fx = stages_with({.chorus = 1});
    std::vector<float> x(4800, 0.0f);
    x[0] = 1.0f;
    const auto y = run(fx, x);
    EXPECT_FLOAT_EQ(y[0], 0.65f);
    double wet = 0.0;
    // The earliest voice is 864 samples late, so nothing wet overlaps y[0]. The sum is only near 1
    // because the read positions move while the impulse passes.
    for (std::size_t i = 1; i < y.size(); ++i) wet += y[i];
    EXPECT_NEAR(wet, 1.0, 0.01);  // each voice carries a third of the impulse
}

TEST(EffectStages, CompressorReducesBy3STheLevel3DbOverItsThreshold) {
    for (float comp : {0.3f, 1.0f}) {
        const float t = -14.0f - 16.0f * comp;
        const float s = 1.0f - 1.0f / (1.5f + 4.5f * comp);
        for (float offset : {3.0f, -3.0f}) {
            EffectStages fx = stages_with({.comp = comp});
            // A second of constant level lets the envelope settle. The offsets are the two ends of
            // the knee, where both neighbouring formulas agree, so rounding to either side does no
            // harm: at comp = 1, 3 dB over gives 2.5 dB.
            run(fx, std::vector<float>(48000, std::pow(10.0f, (t + offset) / 20.0f)));
            EXPECT_NEAR(fx.comp_gr_db, offset > 0 ? 3.0f * s : 0.0f, 1e-3) << comp;
        }
    }
}

TEST(EffectStages, EveryPresetIsIndependentOfTheBlockSize) {
    const auto x = testing::speech("en-us", 40);
    const std::vector<float> part(x.begin(), x.begin() + 24000);
    for (const VoicePreset& preset : builtin_voice_presets()) {
        // Every call builds new stages, so each block size starts from the same state. The shared
        // pointer keeps that state alive inside the returned callback.
        const auto make = [&] {
            auto fx = std::make_shared<EffectStages>(stages_with(preset.params));
            return testing::BlockRun(
                [fx](std::span<float> b) { process_effect_block(*fx, b, {}); });
        };
        EXPECT_TRUE(testing::block_size_independent(make, part)) << preset.id;
    }
}

}  // namespace
}  // namespace tulmo::engine
