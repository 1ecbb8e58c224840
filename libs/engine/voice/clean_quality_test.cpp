// The clean-up on speech in noise: with every built-in profile and with the
// light engine alone, white and pink noise 10 dB below a short espeak-ng
// sentence come out lower in the pauses than they went in, and no stretch of
// pause is ever louder than the input's (the leveller must not lift a gate
// that stays open). The full figures are the voice-quality benchmark's.

#include <gtest/gtest.h>

#include "engine/voice/presets.h"
#include "engine/voice/testing/noisy_speech.h"
#include "engine/voice/testing/voice_signals.h"

namespace tulmo::engine {
namespace {

TEST(CleanQuality, PausesComeOutQuieterThanTheInputInWhiteAndPinkNoise) {
    // 1.5 s of room before the sentence and after it.
    std::vector<float> s(72000, 0.0f);
    const auto words = testing::speech("en-us", 40);
    ASSERT_FALSE(words.empty());
    s.insert(s.end(), words.begin(), words.end());
    s.resize(s.size() + 72000, 0.0f);

    std::vector<CleanProfile> settings = builtin_clean_profiles();
    CleanParams alone;
    alone.denoise = 0.85f;
    alone.engine = CleanEngine::Light;
    settings.push_back({"light engine alone", alone});
    for (const bool pink : {false, true}) {
        const testing::NoisyMix m = testing::mix_noise(s, pink, 10.0);
        for (const CleanProfile& p : settings) {
            const testing::Quality q = testing::chain_quality(m, p.params);
            const std::string what = std::string(p.id) + (pink ? " pink" : " white");
            // "natural" has no gate and keeps 40 % of the noisy voice:
            // a few dB is all its settings allow.
            EXPECT_GT(q.pause_drop_db, 3.0) << what;
            EXPECT_LE(q.worst_rise_db, 0.0) << what;
        }
    }
}

}  // namespace
}  // namespace tulmo::engine
