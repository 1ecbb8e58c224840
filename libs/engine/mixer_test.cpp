/*
 * Checks the mixer sample by sample, with both halves driven from the test's own thread so that
 * the order of commands and blocks is fixed. Commands wait in the ring until the next render,
 * which takes them before it mixes, so a test queues first, renders next and then compares the
 * buses with a gain curve worked out by hand. Clips that finish or are refused travel back through
 * the return ring and stay referenced until the handle drains it. The ownership tests follow this
 * through use_count, with 1 meaning that just the test's copy is left.
 */
#include "engine/mixer.h"

#include <cmath>
#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

namespace tulmo::engine {
namespace {

// A constant signal turns the output into the gain curve itself, scaled by a known number. Two
// floats per frame keep the length even, which mixer_play requires.
Clip constant_clip(std::size_t frames, float left, float right) {
    std::vector<float> s(2 * frames);
    for (std::size_t f = 0; f < frames; ++f) {
        s[2 * f] = left;
        s[2 * f + 1] = right;
    }
    return Clip(std::move(s));
}

// Left = f / 2^16 (exact in float, below the limiter), right = −left: the
// output shows which frame played.
float ramp_value(std::size_t f) { return float(f) / 65536.0f; }
// Frame 0 of the ramp is itself zero, so a zero there does not tell a played first frame from
// silence.
Clip ramp_clip(std::size_t frames) {
    std::vector<float> s(2 * frames);
    for (std::size_t f = 0; f < frames; ++f) {
        s[2 * f] = ramp_value(f);
        s[2 * f + 1] = -ramp_value(f);
    }
    return Clip(std::move(s));
}

// The braces fill PlayParams by position: volume, delay, to_mic, to_speaker, looped. Reordering
// those fields would silently change the plays in these tests, since the three flags are all bool.
PlayParams mic(float volume = 1.0f) { return {volume, 0, true, false, false}; }

struct Rig {
    Rig() : Rig(mixer_new()) {}
    // Both halves must come from one mixer_new call, because they share the rings and the epoch
    // counter. Taking the pair by value lets each half be moved out of it.
    explicit Rig(std::pair<MixerHandle, Mixer> p) : h(std::move(p.first)), m(std::move(p.second)) {}

    // Renders `frames` frames in one block; returns bus A (bus B kept in `b`).
    std::vector<float> render(std::size_t frames) {
        // 7.0 lies far above the limiter ceiling, so a sample that the render failed to overwrite
        // cannot pass for output.
        std::vector<float> a(2 * frames, 7.0f);
        b.assign(2 * frames, 7.0f);
        fed = mixer_render(m, a, b);
        return a;
    }
    void play(std::uint64_t id, Clip c, PlayParams p) {
        // A failed ASSERT leaves this helper but not the calling test, which carries on without
        // the voice.
        ASSERT_TRUE(mixer_play(h, id, std::move(c), p).has_value());
    }

