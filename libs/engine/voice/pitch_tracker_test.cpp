/*
 * Feeds the pitch tracker synthetic sines or zeros one sample at a time and checks the fields it
 * exposes. Each case starts with a new tracker, because the filters, ring and miss count carry
 * over from push to push. The cases cover the derived sizes, the moment of the first analysis,
 * accuracy, the hold over a miss and the range of voiced results.
 */
#include "engine/voice/pitch_tracker.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "engine/voice/testing/voice_signals.h"

namespace tulmo::engine {
namespace {

TEST(PitchTracker, SizesPerRate) {
    struct Case {
        std::uint32_t rate;
        std::uint64_t d, l, ring, hop, min_lag;
    };
    // At 48000 Hz, decimating by 4 gives 12000 Hz: the longest lag is 12000 / 75 = 160, the
    // shortest 12000 / 700 cut to 17, and a 5 ms hop is 60 samples. At 16000 Hz the longest lag,
    // 213.3, rounds up to 214.
    const Case cases[] = {
        {48000, 4, 160, 512, 60, 17},
        {44100, 4, 147, 512, 55, 15},
        {16000, 1, 214, 512, 80, 22},
    };
    for (const Case& c : cases) {
        const PitchTracker t = new_pitch_tracker(c.rate);
        EXPECT_EQ(t.decimation, c.d) << c.rate;
        EXPECT_EQ(t.max_lag, c.l) << c.rate;
        EXPECT_EQ(t.ring.size(), c.ring) << c.rate;
        EXPECT_EQ(t.hop, c.hop) << c.rate;
        EXPECT_EQ(t.min_lag, c.min_lag) << c.rate;
        EXPECT_EQ(t.frame.size(), 2 * c.l + 1);
        EXPECT_FLOAT_EQ(t.f0(), 150.0f);
        EXPECT_FALSE(t.voiced);
    }
}

TEST(PitchTracker, FirstAnalysisOnceTheRingHolds321Samples) {
    PitchTracker t = new_pitch_tracker(48000);
    const auto x = testing::sine_wave(200, 48000, 2000);
    // Every fourth push stores one decimated sample, so 1283 pushes store 320 and one more
    // completes the 2L + 1 = 321.
    for (std::size_t i = 0; i < 1283; ++i) push_pitch_sample(t, x[i]);
    EXPECT_FALSE(t.voiced);
    push_pitch_sample(t, x[1283]);
    EXPECT_EQ(t.write_position, 321u);
    EXPECT_TRUE(t.voiced);
    EXPECT_NEAR(t.f0(), 200.0, 1.0);
}

TEST(PitchTracker, SinesAtEveryRate) {
    for (std::uint32_t rate : {48000u, 44100u, 16000u}) {
        for (double hz : {80.0, 110.0, 220.0, 440.0, 650.0}) {
            PitchTracker t = new_pitch_tracker(rate);
            const auto x = testing::sine_wave(hz, rate, rate / 2);
            for (float v : x) push_pitch_sample(t, v);
            EXPECT_TRUE(t.voiced) << rate << " " << hz;
            EXPECT_NEAR(t.f0(), hz, hz * 0.005) << rate << " " << hz;
            EXPECT_GT(t.confidence, 0.95f) << rate << " " << hz;
        }
    }
}

TEST(PitchTracker, SilenceDropsTheVoicedFlagAfterTwoAnalysesAndKeepsThePeriod) {
    PitchTracker fresh = new_pitch_tracker(48000);
    for (int i = 0; i < 48000; ++i) push_pitch_sample(fresh, 0.0f);
    EXPECT_FALSE(fresh.voiced);
    EXPECT_EQ(fresh.confidence, 0.0f);
    EXPECT_FLOAT_EQ(fresh.f0(), 150.0f);

    PitchTracker t = new_pitch_tracker(48000);
    for (float v : testing::sine_wave(220, 48000, 9600)) push_pitch_sample(t, v);
    ASSERT_TRUE(t.voiced);
    // One lone miss keeps the pitch; the second drops it. The period stays.
    float period = 0.0f;
    // A zero `period` means no miss has been seen yet, so the value is captured once, at the first
    // miss.
    for (int i = 0; i < 9600 && t.miss_count < 2; ++i) {
        push_pitch_sample(t, 0.0f);
        if (t.miss_count == 1 && period == 0.0f) {
            period = t.period;
            EXPECT_TRUE(t.voiced);
        }
    }
    ASSERT_NE(period, 0.0f);
    EXPECT_EQ(t.miss_count, 2u);
    EXPECT_FALSE(t.voiced);
    for (int i = 0; i < 4800; ++i) push_pitch_sample(t, 0.0f);
    EXPECT_EQ(t.confidence, 0.0f);
    EXPECT_EQ(t.period, period);
}

TEST(PitchTracker, VoicedResultsStayWithin75To700Hz) {
    // Both tones lie outside the range. The bounds hold for voiced results, so samples without a
    // voiced pitch are skipped.
    for (double hz : {50.0, 900.0}) {
        PitchTracker t = new_pitch_tracker(48000);
        for (float v : testing::sine_wave(hz, 48000, 48000)) {
            push_pitch_sample(t, v);
            if (t.voiced) {
                ASSERT_GE(t.f0(), 75.0f - 1e-3f) << hz;
                ASSERT_LE(t.f0(), 700.0f + 1e-3f) << hz;
            }
        }
    }
}

}  // namespace
}  // namespace tulmo::engine
