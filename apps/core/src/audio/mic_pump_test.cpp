#include "audio/mic_pump.h"

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "feed/testing/section_fixture.h"
#include "feed/testing/stand_in_component.h"

#include "audio/mic_shared.h"

namespace tulmo::core {
namespace {

using feed::testing::StandInComponent;

// A stereo sine clip of `ms` milliseconds at 48000 Hz.
engine::Clip sine_clip(int ms, double hz = 440.0, double amp = 0.4) {
    const std::size_t frames = std::size_t(ms) * 48;
    std::vector<float> s(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        s[2 * i] = s[2 * i + 1] =
            float(amp * std::sin(2 * std::numbers::pi * hz * double(i) / 48000.0));
    }
    return engine::Clip(std::move(s));
}

void play_to_mic(engine::MixerHandle& handle, engine::Clip clip, std::uint64_t id = 1) {
    engine::PlayParams params;
    params.to_mic = true;
    ASSERT_TRUE(engine::mixer_play(handle, id, std::move(clip), params));
}

class MicPumpTest : public feed::testing::SectionFixture {
  protected:
    void SetUp() override {
        SectionFixture::SetUp();
        shared = mic_shared_new();
        auto [h, m] = engine::mixer_new();
        handle.emplace(std::move(h));
        pump.emplace(std::move(m), shared);
        auto f = feed::feed_open_or_create();
        ASSERT_TRUE(f) << f.error().text();
        feed.emplace(std::move(*f));
    }

    void attach(std::uint32_t rate, std::uint32_t channels) {
        auto c = StandInComponent::attach(rate, channels);
        ASSERT_TRUE(c) << c.error().text();
        component.emplace(std::move(*c));
        auto t = feed::tap_open();
        ASSERT_TRUE(t) << t.error().text();
        tap.emplace(std::move(*t));
    }

    // Plays the chain thread's part before each tick: a chain for the
    // wanted rate and the current settings is ready by the next block.
    void tick() {
        prepare_voice_chain(*shared);
        mic_pump_tick(*pump, &*feed, tap ? &*tap : nullptr, now);
    }

    // One 10 ms processing call of the component with `mic` as its input
    // value on every channel; answers its output.
    std::vector<float> process(float mic = 0.0f) {
        const auto rate = std::uint32_t(component->feed().apo_rate);
        const std::uint32_t ch = component->feed().apo_channels;
        std::vector<float> in(std::size_t(rate / 100) * ch, mic), out(in.size());
        component->process(in, out);
        return out;
    }

    // Runs `ms` of time: a pump tick every 2 ms, a component call every 10.
    void run(int ms, std::vector<float>* heard = nullptr, float mic = 0.0f) {
        for (int i = 0; i < ms; i += 2) {
            tick();
            now += 2;
            if (now % 10 == 0) {
                auto out = process(mic);
                if (heard) heard->insert(heard->end(), out.begin(), out.end());
            }
        }
    }

    std::uint8_t route_state() const { return shared->route.route_state.load(); }