    // Members are destroyed in reverse order, so the mixer goes before the handle and its voices'
    // clips reach the return ring while the handle still exists.
    MixerHandle h;
    Mixer m;
    std::vector<float> b;
    bool fed = false;
};

TEST(Mixer, FadeInRampsOver120FramesAndFeedsOnlyItsBus) {
    Rig r;
    r.play(1, constant_clip(1000, 0.5f, -0.25f), mic(0.8f));
    auto a = r.render(200);
    EXPECT_TRUE(r.fed);
    for (std::size_t k = 0; k < 200; ++k) {
        // Frame 60 has gain 60/120, so its left sample is 0.5 * 0.8 * 0.5 = 0.2.
        const float g = k < 120 ? float(k) / 120.0f : 1.0f;
        EXPECT_NEAR(a[2 * k], 0.5f * 0.8f * g, 1e-7) << k;
        EXPECT_NEAR(a[2 * k + 1], -0.25f * 0.8f * g, 1e-7) << k;
        EXPECT_EQ(r.b[2 * k], 0.0f);
    }
    EXPECT_EQ(a[0], 0.0f);  // the first frame after a start is silent
    EXPECT_EQ(a[2 * 120], 0.5f * 0.8f);
}

TEST(Mixer, SameOutputInOneBlockFramewiseAndUnevenBlocks) {
    auto run = [](const std::vector<std::size_t>& blocks) {
        Rig r;
        // The voice waits 33 frames and wraps at output frame 733. The stop at 1200 finds it at
        // clip frame 467, so it ends after the 233 frames left in the clip, at 1433, before its
        // 480-frame fade is over.
        r.play(1, ramp_clip(700), {0.9f, 33, true, true, true});
        r.play(2, constant_clip(300, 0.3f, 0.3f), {1.0f, 0, true, false, false});
        std::vector<float> out;
        std::size_t done = 0;
        for (std::size_t n : blocks) {
            auto a = r.render(n);
            out.insert(out.end(), a.begin(), a.end());
            done += n;
            // A block list needs a boundary at exactly 1200 frames, or the stop is never sent. The
            // uneven list reaches it with 7 + 13 + 480 + 100 + 600.
            if (done == 1200) {
                EXPECT_TRUE(r.h.push(MixerCommand::stop(1)));
            }
        }
        return out;
    };
    std::vector<std::size_t> one = {1200, 1000};
    std::vector<std::size_t> uneven = {7, 13, 480, 100, 600, 1, 999};
    std::vector<std::size_t> single(2200, 1);
    const auto ref = run(one);
    ASSERT_EQ(ref.size(), 4400u);
    // The comparison is bit for bit, so delay, fades and loop position must carry over block
    // boundaries without any change in rounding.
    EXPECT_EQ(run(uneven), ref);
    EXPECT_EQ(run(single), ref);
}

TEST(Mixer, StopFadesToSilenceInExactly480Frames) {
    Rig r;
    Clip clip = constant_clip(4000, 0.5f, 0.5f);
    r.play(7, clip, {1.0f, 0, true, false, true});
    r.render(200);
    ASSERT_TRUE(r.h.push(MixerCommand::stop(7)));
    auto a = r.render(600);
    // The fade starts at full gain and its last audible frame, 479, has gain 1/480.
    for (std::size_t i = 0; i < 480; ++i) EXPECT_FLOAT_EQ(a[2 * i], 0.5f * (480 - i) / 480.0f) << i;
    for (std::size_t i = 480; i < 600; ++i) EXPECT_EQ(a[2 * i], 0.0f) << i;
    EXPECT_EQ(r.m.voice_count(), 0u);
    EXPECT_EQ(r.h.drain_returns(), 1u);
    EXPECT_EQ(clip.use_count(), 1u);
}

TEST(Mixer, StoppedLoopingVoiceEndsAtTheClipEndDuringItsFade) {
    Rig r;
    r.play(1, ramp_clip(300), {1.0f, 0, true, false, true});
    r.render(250);
    ASSERT_TRUE(r.h.push(MixerCommand::stop(1)));
    auto a = r.render(480);
    // The stop comes at frame 250, which leaves 50 frames. The last, frame 299, plays at i = 49
    // with gain 431/480, and a stopping voice does not wrap back to frame 0.
    EXPECT_EQ(a[2 * 49], ramp_value(299) * (480 - 49) / 480.0f);
    for (std::size_t i = 50; i < 480; ++i) ASSERT_EQ(a[2 * i], 0.0f) << i;
    EXPECT_EQ(r.m.voice_count(), 0u);
}

TEST(Mixer, DelayedVoiceStoppedBeforeItStartsMakesNoSound) {
    Rig r;
    r.play(3, constant_clip(100, 0.5f, 0.5f), {1.0f, 1000, true, false, false});
    auto a = r.render(10);
    ASSERT_TRUE(r.h.push(MixerCommand::stop(3)));
    // 990 frames of delay remain, so this block is long enough to expose a clip that started in
    // spite of the stop.
    auto b = r.render(2000);
    for (float s : a) EXPECT_EQ(s, 0.0f);
    for (float s : b) EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(r.m.voice_count(), 0u);
}

TEST(Mixer, PauseParksThenResumeFadesInFromTheParkedPosition) {
    Rig r;
    r.play(5, ramp_clip(4000), mic());
    r.render(300);
    ASSERT_TRUE(mixer_set_paused(r.h, 5, true).has_value());
    auto a = r.render(600);
    // The clip keeps advancing during the pause fade, from frame 300 to 779, so the voice parks at
    // 780 and resumes there.
    for (std::size_t i = 0; i < 480; ++i)
        EXPECT_FLOAT_EQ(a[2 * i], ramp_value(300 + i) * (480 - i) / 480.0f) << i;
    for (std::size_t i = 480; i < 600; ++i) EXPECT_EQ(a[2 * i], 0.0f);
    // The flag is false for the whole block in which the voice parks, although the first 480
    // frames of that block were audible.
    EXPECT_FALSE(r.fed);  // the parked voice does not feed the microphone
    auto parked = r.render(100);
    for (float s : parked) EXPECT_EQ(s, 0.0f);
    EXPECT_FALSE(r.fed);

    ASSERT_TRUE(mixer_set_paused(r.h, 5, false).has_value());
    auto b = r.render(200);
    EXPECT_TRUE(r.fed);
    for (std::size_t k = 0; k < 200; ++k) {
        // Written as one minus the remaining share because, for small k, this rounds differently
        // from k / 120 by more than EXPECT_FLOAT_EQ tolerates.
        const float g = k < 120 ? 1.0f - float(120 - k) / 120.0f : 1.0f;
        EXPECT_FLOAT_EQ(b[2 * k], ramp_value(780 + k) * g) << k;
    }
}

// A caller that stops rendering when there is no work must lose nothing: a
// queued play, a delayed voice, a fade, a parked voice that the epoch stops.
TEST(Mixer, HasWorkUntilOnlySilenceIsLeft) {
    Rig r;
    EXPECT_FALSE(mixer_has_work(r.m));
    r.play(1, constant_clip(100, 0.1f, 0.1f), {1.0f, 200, true, false, false});
    EXPECT_TRUE(mixer_has_work(r.m));  // the command alone
    r.render(150);
    EXPECT_TRUE(mixer_has_work(r.m));  // still waiting out its delay
    // 50 frames of delay and 100 of clip fit in these 300, so the voice ends inside the block.
    r.render(300);
    EXPECT_TRUE(r.fed);
    EXPECT_FALSE(mixer_has_work(r.m));  // played to its end

    r.play(2, constant_clip(4000, 0.1f, 0.1f), mic());
    r.render(100);
    ASSERT_TRUE(mixer_set_paused(r.h, 2, true).has_value());
    EXPECT_TRUE(mixer_has_work(r.m));
    r.render(600);                      // the pause fade, then parked
    EXPECT_FALSE(mixer_has_work(r.m));  // parked: nothing changes until a command
    r.h.advance_epoch();
    EXPECT_TRUE(mixer_has_work(r.m));  // the stop-all must still end it
    // Ten frames are enough, because a parked voice is already silent and needs no 480-frame stop
    // fade.
    r.render(10);
    EXPECT_FALSE(mixer_has_work(r.m));
    EXPECT_EQ(r.h.drain_returns(), 1u);  // the first came back with the second play
}

TEST(Mixer, ResumeDuringThePauseFadeContinuesAtFullGain) {
    Rig r;
    r.play(5, constant_clip(4000, 0.5f, 0.5f), mic());
    r.render(200);
    ASSERT_TRUE(mixer_set_paused(r.h, 5, true).has_value());
    r.render(100);
    ASSERT_TRUE(mixer_set_paused(r.h, 5, false).has_value());
    auto a = r.render(10);
    // After 100 frames the fade had come down to 380/480. Resuming drops it at once, without the
    // fade-in that a parked voice gets.
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(a[2 * i], 0.5f);
}

TEST(Mixer, SeekBeyondTheEndFinishesOrRestartsLoop) {
    Rig r;
    r.play(1, ramp_clip(500), mic());
    // Feeding bus B alone keeps this voice apart from the first, so each bus shows one outcome.
    r.play(2, ramp_clip(500), {1.0f, 0, false, true, true});
    r.render(10);
    ASSERT_TRUE(r.h.push(MixerCommand::seek(1, 1'000'000)));
    ASSERT_TRUE(r.h.push(MixerCommand::seek(2, 1'000'000)));
    auto a = r.render(130);
    for (float s : a) EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(r.m.voice_count(), 1u);
    for (std::size_t k = 0; k < 130; ++k) {
        // The seek starts a new 120-frame fade-in, although the first one had run for just 10
        // frames.
        const float g = k < 120 ? 1.0f - float(120 - k) / 120.0f : 1.0f;
        EXPECT_FLOAT_EQ(r.b[2 * k], ramp_value(k) * g) << k;
    }
}

TEST(Mixer, VolumeCommandAppliesAtOnceAndUnknownIdsAreIgnored) {
    Rig r;
    r.play(1, constant_clip(4000, 0.5f, 0.5f), mic());
    r.render(200);
    ASSERT_TRUE(r.h.push(MixerCommand::set_voice_volume(1, 0.25f)));
    ASSERT_TRUE(r.h.push(MixerCommand::stop(99)));
    ASSERT_TRUE(r.h.push(MixerCommand::seek(98, 0)));
    auto a = r.render(4);
    // 0.5 * 0.25, reached on the very first frame: a volume change is not smoothed.
    EXPECT_EQ(a[0], 0.125f);
    EXPECT_EQ(r.m.voice_count(), 1u);
}

TEST(Mixer, SixtyFifthVoiceIsReturnedUnplayed) {
    Rig r;
    std::vector<Clip> clips;
    for (int i = 0; i < 65; ++i) {
        clips.push_back(constant_clip(1000, 0.001f, 0.001f));
        r.play(100 + i, clips.back(), mic());
    }
    // All 65 plays are taken in this block. The voice vector has room reserved for 64, and growing
    // it would allocate on the audio thread, so the last clip is handed back instead.
    r.render(16);
    EXPECT_EQ(r.m.voice_count(), kMaxVoices);
    EXPECT_EQ(clips[64].use_count(), 2u);  // ours and the return ring's
    EXPECT_EQ(r.h.drain_returns(), 1u);
    EXPECT_EQ(clips[64].use_count(), 1u);
    EXPECT_EQ(clips[0].use_count(), 2u);  // ours and the voice's
}

TEST(Mixer, LimiterCatchesAPeakAndRecoversWithIts7200SampleConstant) {
    Rig r;
    std::vector<float> s(2 * 20000, 0.1f);
    // Frame 200 lies past the fade-in, so the peak reaches the limiter at its full 2.0.
    s[2 * 200] = 2.0f;
    s[2 * 200 + 1] = -1.0f;
    r.play(1, Clip(std::move(s)), mic());
    auto a = r.render(10000);
    EXPECT_EQ(a[2 * 200], 0.8912509f);
    // Both channels share one gain, set by the louder: 0.8912509 / 2 is about 0.446, which also
    // scales the right sample of -1.
    EXPECT_EQ(a[2 * 200 + 1], -0.8912509f / 2.0f);
    float g = 0.8912509f / 2.0f;
    for (std::size_t f = 201; f < 10000; ++f) {
        // The gain recovers before it is applied, so frame 201 already includes one release step.
        g = g + (1.0f - g) * kLimiterRelease;
        ASSERT_EQ(a[2 * f], 0.1f * g) << f;
    }
    // After one time constant the remaining reduction has shrunk by 1/e.
    const double left = 1.0 - double(a[2 * (200 + 7200)]) / 0.1;
    // The reduction starts at about 0.554 and is down to about 0.204 after 7200 frames.
    EXPECT_NEAR(left / (1.0 - 0.8912509 / 2.0), std::exp(-1.0), 2e-3);
    // The gain carries into the next block.
    auto next = r.render(1);
    // The gain is still near 0.86 here, 9800 frames after the peak.
    EXPECT_LT(next[0], 0.1f);
}

TEST(Mixer, BusGainsScaleTheirBusOnly) {
    Rig r;
    r.play(1, constant_clip(4000, 0.5f, 0.5f), {1.0f, 0, true, true, false});
    ASSERT_TRUE(mixer_set_bus_gain(r.h, kBusB, 0.5f).has_value());
    auto a = r.render(200);
    EXPECT_EQ(a[2 * 150], 0.5f);
    EXPECT_EQ(r.b[2 * 150], 0.25f);
    EXPECT_EQ(r.m.gain_b(), 0.5f);
    EXPECT_EQ(r.m.gain_a(), 1.0f);
}

TEST(Mixer, ZeroFrameBlockAppliesCommandsAndReportsFed) {
    Rig r;
    r.play(1, constant_clip(4000, 0.5f, 0.5f), mic());
    r.play(2, constant_clip(4000, 0.5f, 0.5f), {1.0f, 0, false, true, false});
    r.render(0);
    EXPECT_TRUE(r.fed);
    EXPECT_EQ(r.m.voice_count(), 2u);
    ASSERT_TRUE(r.h.push(MixerCommand::stop(1)));
    r.render(0);
    EXPECT_TRUE(r.fed);  // stopping, not parked
    r.render(481);
    EXPECT_EQ(r.m.voice_count(), 1u);
    r.render(0);
    // The voice that is left feeds the speaker alone, and the flag reports the microphone bus.
    EXPECT_FALSE(r.fed);
}

TEST(Mixer, EpochStopsPlayingVoicesAndRefusesQueuedOlderPlays) {
    Rig r;
    Clip old = constant_clip(4000, 0.5f, 0.5f);
    r.play(1, constant_clip(4000, 0.5f, 0.5f), {1.0f, 0, true, false, true});
    r.render(200);
    r.play(2, old, mic());  // stamped with epoch 0, still queued
    EXPECT_EQ(r.h.advance_epoch(), 1u);
    // 480 frames of stop fade plus one that must be silent.
    auto a = r.render(481);
    EXPECT_EQ(a[0], 0.5f);
    EXPECT_EQ(a[2 * 480], 0.0f);
    EXPECT_EQ(r.m.voice_count(), 0u);
    // One reference from the voice that faded out, one from the play that was refused for its old
    // epoch.
    EXPECT_EQ(r.h.drain_returns(), 2u);
    EXPECT_EQ(old.use_count(), 1u);
    r.play(3, constant_clip(4000, 0.5f, 0.5f), mic());  // new epoch plays
    r.render(1);
    EXPECT_EQ(r.m.voice_count(), 1u);
}

TEST(Mixer, OddClipIsRefusedEvenWhenTheRingIsFull) {
    Rig r;
    for (std::size_t i = 0; i < kMixerRingCapacity; ++i)
        ASSERT_TRUE(r.h.push(MixerCommand::stop(1)));
    Clip odd(std::vector<float>(3, 0.1f));
    auto res = mixer_play(r.h, 1, odd, mic());
    ASSERT_FALSE(res.has_value());
    // The ring is full as well, so this error shows that the length is checked first.
    EXPECT_EQ(res.error(), MixerError::OddSampleCount);
    EXPECT_EQ(odd.use_count(), 1u);

    Clip even = constant_clip(10, 0.1f, 0.1f);
    res = mixer_play(r.h, 2, even, mic());
    ASSERT_FALSE(res.has_value());
    EXPECT_EQ(res.error(), MixerError::QueueFull);
    // The call took over a second reference and dropped it when the push failed.
    EXPECT_EQ(even.use_count(), 1u);
    EXPECT_FALSE(r.h.push(MixerCommand::stop(1)));

    const base::Error odd_text = odd_clip_error(MixerError::OddSampleCount);
    EXPECT_EQ(odd_text.text(), "klip bozuk (tek sayıda örnek)");
    EXPECT_EQ(odd_text.code(), 3);
    const base::Error full = odd_clip_error(MixerError::QueueFull);
    EXPECT_EQ(full.text(), "ses motoru yanıt vermiyor (komut kuyruğu dolu)");
    EXPECT_EQ(full.code(), 4);
}

TEST(Mixer, FullReturnRingHoldsCommandsAndFinishedVoices) {
    Rig r;
    for (int i = 0; i < 64; ++i) r.play(i, constant_clip(10, 0.001f, 0.001f), mic());
    r.render(2);  // 64 voices, none finished yet
    for (std::size_t i = 0; i < kMixerRingCapacity; ++i)
        r.play(1000 + i, constant_clip(10, 0.001f, 0.001f), mic());
    // Commands are taken before the voices are mixed, so all 64 slots are still occupied when the
    // 256 plays arrive, even though those voices reach their end later in this same block.
    r.render(20);                       // 256 refused plays fill the return ring
    EXPECT_EQ(r.m.voice_count(), 64u);  // finished, but kept until there is room
    // Setting a gain does not drain the return ring as a successful mixer_play does, so the ring
    // stays full.
    ASSERT_TRUE(mixer_set_bus_gain(r.h, kBusA, 0.5f).has_value());
    r.render(1);
    EXPECT_EQ(r.m.gain_a(), 1.0f);  // not taken while the return ring is full
    EXPECT_EQ(r.h.drain_returns(), kMixerRingCapacity);
    // The drain made room for the 64 finished clips, so the voices can leave and commands are
    // taken again.
    r.render(1);
    EXPECT_EQ(r.m.gain_a(), 0.5f);
    EXPECT_EQ(r.m.voice_count(), 0u);
    EXPECT_EQ(r.h.drain_returns(), 64u);
}

TEST(Mixer, DroppedHalvesGiveEveryClipBack) {
    Clip queued = constant_clip(100, 0.1f, 0.1f);
    Clip playing = constant_clip(100, 0.1f, 0.1f);
    {
        Rig r;
        r.play(1, playing, mic());
        r.render(1);
        r.play(2, queued, mic());
        {
            Mixer gone = std::move(r.m);
        }  // the audio thread ended: its voice comes back through the ring
        // The voice's reference now sits in the return ring and counts until it is drained.
        EXPECT_EQ(playing.use_count(), 2u);
        EXPECT_EQ(r.h.drain_returns(), 1u);
        EXPECT_EQ(playing.use_count(), 1u);
        // The handle keeps working until the command ring is full.
        std::size_t pushed = 0;
        while (r.h.push(MixerCommand::stop(1))) ++pushed;
        // The play that no mixer took still holds one of the 256 slots.
        EXPECT_EQ(pushed, kMixerRingCapacity - 1);
        EXPECT_EQ(queued.use_count(), 2u);
    }
    EXPECT_EQ(queued.use_count(), 1u);  // freed with the ring, still queued
}

TEST(MixerCommand, FixedLayout) {
    MixerCommand c = MixerCommand::play(77, Clip(), {0.5f, 9, true, false, true}, 3);
    EXPECT_EQ(c.kind, MixerCommandKind::Play);
    // A play keeps its id in word2, because its word1 holds the delay and flags. The other voice
    // commands keep the id in word1.
    EXPECT_EQ(c.voice_id(), 77u);
    EXPECT_EQ(c.word1.play.delay, 9u);
    EXPECT_EQ(c.word1.play.to_mic, 1);
    EXPECT_EQ(c.word1.play.looped, 1);
    EXPECT_EQ(c.epoch, 3u);
    EXPECT_EQ(MixerCommand::seek(5, 123).word2, 123u);
    EXPECT_EQ(MixerCommand::pause(5, true).flag, 1);
    EXPECT_EQ(MixerCommand::set_bus_gain(kBusB, 0.5f).flag, 1);
    EXPECT_EQ(offsetof(MixerCommand, value), 4u);
    EXPECT_EQ(offsetof(MixerCommand, word1), 8u);
    EXPECT_EQ(offsetof(MixerCommand, word2), 16u);
    EXPECT_EQ(offsetof(MixerCommand, clip_len), 40u);
}

}  // namespace
}  // namespace tulmo::engine
