/*
 * Checks the microphone verdicts by starting from one balanced measurement and changing only the
 * fields a case is about. The tests cover the untouched baseline, the boost, the low cut, the
 * order of the words with the outer and middle bands, and a NaN input. Settings copied from
 * constants are compared with float tolerance, rounded results exactly.
 */
#include "audio/voicefx/mic_check.h"

#include <algorithm>
#include <limits>

#include <gtest/gtest.h>

namespace tulmo::core {
namespace {

// Values that draw no complaint: speech above the -20 dBFS target needs no boost, and 10 seconds
// is well past the 2-second minimum. Fields left out keep their defaults, so the recording isn't
// clipped. Moving a value here shifts the expectations of every test that doesn't override it.
MicCheckInput balanced() {
    MicCheckInput x;
    x.noise_db = -70;
    x.speech_db = -18;
    x.snr_db = 50;
    x.f0_hz = 0;
    x.low_db = 0;
    x.presence_db = 0;
    x.sibilance_db = -20;
    x.spread_db = 5;
    x.speech_secs = 10;
    return x;
}

TEST(MicCheck, CleanRecordingIsGood) {
    const auto r = analyze_mic_check(balanced());
    // Both words are expected, as "quiet_room" alone still leaves the recording good.
    EXPECT_EQ(r.notes, (std::vector<std::string>{"quiet_room", "good"}));
    EXPECT_EQ(r.gain_db, 0.0f);
    EXPECT_FLOAT_EQ(r.clean.denoise, 0.55f);
    EXPECT_FLOAT_EQ(r.clean.preserve, 0.55f);
    EXPECT_FLOAT_EQ(r.clean.gate_depth, 0.6f);
    // No pitch was found (f0_hz is 0), so the cut is the 80 Hz default.
    EXPECT_EQ(r.clean.low_cut_hz, 80.0f);
    EXPECT_FLOAT_EQ(r.clean.body, 0.2f);
    EXPECT_FLOAT_EQ(r.clean.warmth, 0.2f);
    EXPECT_FLOAT_EQ(r.clean.clarity, 0.2f);
    EXPECT_FLOAT_EQ(r.clean.deesser, 0.2f);
    EXPECT_FLOAT_EQ(r.clean.leveler, 0.3f);
    EXPECT_FLOAT_EQ(r.clean.voice_gate_sensitivity, 0.5f);
    EXPECT_EQ(r.clean.gate_db, -90.0f);
    EXPECT_EQ(r.clean.engine, CleanEngine::Ai);
    EXPECT_FALSE(r.clean.voice_gate);  // noise at −70 dBFS needs no gate
    EXPECT_EQ(r.clean.eq, (std::array<float, 5>{}));
}

TEST(MicCheck, BoostFollowsTheSpeechLevel) {
    struct Case {
        float speech_db;
        float secs;
        bool clipped;
        float gain;
        bool quiet_mic;
    };
    // The rows sit around the two limits: -21 needs 1 dB, which is under 2 and becomes 0; -23 gets
    // 3 dB without a verdict; -25.5 needs 5.5, which rounds to 6 and just earns "quiet_mic".
    const Case cases[] = {
        {-32, 5, false, 12, true},    {-23, 5, false, 3, false},
        {-21, 5, false, 0, false},    {-25.5f, 5, false, 6, true},  // halves round away from zero
        {-60, 5, false, 30, true},                                  // at most 30 dB
        {-40, 5, true, 0, false},      // a clipped recording never gets a boost
        {-40, 1.5f, false, 0, false},  // nor one with too little speech
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speech_db);
        auto x = balanced();
        x.speech_db = c.speech_db;
        x.speech_secs = c.secs;
        x.clipped = c.clipped;
        const auto r = analyze_mic_check(x);
        // Exact comparison works because the boost is a whole number of dB.
        EXPECT_EQ(r.gain_db, c.gain);
        EXPECT_EQ(std::count(r.notes.begin(), r.notes.end(), "quiet_mic"), c.quiet_mic ? 1 : 0);
        EXPECT_EQ(std::count(r.notes.begin(), r.notes.end(), "clipping"), c.clipped ? 1 : 0);
    }
}

TEST(MicCheck, LowCutFollowsTheFundamental) {
    struct Case {
        float f0, low_db, want;
    };
    // At 5 dB of low end the boomy branch adds 20 Hz: 200 Hz gives 124, then 144, stored as 145.
    // The 50 Hz row hits the lower bound, and the -1 row shows the default being raised too, from
    // 80 to 100.
    const Case cases[] = {{200, 0, 125}, {200, 5, 145}, {300, 0, 140}, {300, 5, 160},
                          {50, 0, 65},   {0, 0, 80},    {-1, 5, 100}};
    for (const auto& c : cases) {
        auto x = balanced();
        x.f0_hz = c.f0;
        x.low_db = c.low_db;
        EXPECT_EQ(analyze_mic_check(x).clean.low_cut_hz, c.want) << c.f0 << " Hz, " << c.low_db;
    }
}

TEST(MicCheck, VerdictsInOrder) {
    auto x = balanced();
    x.speech_secs = 1.5f;
    x.snr_db = 25;
    auto r = analyze_mic_check(x);
    // An SNR of 25 falls in a band without a word of its own, and "little_speech" alone is enough
    // to withhold "good".
    EXPECT_EQ(r.notes, std::vector<std::string>{"little_speech"});
    EXPECT_EQ(r.gain_db, 0.0f);
    EXPECT_FLOAT_EQ(r.clean.denoise, 0.9f);

    x = balanced();
    x.snr_db = 10;
    x.low_db = -9;
    x.presence_db = -13;
    x.sibilance_db = -5;
    x.clipped = true;
    x.speech_db = -40;  // sensitive gate for quiet speech
    x.noise_db = -50;   // audible room: gate on
    x.spread_db = 15;
    r = analyze_mic_check(x);
    // Speech at -40 dBFS would otherwise earn a 20 dB boost and "quiet_mic"; clipping takes that
    // branch's place, so the word is absent.
    EXPECT_EQ(r.notes, (std::vector<std::string>{"noisy", "thin", "dull", "sibilant", "clipping"}));
    EXPECT_FLOAT_EQ(r.clean.denoise, 1.0f);
    EXPECT_FLOAT_EQ(r.clean.preserve, 0.2f);
    EXPECT_FLOAT_EQ(r.clean.body, 0.45f);
    EXPECT_FLOAT_EQ(r.clean.warmth, 0.4f);
    EXPECT_FLOAT_EQ(r.clean.clarity, 0.6f);
    EXPECT_FLOAT_EQ(r.clean.deesser, 0.65f);
    EXPECT_FLOAT_EQ(r.clean.leveler, 0.6f);
    EXPECT_FLOAT_EQ(r.clean.voice_gate_sensitivity, 0.65f);
    EXPECT_TRUE(r.clean.voice_gate);

    // Middle bands.
    x = balanced();
    // 35 dB is under the 45 needed for "quiet_room", so "good" stands alone below.
    x.snr_db = 35;
    x.presence_db = -8;
    x.sibilance_db = -10;
    x.spread_db = 10;
    r = analyze_mic_check(x);
    EXPECT_EQ(r.notes, std::vector<std::string>{"good"});
    EXPECT_FLOAT_EQ(r.clean.denoise, 0.75f);
    EXPECT_FLOAT_EQ(r.clean.gate_depth, 0.8f);
    EXPECT_FLOAT_EQ(r.clean.clarity, 0.4f);
    EXPECT_FLOAT_EQ(r.clean.deesser, 0.4f);
    EXPECT_FLOAT_EQ(r.clean.leveler, 0.45f);
}

TEST(MicCheck, NanMeasurementsStillGiveASafeSuggestion) {
    auto x = balanced();
    // NaN is not <= 0, so it misses the 80 Hz default and stays NaN through the rounding until
    // clamp_clean_params replaces it.
    x.f0_hz = std::numeric_limits<float>::quiet_NaN();
    const auto r = analyze_mic_check(x);
    EXPECT_EQ(r.clean.low_cut_hz, 0.0f);  // the clamp turns a NaN cut off
}

}  // namespace
}  // namespace tulmo::core
