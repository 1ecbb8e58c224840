/*
 * Checks the vocoder's frame sizes, dry delay, pitch, energy and reset rules on synthetic speech
 * and on silence. Several tests share a helper that sends a whole signal as one block through a
 * new vocoder; each starts from the same noise seed, so equal settings give equal samples. Energy
 * is compared 960 samples late, the delay at 48 kHz.
 */
#include "engine/voice/lpc_vocoder.h"

#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine/voice/testing/voice_signals.h"

namespace tulmo::engine {
namespace {

std::vector<float> vocode(std::vector<float> x, float whisper, float vocoder, float hz = 110) {
    LpcVocoder v = new_lpc_vocoder(48000);
    v.whisper = whisper;
    v.vocoder = vocoder;
    v.vocoder_hz = hz;
    process_lpc_vocoder(v, x);
    return x;
}

TEST(LpcVocoder, FrameAndOrderPerRate) {
    const LpcVocoder v = new_lpc_vocoder(48000);
    EXPECT_EQ(v.n, 960u);
    EXPECT_EQ(v.h, 480u);
    // 48000 / 2000 + 4 = 28, which is also the upper limit; 16000 Hz gives 8 + 4 = 12.
    EXPECT_EQ(v.order, 28u);
    EXPECT_EQ(v.latency(), 960u);
    EXPECT_EQ(new_lpc_vocoder(16000).order, 12u);
    EXPECT_EQ(new_lpc_vocoder(44100).n, 882u);
}

TEST(LpcVocoder, WithoutWetTheOutputIsTheInputOneFrameLate) {
    const auto x = testing::speech("en-us", 40);
    const auto y = vocode(x, 0, 0);
    for (std::size_t i = 0; i < 960; ++i) ASSERT_EQ(y[i], 0.0f);
    // With a wet level of 0 the samples must pass through bit for bit, not just closely.
    EXPECT_EQ(std::memcmp(y.data() + 960, x.data(), (x.size() - 960) * sizeof(float)), 0);
}

TEST(LpcVocoder, WhisperKeepsTheEnvelopeAndLosesThePitch) {
    const auto x = testing::speech("en-us", 40);
    const auto in = testing::track_pitch(x, 48000);
    const auto y = vocode(x, 1, 0);
    const auto out = testing::track_pitch(y, 48000);
    EXPECT_GT(in.voiced, in.analyses / 3);
    // Noise excitation has no period, so fewer than 5 percent of the analyses may be called
    // voiced.
    EXPECT_LT(double(out.voiced), 0.05 * double(out.analyses));
    // Energy matched frame by frame: the same pre-emphasised energy over 1 s.
    for (std::size_t from : {std::size_t(24000), std::size_t(96000)})
        EXPECT_NEAR(testing::preemphasised_energy_db(y, from + 960, 48000),
                    testing::preemphasised_energy_db(x, from, 48000), 0.5);
}

TEST(LpcVocoder, VocoderSetsItsOwnPitch) {
    for (auto [voice, pitch] : {std::pair{"en-us", 20}, std::pair{"en+f3", 80}}) {
        const auto x = testing::speech(voice, pitch);
        const auto y = vocode(x, 0, 1, 98);
        const auto out = testing::track_pitch(y, 48000);
        // Two different voices must both land within 1 percent of the carrier's 98 Hz, whatever
        // their own pitch.
        EXPECT_NEAR(out.median_hz, 98.0, 0.98) << voice;
        EXPECT_NEAR(testing::preemphasised_energy_db(y, 24000 + 960, 48000),
                    testing::preemphasised_energy_db(x, 24000, 48000), 0.5)
            << voice;
    }
    const auto x = testing::speech("en-us", 40);
    // Processing raises the carrier to at least 20 Hz, so 5 and 20 give identical output.
    EXPECT_EQ(vocode(x, 0, 1, 5), vocode(x, 0, 1, 20));
}

TEST(LpcVocoder, SilenceGivesOnlyTheDryShareAndResetKeepsTheNoise) {
    LpcVocoder v = new_lpc_vocoder(48000);
    v.whisper = 0.5f;
    v.vocoder = 0.5f;
    std::vector<float> x(4800, 0.0f);
    process_lpc_vocoder(v, x);
    // Silent frames are left before synthesis, so the excitation, which keeps running, does not
    // reach the output.
    for (float s : x) ASSERT_EQ(s, 0.0f);
    const std::uint32_t noise = v.noise_state;
    reset_lpc_vocoder(v);
    EXPECT_EQ(v.noise_state, noise);
    EXPECT_EQ(v.whisper, 0.5f);
    EXPECT_EQ(v.write_index, 0u);
}

TEST(LpcVocoder, TurningActiveResetsAndChangingAmountsDoesNot) {
    LpcVocoder v = new_lpc_vocoder(48000);
    auto x = testing::speech("en-us", 40);
    x.resize(9600);
    set_lpc_vocoder_params(v, 1, 0, 110);
    process_lpc_vocoder(v, x);
    const auto written = v.write_index;
    set_lpc_vocoder_params(v, 0.5f, 0.5f, 98);  // still active: nothing cleared
    EXPECT_EQ(v.write_index, written);
    EXPECT_NE(v.last_input, 0.0f);
    set_lpc_vocoder_params(v, 0, 0, 98);
    // Switching off clears nothing; the reset belongs to the switch from off to on.
    EXPECT_NE(v.last_input, 0.0f);
    set_lpc_vocoder_params(v, 0, 1, 98);  // on again: from silence
    EXPECT_EQ(v.write_index, 0u);
    EXPECT_EQ(v.last_input, 0.0f);
    EXPECT_EQ(v.vocoder_hz, 98.0f);
}

TEST(LpcVocoder, IndependentOfTheBlockSize) {
    const auto x = testing::speech("en-us", 40);
    const std::vector<float> part(x.begin(), x.begin() + 24000);
    // Each call builds a new vocoder, and the shared pointer in the lambda carries its state from
    // one block to the next. The amounts bring in noise, sawtooth and dry signal together.
    const auto make = [] {
        auto v = std::make_shared<LpcVocoder>(new_lpc_vocoder(48000));
        v->whisper = 0.6f;
        v->vocoder = 0.3f;
        return testing::BlockRun([v](std::span<float> b) { process_lpc_vocoder(*v, b); });
    };
    EXPECT_TRUE(testing::block_size_independent(make, part));
}

}  // namespace
}  // namespace tulmo::engine
