// The voice analysis block: silence, clipping, percentiles over scripted
// frames, and a real measurement of espeak speech in quiet white noise.

#include "engine/voice/voice_analyzer.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "engine/voice/testing/voice_fakes.h"
#include "engine/voice/testing/voice_signals.h"

namespace tulmo::engine {
namespace {

TEST(VoiceAnalyzer, OnlyAt48000) {
    EXPECT_FALSE(new_voice_analyzer(44100));
    EXPECT_TRUE(new_voice_analyzer(48000));
}

// Runs the real detector. Comparing the whole struct also demands zero speech seconds, so a silent
// frame taken for speech would fail here.
TEST(VoiceAnalyzer, SilenceGivesTheFloorValues) {
    auto a = new_voice_analyzer(48000);
    const std::vector<float> x(48000 * 2, 0.0f);
    feed_voice_analyzer(*a, x);
    VoiceAnalysisValues want;
    want.noise_db = -90.0f;
    want.speech_db = -90.0f;
    want.peak_db = -90.0f;
    EXPECT_EQ(finish_voice_analysis(std::move(a)), want);
}

TEST(VoiceAnalyzer, ClippingCountsFrom0999AndShortInputClassifiesNothing) {
    testing::FakeSuppressorScope fake([](std::uint64_t) { return 0.0f; });
    auto a = new_voice_analyzer(48000);
    // The first two sit exactly on the clipping limit, by magnitude, and 0.998 falls just short.
    // NAN fails both comparisons, so it neither counts as clipped nor disturbs the peak.
    const std::vector<float> x{0.999f, -0.999f, 0.998f, NAN, 0.5f};
    feed_voice_analyzer(*a, x);
    // Five samples never complete a 480-sample frame, so the detector is not even asked. The list
    // must be read before finishing, which takes the analyzer away.
    EXPECT_TRUE(a->noise_levels.empty());
    const VoiceAnalysisValues v = finish_voice_analysis(std::move(a));
    EXPECT_EQ(v.clipped, 2u);
    EXPECT_NEAR(v.peak_db, 20.0f * std::log10(0.999f), 1e-5f);
}

TEST(VoiceAnalyzer, NoiseLevelIsTheTwentiethPercentileOfNoiseFrames) {
    // Frames 0-4 noise, 5 neither, 6 speech.
    testing::FakeSuppressorScope fake([](std::uint64_t f) {
        return f < 5 ? 0.1f : f == 5 ? 0.45f : 0.9f;
    });
    // Made after the fake is installed, because the analyzer creates its suppressor here and keeps
    // it.
    auto a = new_voice_analyzer(48000);
    // One level per frame, in the script's order: the first five are noise, -20 is the uncertain
    // frame and must vanish, and -10 is the speech.
    for (float db : {-30.0f, -50.0f, -70.0f, -40.0f, -60.0f, -20.0f, -10.0f}) {
        // A square wave of RMS `db` (the sign flips every sample).
        const float amp = std::pow(10.0f, db / 20.0f);
        std::vector<float> frame(480);
        for (std::size_t i = 0; i < 480; ++i) frame[i] = i % 2 ? amp : -amp;
        feed_voice_analyzer(*a, frame);
    }
    EXPECT_EQ(a->noise_levels.size(), 5u);
    EXPECT_EQ(a->speech_levels.size(), 1u);
    const VoiceAnalysisValues v = finish_voice_analysis(std::move(a));
    // Sorted, the noise levels run from -70 to -30; 0.2 * 4 = 0.8 rounds down to index 0, which is
    // -70.
    EXPECT_NEAR(v.noise_db, -70.0f, 0.01f);
    EXPECT_NEAR(v.speech_db, -10.0f, 0.01f);
    EXPECT_NEAR(v.snr_db, 60.0f, 0.02f);
    // A single speech level is both the 10th and the 90th percentile.
    EXPECT_EQ(v.spread_db, 0.0f);
    EXPECT_FLOAT_EQ(v.speech_secs, 0.01f);
}

TEST(VoiceAnalyzer, MeasuresSpeechInQuietNoise) {
    std::vector<float> x = testing::speech("en-us", 40);
    // Pads with silence or cuts to length; in the padded part only the noise added below remains,
    // which gives the detector its pauses.
    x.resize(48000 * 8, 0.0f);  // 8 s: speech then pause
    // Uniform noise in [-amp, amp) has an RMS of amp / sqrt(3), so the factor brings the RMS to
    // 0.001, or -60 dB.
    const float amp = std::pow(10.0f, -60.0f / 20.0f) * std::sqrt(3.0f);
    const auto n = testing::seeded_noise(x.size(), 11, amp);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = x[i] * 0.3f + n[i];
    auto a = new_voice_analyzer(48000);
    feed_voice_analyzer(*a, x);
    const VoiceAnalysisValues v = finish_voice_analysis(std::move(a));
    // The tolerance is wide because real frames vary and the 20th percentile leans to the quieter
    // ones.
    EXPECT_NEAR(v.noise_db, -60.0f, 3.0f);
    EXPECT_GT(v.speech_secs, 0.5f);
    EXPECT_GT(v.f0_hz, 60.0f);
    EXPECT_LT(v.f0_hz, 250.0f);
    EXPECT_GT(v.snr_db, 20.0f);
}

}  // namespace
}  // namespace tulmo::engine