    std::shared_ptr<MicShared> shared;
    std::optional<engine::MixerHandle> handle;
    std::optional<MicPump> pump;
    std::optional<feed::FeedSection> feed;
    std::optional<StandInComponent> component;
    std::optional<feed::TapReader> tap;
    std::int64_t now = 0;
};

TEST_F(MicPumpTest, WithoutAFeedTheMixerStillKeepsRealTime) {
    play_to_mic(*handle, sine_clip(100));
    for (now = 0; now <= 90; now += 10) mic_pump_tick(*pump, nullptr, nullptr, now);
    EXPECT_EQ(route_state(), std::uint8_t(MicRouteState::NoApo));
    EXPECT_EQ(pump->mixer.voice_count(), 1u);  // 90 ms of a 100 ms sound
    for (; now <= 130; now += 10) mic_pump_tick(*pump, nullptr, nullptr, now);
    EXPECT_EQ(pump->mixer.voice_count(), 0u);
    EXPECT_EQ(voice_state(*shared), VoiceChangerState::Off);
}

TEST_F(MicPumpTest, AddingModeAt44100HzCarriesTheResampledMixerOutput) {
    attach(44100, 2);
    play_to_mic(*handle, sine_clip(300));
    // The same sound through a second mixer and a fresh resampler: what the
    // component must take out of the feed.
    std::vector<float> expected;
    {
        auto [h2, m2] = engine::mixer_new();
        play_to_mic(h2, sine_clip(300));
        auto r = mic_resampler_new(44100, 2);
        ASSERT_TRUE(r);
        std::vector<float> a(960), b(960);
        while (engine::mixer_render(m2, a, b)) {
            auto out = resample_block(*r, a);
            ASSERT_TRUE(out);
            ASSERT_EQ(out->size(), 882u);
            expected.insert(expected.end(), out->begin(), out->end());
        }
    }

    std::vector<float> heard;
    std::int64_t last_write = feed->header()->write_pos;
    for (int i = 0; i < 200; ++i) {
        tick();
        const std::int64_t w = feed->header()->write_pos;
        EXPECT_EQ((w - last_write) % 441, 0) << "tick " << i;
        last_write = w;
        if (pump->sound_flowing) {
            EXPECT_GE(feed->buffered(), 1323u) << "tick " << i;
        }
        now += 2;
        if (now % 10 == 0) {
            auto out = process();
            heard.insert(heard.end(), out.begin(), out.end());
        }
    }
    EXPECT_EQ(route_state(), std::uint8_t(MicRouteState::Live));
    EXPECT_EQ(mic_output_format(*shared), (MicFormat{44100, 2}));
    ASSERT_GE(heard.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(heard[i], expected[i]) << i;
    for (std::size_t i = expected.size(); i < heard.size(); ++i) ASSERT_EQ(heard[i], 0.0f) << i;
}

TEST_F(MicPumpTest, ReplaceBitFollowsBlockVoice) {
    attach(48000, 2);
    set_block_voice(*shared, true);
    run(20);
    EXPECT_EQ(component->flags() & feed::kFlagReplace, 0u);  // nothing playing
    play_to_mic(*handle, sine_clip(100));
    run(20);
    EXPECT_NE(component->flags() & feed::kFlagReplace, 0u);
    // While the sound plays the component hears the sound, not the voice.
    auto out = process(0.9f);
    EXPECT_LT(std::abs(out[0]), 0.5f);
    run(160);
    EXPECT_EQ(pump->mixer.voice_count(), 0u);
    EXPECT_EQ(feed->buffered(), 0u);
    EXPECT_EQ(component->flags() & feed::kFlagReplace, 0u);
    EXPECT_EQ(process(0.25f)[0], 0.25f);  // the voice is back

    // Off: never set.
    set_block_voice(*shared, false);
    play_to_mic(*handle, sine_clip(50), 2);
    run(20);
    EXPECT_EQ(component->flags() & feed::kFlagReplace, 0u);
}

TEST_F(MicPumpTest, MicGainIsSentOnceAndZeroMeansUnity) {
    attach(48000, 2);
    run(4);
    EXPECT_EQ(feed->header()->mic_gain, 1.0f);
    set_voice_boost_db(*shared, 30.0f);
    run(4);
    EXPECT_EQ(feed->header()->mic_gain, 16.0f);
    shared->route.mic_gain.store(0.0f);
    run(4);
    EXPECT_EQ(feed->header()->mic_gain, 1.0f);
}

// An active voice: a selected effect (here a neutral one) on.
VoiceFxSnapshot active_voice() {
    VoiceFxSnapshot s;
    s.enabled = true;
    s.params = VoiceParams{};
    return s;
}

TEST_F(MicPumpTest, ModifierModeStartsWithSilenceAndGrowsTheCushionWhenStarved) {
    attach(48000, 2);
    store_voice_snapshot(*shared, active_voice());
    // The first tick enters modifier mode: 288 + 480 frames of silence,
    // then the voice as it arrives.
    const std::int64_t w0 = feed->header()->write_pos;
    tick();
    now += 2;
    EXPECT_TRUE(pump->modifier_active);
    EXPECT_EQ(voice_state(*shared), VoiceChangerState::Active);
    EXPECT_NE(component->flags() & feed::kFlagModifier, 0u);
    EXPECT_EQ(feed->header()->write_pos, w0 + 768);
    const float* ring = feed->ring();
    for (std::int64_t p = w0; p < w0 + 768; ++p) ASSERT_EQ(ring[p % 96000 * 8], 0.0f) << p;
    run(20, nullptr, 0.5f);
    EXPECT_GT(feed->header()->write_pos, w0 + 768);
    EXPECT_FLOAT_EQ(ring[(w0 + 768) % 96000 * 8], 0.5f);  // the chain's first sample
    EXPECT_EQ(pump->cushion, 0u);

    // The component now hears the voice in place of the microphone.
    std::vector<float> heard;
    run(60, &heard, 0.5f);
    // Through the chain, whose DC blocker lowers the constant test level.
    EXPECT_GT(heard.back(), 0.0f);
    EXPECT_LT(heard.back(), 0.5f);

    // Every tick that sees the starvation count grow adds 2 ms, up to 30 ms.
    for (int i = 0; i < 20; ++i) {
        const std::int64_t before = feed->header()->write_pos;
        const std::uint32_t cushion = pump->cushion;
        feed->header()->starvations += 1;
        tick();
        now += 2;
        if (cushion < 1440) {
            EXPECT_EQ(pump->cushion, cushion + 96) << i;
            EXPECT_GE(feed->header()->write_pos - before, 96) << i;
        } else {
            EXPECT_EQ(pump->cushion, 1440u) << i;
        }
    }
    EXPECT_EQ(pump->health.starvations_since, 20u);
}

TEST_F(MicPumpTest, NeutralVoiceLeavesModifierModeForPreview) {
    attach(48000, 2);
    store_voice_snapshot(*shared, active_voice());
    run(40, nullptr, 0.3f);
    ASSERT_TRUE(pump->modifier_active);
    VoiceFxSnapshot s;
    s.enabled = true;
    s.monitor = true;  // still wanted: the voice is monitored
    store_voice_snapshot(*shared, s);
    run(2, nullptr, 0.3f);
    EXPECT_EQ(component->flags() & feed::kFlagModifier, 0u);
    EXPECT_NE(component->flags() & feed::kFlagTapWanted, 0u);
    EXPECT_EQ(voice_state(*shared), VoiceChangerState::Preview);
    // The monitor carries the voice to the speaker.
    auto consumer = take_monitor_buffer(*shared);
    run(30, nullptr, 0.3f);
    // After the crossfade from the processed voice, the untouched one.
    std::optional<float> last;
    while (auto v = consumer.pop()) last = v;
    ASSERT_TRUE(last);
    EXPECT_FLOAT_EQ(*last, 0.3f);
}

TEST_F(MicPumpTest, ComponentStopsTappingWithoutHeartbeat) {
    attach(48000, 2);
    store_voice_snapshot(*shared, active_voice());
    run(40, nullptr, 0.3f);
    ASSERT_TRUE(component->tapping());
    // The core stops ticking: no heartbeat.
    for (int i = 1; i < 30; ++i) {
        process(0.3f);
        ASSERT_TRUE(component->tapping()) << i;
    }
    auto out = process(0.3f);
    EXPECT_FALSE(component->tapping());
    // Back to plain adding: the microphone is heard again.
    out = process(0.3f);
    EXPECT_FLOAT_EQ(out[0], 0.3f);
    run(2, nullptr, 0.3f);
    process(0.3f);
    EXPECT_TRUE(component->tapping());
}

TEST_F(MicPumpTest, WantedWithoutTapIsWaitingThenNeedsUpdate) {
    attach(48000, 2);
    tap.reset();
    VoiceFxSnapshot s;
    s.monitor = true;
    store_voice_snapshot(*shared, s);
    run(1400);
    EXPECT_EQ(voice_state(*shared), VoiceChangerState::Waiting);
    run(200);
    EXPECT_EQ(voice_state(*shared), VoiceChangerState::NeedsUpdate);
    // An older component that cannot tap.
    component->set_can_tap(false);
    auto t = feed::tap_open();
    ASSERT_TRUE(t);
    tap.emplace(std::move(*t));
    run(4);
    EXPECT_EQ(voice_state(*shared), VoiceChangerState::NeedsUpdate);
}

TEST_F(MicPumpTest, ComponentThatStopsGoesIdleAndFlagsAreCleared) {
    attach(48000, 2);
    set_block_voice(*shared, true);
    play_to_mic(*handle, sine_clip(1000));
    run(40);
    ASSERT_NE(component->flags() & feed::kFlagReplace, 0u);
    // No more processing calls: idle within 250 ms.
    for (int i = 0; i < 130; ++i, now += 2) tick();
    EXPECT_EQ(route_state(), std::uint8_t(MicRouteState::Idle));
    EXPECT_EQ(component->flags(), 0u);
}

}  // namespace
}  // namespace tulmo::core
