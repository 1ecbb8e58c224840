/*
 * Pins the pump's rules with literal inputs, so no feed, component, thread or real clock is
 * needed: times are plain numbers and the meter is a lambda. Most expectations sit on either side
 * of a limit, such as 1500 and 1501 ms, or follow a value through repeated calls, as the cushion
 * and the health counters do. The health test depends on its order, because each due check resets
 * the counts that the next one compares against. The sample queue that the mixing rule reads from
 * is tested here as well.
 */
#include "audio/mic_pump_rules.h"

#include <gtest/gtest.h>

namespace tulmo::core {
namespace {

using S = VoiceChangerState;

// The last entry of each table belongs to a number after the named states: 6 must read like voice
// state 0 and 4 like route state 0, so an unexpected stored byte still gives a usable text.
TEST(MicPumpRules, StateTexts) {
    const char* voice[] = {"off", "active", "needs_update", "waiting", "no_apo", "preview", "off"};
    for (std::uint8_t i = 0; i < 7; ++i) EXPECT_EQ(voice_changer_state_text(i), voice[i]);
    const char* route[] = {"no_apo", "idle", "live", "no_cable", "no_apo"};
    for (std::uint8_t i = 0; i < 5; ++i) EXPECT_EQ(mic_route_state_text(i), route[i]);
}

TEST(MicPumpRules, VoiceIsActiveOnlyWhenOnAndChangingTheVoice) {
    VoiceFxSnapshot s;
    EXPECT_FALSE(voice_active(s));
    s.enabled = true;
    EXPECT_FALSE(voice_active(s));  // on, but everything neutral
    s.monitor = true;
    EXPECT_FALSE(voice_active(s));  // monitoring alone does not change the voice

    // Builds an enabled snapshot with a single change, so each case below shows that its one
    // setting is enough to make the voice active.
    auto with = [](auto change) {
        VoiceFxSnapshot v;
        v.enabled = true;
        change(v);
        return v;
    };
    for (const VoiceFxSnapshot& v :
         {with([](auto& v) { v.ai = AiVoiceSelection{}; }),
          with([](auto& v) { v.clean.denoise = 0.4f; }),
          with([](auto& v) { v.params = VoiceParams{.pitch = 3.0f}; }),
          // A selected voice counts even when all its parameters are neutral.
          with([](auto& v) { v.params = VoiceParams{}; })}) {
        EXPECT_TRUE(voice_active(v));
        // The same settings switched off must be inactive, which proves that the enabled flag
        // overrides each of them.
        VoiceFxSnapshot off = v;
        off.enabled = false;
        EXPECT_FALSE(voice_active(off));
    }
}

TEST(MicPumpRules, TapIsSilentAfterMoreThanOneAndAHalfSeconds) {
    // With no tap sample yet, the wait runs from the moment the signal became wanted, here 0. The
    // next pair has a sample at 1000, which moves the limit to 2501.
    EXPECT_FALSE(tap_silent(true, 0, std::nullopt, 1500));
    EXPECT_TRUE(tap_silent(true, 0, std::nullopt, 1501));
    EXPECT_FALSE(tap_silent(true, 0, 1000, 2500));
    EXPECT_TRUE(tap_silent(true, 0, 1000, 2501));
    EXPECT_FALSE(tap_silent(true, 5000, 1000, 6000));  // wanted again later
    EXPECT_FALSE(tap_silent(false, 0, std::nullopt, 99999));
}

TEST(MicPumpRules, LiveTicksTapOnlyWhenEverythingFits) {
    struct Case {
        bool open, wanted, can_tap, rates, silent;
        bool tap;
        S state;
    };
    // Columns: open, wanted, can_tap, rates, silent, then the expected tap and state. The last row
    // taps although the silent flag is set, since silence matters only while something else keeps
    // the tap from being used.
    const Case cases[] = {
        {false, false, true, true, false, false, S::Off},
        {false, true, true, true, false, false, S::Waiting},
        {false, true, false, true, false, false, S::NeedsUpdate},
        {false, true, true, true, true, false, S::NeedsUpdate},
        {true, false, true, true, false, false, S::Off},
        {true, true, false, true, false, false, S::NeedsUpdate},
        {true, true, true, false, false, false, S::Waiting},
        {true, true, true, false, true, false, S::NeedsUpdate},
        {true, true, true, true, true, true, S::Preview},
    };
    for (const Case& c : cases) {
        const LiveChoice got = choose_live(c.open, c.wanted, c.can_tap, c.rates, c.silent);
        EXPECT_EQ(got.tap, c.tap) << c.open << c.wanted << c.can_tap << c.rates << c.silent;
        // The state is compared only for ticks that do not tap; for a tapping tick this test
        // leaves it open.
        if (!c.tap) {
            EXPECT_EQ(got.state, c.state) << c.open << c.wanted << c.can_tap << c.rates;
        }
    }
}

TEST(MicPumpRules, ModifierSilenceCushionAndLatencyBound) {
    // 288 + 480 frames at 48000 Hz, which is 16 ms.
    EXPECT_EQ(modifier_first_silence(48000), 768u);
    EXPECT_EQ(modifier_first_silence(44100), 264u + 441u);
    // The bound is 6 ms plus two 10 ms blocks, and the cushion is added on top, so a grown cushion
    // does not itself cause drops.
    EXPECT_EQ(modifier_latency_bound(48000, 0), 288u + 960u);
    EXPECT_EQ(modifier_latency_bound(48000, 96), 288u + 960u + 96u);

    std::uint32_t cushion = 0;
    int steps = 0;
    // The loop ends when the growth is 0, so it also proves that growth stops: 15 steps of 96
    // reach exactly 1440 frames, 30 ms.
    while (std::uint32_t add = cushion_growth(48000, cushion)) {
        EXPECT_EQ(add, 96u);
        cushion += add;
        ++steps;
    }
    EXPECT_EQ(cushion, 1440u);
    EXPECT_EQ(steps, 15);
    // At 44100 Hz the last step passes the 1323-frame cap once.
    cushion = 0;
    while (std::uint32_t add = cushion_growth(44100, cushion)) cushion += add;
    // After 15 steps the cushion is 1320, still below 1323, so a 16th step of 88 is granted and it
    // stops at 1408.
    EXPECT_EQ(cushion, 16u * 88u);
}

TEST(MicPumpRules, VoiceIsMixedOverTheSoundsAndClamped) {
    SampleFifo sounds(16);
    const float queued[] = {0.1f, 0.2f, 0.3f};
    sounds.push(queued);
    std::vector<float> out;
    const float voice[] = {0.5f, -0.5f};
    mix_voice_with_sounds(voice, 2, 2.0f, sounds, out);
    ASSERT_EQ(out.size(), 4u);
    // 0.1 + 0.5 × 2 = 1.1 is clamped to 1. Both channels of a frame share one voice sample but
    // take separate sound samples: 0.2 goes to the right channel and 0.3 to the next frame's left,
    // giving 0.3 - 1 = -0.7.
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    EXPECT_FLOAT_EQ(out[1], 1.0f);
    EXPECT_FLOAT_EQ(out[2], -0.7f);
    EXPECT_FLOAT_EQ(out[3], -1.0f);  // the sounds ran out: the voice alone
    EXPECT_TRUE(sounds.empty());
    // A blocked voice (gain 0) leaves the sounds alone.
    sounds.push(queued);
    // Two mono voice samples take just two of the three queued sounds. The output shrinks from
    // four samples to two, so old contents must not remain.
    mix_voice_with_sounds(voice, 1, 0.0f, sounds, out);
    EXPECT_EQ(out, (std::vector<float>{0.1f, 0.2f}));
}

TEST(MicPumpRules, ReplaceFlagAndGains) {
    EXPECT_FALSE(replace_wanted(false, true, 500));
    EXPECT_TRUE(replace_wanted(true, true, 0));
    EXPECT_TRUE(replace_wanted(true, false, 1));
    EXPECT_FALSE(replace_wanted(true, false, 0));

    EXPECT_EQ(mic_gain_to_send(0.0f), 1.0f);
    EXPECT_EQ(mic_gain_to_send(2.5f), 2.5f);
    // 30 dB would be about 31.6, so this checks the upper clamp; -6 dB checks that a boost never
    // turns into a cut.
    EXPECT_EQ(mic_gain_from_boost_db(30.0f), 16.0f);
    EXPECT_EQ(mic_gain_from_boost_db(-6.0f), 1.0f);
    EXPECT_NEAR(mic_gain_from_boost_db(6.0f), 1.9953f, 1e-3);
}

TEST(MicPumpRules, HealthLineOncePerMinuteOnlyWithTrouble) {
    MicHealth h;
    VoiceMeter meter;
    meter.latency_ms = 12.4f;
    int reads = 0;
    auto snapshot = [&] {
        ++reads;
        return meter;
    };
    // Counted before any period began, so the first check must discard it without reporting it.
    h.starvations_since = 4;
    EXPECT_FALSE(health_check(h, 100, 48000, 0, snapshot));  // the first check only schedules
    EXPECT_EQ(h.next_log_ms, 60'100);
    EXPECT_EQ(h.starvations_since, 0u);
    EXPECT_FALSE(health_check(h, 60'099, 48000, 0, snapshot));
    EXPECT_EQ(reads, 1);                                        // not due: no meter read
    EXPECT_FALSE(health_check(h, 60'100, 48000, 0, snapshot));  // a quiet minute

    h.starvations_since = 3;
    // 480 frames at 48000 Hz appear as 10 ms in the line below. This is a running total, unlike
    // the starvation count, which restarts each period.
    h.dropped_tap_frames += 480;
    meter.ai_misses = 7;
    meter.ai_overloads = 1;
    auto line = health_check(h, 120'100, 48000, 96, snapshot);
    ASSERT_TRUE(line);
    EXPECT_EQ(health_line(*line),
              "ses değiştirici sağlık (1 dk): APO eksik 3 · atılan 10 ms · yapay zekâ kaçırdı 7 "
              "kare · sıfırlandı 1 · pay 2 ms · gecikme 12 ms");
    // The same totals a minute later are no news.
    EXPECT_FALSE(health_check(h, 180'100, 48000, 96, snapshot));
    // A rate of 0 is treated as 1, so 5 frames read as 5000 ms and a cushion of 3 as 3000 ms.
    EXPECT_EQ(health_line(0, 5, 0, 0, 3, 0.0f, 0),
              "ses değiştirici sağlık (1 dk): APO eksik 0 · atılan 5000 ms · yapay zekâ kaçırdı "
              "0 kare · sıfırlandı 0 · pay 3000 ms · gecikme 0 ms");
}

TEST(SampleFifo, KeepsOrderAcrossCompactionAndKeepsNewest) {
    SampleFifo q(8);
    std::vector<float> got;
    float next = 0;
    // Each round adds three samples and takes two, so the backlog grows to 20, well past the 8
    // given at construction, and nothing may be lost or reordered.
    for (int round = 0; round < 20; ++round) {
        const float three[] = {next, next + 1, next + 2};
        next += 3;
        q.push(three);
        float v;
        // The count is tested before the pop; the other way round, a third sample would be taken
        // and lost.
        for (int i = 0; i < 2 && q.pop(v); ++i) got.push_back(v);
    }
    float v;
    while (q.pop(v)) got.push_back(v);
    ASSERT_EQ(got.size(), 60u);
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], float(i));
    EXPECT_FALSE(q.pop(v));

    const float five[] = {1, 2, 3, 4, 5};
    q.push(five);
    // Drops 1, 2 and 3 from the front, so the next sample out is 4.
    q.keep_newest(2);
    ASSERT_EQ(q.size(), 2u);
    ASSERT_TRUE(q.pop(v));
    EXPECT_EQ(v, 4.0f);
}

}  // namespace
}  // namespace tulmo::core
