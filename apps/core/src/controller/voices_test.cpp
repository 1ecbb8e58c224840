/*
 * Drives the voice functions on a fake clock and checks the Controller's tables, the published
 * events and, in the reaping test, the voices the speaker mixer holds. Each test builds its own
 * VoiceFixture, subscribes before the first play where it needs events, and holds the Controller
 * lock while it calls the functions. The clock moves through advance and the mixer through render,
 * so a deadline can pass while the mixer still holds the voice.
 */
#include "controller/voices.h"

#include <gtest/gtest.h>

#include "controller/play.h"
#include "controller/testing/controller_testing.h"

namespace tulmo::core {
namespace {

using namespace std::chrono_literals;
using base::Json;
using testing::TestCore;

// A core on the fake clock with sound 1 (1 s), sound 2 (0.04 s, shorter than
// a seek's tail) and sound 3 (1 s, looped).
struct VoiceFixture {
    VoiceFixture() {
        core.use_fake_clock();
        add(1, 1.0, false);
        add(2, 0.04, false);
        add(3, 1.0, true);
    }
    // The guard is a temporary that lives until the end of the call, so the lock is free again
    // before a test takes it.
    void add(std::int64_t id, double seconds, bool looped) {
        testing::add_sine_sound(lock()->library, core.dirs.data(), id, seconds, looped);
    }
    ControllerGuard lock() { return lock_controller(core.state); }
    // Uses EXPECT, because a gtest ASSERT needs a function returning void; a failed play gives
    // voice 0.
    std::uint64_t play(ControllerGuard& c, std::int64_t id) {
        auto v = play_sound(c, id, PlayTarget::Speaker, 0);
        EXPECT_TRUE(v);
        return v.value_or(0);
    }
    TestCore core;
};

// Empty for a success, so comparing with a message also fails when the call unexpectedly
// succeeded.
std::string error_text(const auto& r) { return r ? "" : format_command_error(r.error()); }

TEST(Voices, SeekLandsWithinTheClipAndMovesTheDeadline) {
    VoiceFixture f;
    auto rx = f.core.state->event_sender().subscribe();
    ControllerGuard c = f.lock();
    const auto voice = f.play(c, 1);
    const auto short_voice = f.play(c, 2);
    struct Case {
        std::uint64_t voice;
        std::uint64_t ms;
        std::uint64_t position;
    };
    // Sound 1 has 48000 frames, so 5000 is cut to frame 45600, which is 950 ms. Sound 2 has 1920
    // frames, fewer than the 2400 of the tail, so its seek goes to 0.
    const Case cases[] = {
        {voice, 0, 0}, {voice, 400, 400}, {voice, 5000, 950}, {short_voice, 20, 0}};
    for (const auto& k : cases) {
        auto position = seek_voice(c, k.voice, k.ms);
        ASSERT_TRUE(position) << error_text(position);
        EXPECT_EQ(*position, k.position) << k.ms;
    }
    // The last seek of this voice, to 950 of 1000 ms, decides.
    EXPECT_EQ(c->voice_deadlines.at(voice), c->now() + 50ms);
    auto events = testing::drain_events(rx);
    // Index 3, because two voice_started events and the seek to 0 come first.
    EXPECT_EQ(events[3], (Json{{"type", "voice_seeked"},
                               {"voice", voice},
                               {"offset_ms", 400},
                               {"duration_ms", 600},
                               {"length_ms", 1000}}));
    // Ended, unknown: refused, nothing published.
    f.core.advance(100ms);
    // The 100 ms went past the 50 that were left. The clip is still listed, as nothing has been
    // reaped, so the deadline alone causes the refusal.
    EXPECT_EQ(error_text(seek_voice(c, voice, 0)), "bu ses artık çalmıyor");
    EXPECT_EQ(error_text(seek_voice(c, 77, 0)), "bu ses artık çalmıyor");
    EXPECT_TRUE(testing::drain_events(rx).empty());
}

TEST(Voices, PauseKeepsTheRemainingTimeAndResumeRestoresIt) {
    VoiceFixture f;
    auto rx = f.core.state->event_sender().subscribe();
    ControllerGuard c = f.lock();
    const auto voice = f.play(c, 1);
    f.core.advance(300ms);
    ASSERT_EQ(pause_voice(c, voice, true), true);
    EXPECT_EQ(c->paused_voices.at(voice), 700u);
    // The voice still has a deadline ahead; its pause entry moves it from one answer to the other.
    EXPECT_FALSE(any_voice_playing(c));
    EXPECT_TRUE(any_voice_paused(c));
    // Again: no command, no event.
    (void)testing::drain_events(rx);
    ASSERT_EQ(pause_voice(c, voice, true), true);
    EXPECT_TRUE(testing::drain_events(rx).empty());
    // A seek while paused updates what is left and says both.
    ASSERT_TRUE(seek_voice(c, voice, 800));
    EXPECT_EQ(c->paused_voices.at(voice), 200u);
    EXPECT_EQ(testing::event_types(testing::drain_events(rx)),
              (std::vector<std::string>{"voice_seeked", "voice_paused"}));
    f.core.advance(10s);
    ASSERT_EQ(pause_voice(c, voice, false), false);
    // The 10 s of pause cost nothing: the 200 ms count from the resume.
    EXPECT_EQ(c->voice_deadlines.at(voice), c->now() + 200ms);
    EXPECT_EQ(testing::drain_events(rx)[0], (Json{{"type", "voice_paused"},
                                                  {"voice", voice},
                                                  {"paused", false},
                                                  {"offset_ms", 800},
                                                  {"length_ms", 1000}}));
    // Resuming a playing voice changes nothing; pausing an ended one fails.
    EXPECT_EQ(pause_voice(c, voice, false), false);
    f.core.advance(200ms);
    // The clock now stands exactly on the deadline, which already counts as ended.
    EXPECT_EQ(error_text(pause_voice(c, voice, true)), "bu ses artık çalmıyor");
    EXPECT_EQ(error_text(toggle_pause_latest(c)), "çalan ses yok");
}

TEST(Voices, LoopedVoicesKeepTheirDeadlineOnSeekAndGetADayOnResume) {
    VoiceFixture f;
    ControllerGuard c = f.lock();
    const auto voice = f.play(c, 3);
    const Instant deadline = c->voice_deadlines.at(voice);
    ASSERT_TRUE(seek_voice(c, voice, 500));
    // The loop has no end to bring nearer, so the seek leaves the deadline alone.
    EXPECT_EQ(c->voice_deadlines.at(voice), deadline);
    ASSERT_EQ(toggle_pause_latest(c), true);
    // A looped voice has no rest to store; the 0 only marks it as paused.
    EXPECT_EQ(c->paused_voices.at(voice), 0u);
    ASSERT_EQ(toggle_pause_latest(c), false);
    EXPECT_EQ(c->voice_deadlines.at(voice), c->now() + kPausedVoiceHorizon);
}

TEST(Voices, StopAndStopAllForgetVoicesAndAnnounceThem) {
    VoiceFixture f;
    auto rx = f.core.state->event_sender().subscribe();
    ControllerGuard c = f.lock();
    const auto voice = f.play(c, 1);
    (void)f.play(c, 3);
    EXPECT_TRUE(stop_voice(c, voice));
    EXPECT_TRUE(stop_voice(c, 12345));  // never existed: still announced
    stop_all_voices(c);
    EXPECT_TRUE(c->voice_deadlines.empty());
    EXPECT_EQ(count_audible_voices(c, c->now()), 0u);
    auto events = testing::drain_events(rx);
    EXPECT_EQ(testing::event_types(events),
              (std::vector<std::string>{"voice_started", "voice_started", "voice_stopped",
                                        "voice_stopped", "all_stopped"}));
    EXPECT_EQ(events[3]["voice"], 12345);
    // A later play starts normally.
    EXPECT_GT(f.play(c, 1), voice);
}

TEST(Voices, ReapingForgetsEndedVoicesAndEndsADayLongPauseInTheMixers) {
    VoiceFixture f;
    std::uint64_t paused = 0;
    {
        ControllerGuard c = f.lock();
        (void)f.play(c, 1);
        paused = f.play(c, 1);
        ASSERT_TRUE(pause_voice(c, paused, true));
    }
    (void)f.core.render(4800);  // both voices reach the mixer; one parks
    // 4800 frames are 100 ms of sound, too short for the 1 s clip to end.
    EXPECT_EQ(f.core.speaker_mixer->voice_count(), 2u);
    f.core.advance(2s);
    {
        ControllerGuard c = f.lock();
        reap_voices(c);
        // Two seconds are past the first voice's 1 s deadline, but not past the day given to the
        // paused one.
        EXPECT_EQ(c->voice_deadlines.size(), 1u);
        EXPECT_EQ(c->voice_clips.size(), 1u);
    }
    (void)f.core.render(48000);  // the first ends by itself
    EXPECT_EQ(f.core.speaker_mixer->voice_count(), 1u);
    f.core.advance(kPausedVoiceHorizon);
    {
        ControllerGuard c = f.lock();
        // The clock is now 24 h and 2 s past the pause. This reap must still find the pause entry
        // to send the stop that frees the mixer's voice.
        reap_voices(c);
        EXPECT_TRUE(c->voice_deadlines.empty());
        EXPECT_TRUE(c->paused_voices.empty() && c->voice_sounds.empty());
    }
    // The parked voice was told to stop: the mixer lets it go.
    (void)f.core.render(4800);
    EXPECT_EQ(f.core.speaker_mixer->voice_count(), 0u);
}

TEST(Voices, DuckingFollowsTheSettingWhileSomethingIsAudible) {
    VoiceFixture f;
    ControllerGuard c = f.lock();
    const std::pair<DuckLevel, std::optional<float>> cases[] = {
        {DuckLevel::Off, std::nullopt},
        {DuckLevel::Half, 0.5f},
        {DuckLevel::Most, 0.2f},
        {DuckLevel::Mute, 0.0f},
    };
    EXPECT_EQ(duck_level_while_playing(c), std::nullopt);
    const auto voice = f.play(c, 1);
    for (const auto& [level, gain] : cases) {
        c->settings.duck_others = level;
        // Mute gives a gain of 0, which is a value; Off gives none at all.
        EXPECT_EQ(duck_level_while_playing(c), gain);
    }
    ASSERT_TRUE(pause_voice(c, voice, true));
    EXPECT_EQ(duck_level_while_playing(c), std::nullopt);
}

TEST(Voices, RandomPlaysAvoidTheLastSoundUnlessItIsTheOnlyOne) {
    VoiceFixture f;
    ControllerGuard c = f.lock();
    c->spam_guard.enabled = false;
    for (int i = 0; i < 20; ++i) {
        const auto last = c->last_played_id;
        ASSERT_TRUE(play_random_sound(c));
        ASSERT_TRUE(c->last_played_id);
        // In the first round last may be empty, and an id differs from that too; later rounds pick
        // between the two other sounds.
        EXPECT_NE(c->last_played_id, last);
    }
    // Only sound 1 left playable: it plays again.
    ASSERT_TRUE(execute(c->library.db(), "DELETE FROM sounds WHERE id <> 1"));
    ASSERT_TRUE(play_random_sound(c));
    // This second play proves the exception: sound 1 is now both the last played and the only one.
    ASSERT_TRUE(play_random_sound(c));
    EXPECT_EQ(c->last_played_id, 1);
    // None: nothing plays, no error.
    ASSERT_TRUE(execute(c->library.db(), "DELETE FROM sounds"));
    const auto next = c->next_voice_id;
    EXPECT_TRUE(play_random_sound(c));
    // An unchanged counter shows that no voice was started.
    EXPECT_EQ(c->next_voice_id, next);
}

}  // namespace
}  // namespace tulmo::core
