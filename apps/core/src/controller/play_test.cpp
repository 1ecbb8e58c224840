/*
 * Drives plays through a real Controller on a fake clock and checks what comes out: mixer samples,
 * events, voice and clip records, and library rows. The tests share one fixture that fills a
 * library with sine sounds. Most then hold one Controller guard while calling the play functions,
 * since those need the lock; calls that lock for themselves are made with no guard alive. The
 * event receiver is subscribed before the step under test, so the drained list holds what that
 * step sent. Time moves only through advance(), which makes guard waits and deadlines exact; the
 * lock-wait test alone measures real time.
 */
#include "controller/play.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "controller/hotkey_actions.h"
#include "controller/housekeeping.h"
#include "controller/settings_apply.h"
#include "controller/testing/controller_testing.h"
#include "controller/voices.h"
#include "ipc/rpc_error.h"
#include "store/sounds.h"

namespace tulmo::core {
namespace {

using namespace std::chrono_literals;
using testing::TestCore;
using testing::TestSound;

// A core with a few 0.5 s sine sounds (ids 1 to `count`) on the fake clock.
struct PlayFixture {
    // The fake clock goes in before any sound is added or played. A count of 0 leaves the library
    // empty, for a test that adds its own sound.
    explicit PlayFixture(int count = 1, double seconds = 0.5) {
        core.use_fake_clock();
        for (int i = 1; i <= count; ++i) add(i, seconds);
    }
    // The temporary guard lives until the return expression ends, so the sound is added under the
    // lock. Call it before the test takes a guard of its own.
    TestSound add(std::int64_t id, double seconds = 0.5, bool looped = false) {
        return testing::add_sine_sound(lock()->library, core.dirs.data(), id, seconds, looped);
    }
    // Taking the lock this way also writes the play counts queued under earlier locks, so a fresh
    // lock() is what makes a count visible in the library.
    ControllerGuard lock() { return lock_controller(core.state); }
    // Changes a copy and passes it through apply_settings, under its own lock. A failed ASSERT
    // here only returns from set, so the test itself would go on.
    void set(auto&& change) {
        ControllerGuard c = lock();
        Settings next = c->settings;
        change(next);
        ASSERT_TRUE(apply_settings(c, std::move(next)));
    }

    TestCore core;
};

TEST(Play, ASoundPlaysInBothMixersAndIsAnnouncedOnce) {
    PlayFixture f;
    auto rx = f.core.state->event_sender().subscribe();
    {
        ControllerGuard c = f.lock();
        auto voice = play_sound(c, 1, std::nullopt, 0);
        ASSERT_TRUE(voice);
        EXPECT_EQ(*voice, 1u);
        EXPECT_EQ(c->voice_sounds.at(1), 1);
        EXPECT_EQ(c->last_played_name, "ses 1");
        EXPECT_TRUE(c->clip_cache.contains(1));
    }
    const auto events = testing::drain_events(rx);
    ASSERT_EQ(testing::event_types(events), std::vector<std::string>{"voice_started"});
    // The whole object is compared, so an extra or missing field fails too. duration_ms equals
    // length_ms because no push-to-talk lead is set here.
    EXPECT_EQ(events[0], (base::Json{{"type", "voice_started"},
                                     {"voice", 1},
                                     {"sound_id", 1},
                                     {"target", "both"},
                                     {"offset_ms", 0},
                                     {"length_ms", 500},
                                     {"duration_ms", 500},
                                     {"looped", false}}));
    // 4800 frames are 100 ms at 48 kHz, well inside the 500 ms sound, so the peak is that of the
    // steady sine.
    const auto block = f.core.render(4800);
    // The microphone bus at mic_volume 1, the speaker's at 0.7.
    EXPECT_NEAR(testing::peak(block.mic), 0.5f, 0.01f);
    // 0.5 from the sine times the bus volume 0.7 gives 0.35.
    EXPECT_NEAR(testing::peak(block.speaker), 0.35f, 0.01f);
    // The play was counted.
    auto sound = get_sound(f.lock()->library, 1);
    // play_sound only queued the count; the new lock taken for this read wrote it.
    EXPECT_EQ((*sound)->play_count, 1);
}

TEST(Play, PlayCountsWaitForTheNextLockButNeverForTheHooksLock) {
    PlayFixture f(2);
    auto count_of = [](ControllerGuard& c, std::int64_t id) {
        return (*get_sound(c->library, id))->play_count;
    };
    {
        ControllerGuard c = f.lock();
        ASSERT_TRUE(play_sound(c, 1, PlayTarget::Speaker, 0));
        ASSERT_TRUE(play_sound(c, 2, PlayTarget::Speaker, 0));
        ASSERT_TRUE(play_sound(c, 1, PlayTarget::Speaker, 0));
        // The queue has one entry for each play, not for each sound: sound 1 is in it twice.
        EXPECT_EQ(c->pending_plays.size(), 3u);
        // While the guard that queued them is held, the library still shows the old count.
        EXPECT_EQ(count_of(c, 1), 0);
    }
    {
        // The post-method hook's lock leaves them: its reply must not wait.
        ControllerGuard c = lock_controller_leaving_plays(f.core.state);
        EXPECT_EQ(c->pending_plays.size(), 3u);
        // Inside a transaction they wait for the next lock too.
        ASSERT_TRUE(execute(c->library.db(), "BEGIN"));
        // Called between BEGIN and COMMIT, the flush leaves the queue as it is. Counts written
        // there would vanish with a ROLLBACK although their entries were gone.
        flush_play_counts(c);
        EXPECT_EQ(c->pending_plays.size(), 3u);
        ASSERT_TRUE(execute(c->library.db(), "COMMIT"));
    }
    ControllerGuard c = f.lock();
    EXPECT_TRUE(c->pending_plays.empty());
    // The two queued entries of sound 1 add up to 2.
    EXPECT_EQ(count_of(c, 1), 2);
    EXPECT_EQ(count_of(c, 2), 1);
    EXPECT_TRUE((*get_sound(c->library, 2))->last_played_ms);
    // A play of a sound removed before its count is written is no error.
    ASSERT_TRUE(play_sound(c, 2, PlayTarget::Speaker, 0));
    ASSERT_TRUE(execute(c->library.db(), "DELETE FROM sounds WHERE id = 2"));
    flush_play_counts(c);
    // The entry of the deleted sound is dropped, not kept for another try, and the count of sound
    // 1 stays untouched.
    EXPECT_TRUE(c->pending_plays.empty());
    EXPECT_EQ(count_of(c, 1), 2);
}

// A play answered from memory plays what the library holds now: any change
// to it, in any table, sends the next play back to the library, except the
// play counts' own writes; nothing is held from inside a transaction.
TEST(Play, APlayFromMemoryNeedsItsClipAndAnUnchangedLibrary) {
    // The second sound is never played; it is there so that a change to some other row can be
    // tried.
    PlayFixture f(2);
    // True only when the play was answered from memory and succeeded; "not from memory" and
    // "refused" both give false. A true result has started a voice and queued a count.
    auto from_memory = [](ControllerGuard& c) {
        auto played = play_sound_from_memory(c, 1, PlayTarget::Speaker, 0);
        return played && *played;
    };
    // Takes the lock itself, so it is called with no guard held. The old voices are stopped and
    // 480 frames rendered away first, so that the peak measured is the new play's alone.
    auto speaker_peak = [&](auto play) {
        {
            ControllerGuard c = f.lock();
            stop_all_voices(c);
        }
        (void)f.core.render(480);
        {
            ControllerGuard c = f.lock();
            play(c);
        }
        return testing::peak(f.core.render(4800).speaker);
    };
    {
        ControllerGuard c = f.lock();
        EXPECT_FALSE(play_sound_from_memory(c, 1, PlayTarget::Speaker, 0)) << "nothing held yet";
        ASSERT_TRUE(play_sound(c, 1, PlayTarget::Speaker, 0));
        // The play through the library cached the clip and left the play facts held, which is all
        // this call needs.
        auto again = play_sound_from_memory(c, 1, PlayTarget::Speaker, 0);
        ASSERT_TRUE(again && *again);
        EXPECT_EQ(**again, 2u);
        EXPECT_EQ(c->voice_sounds.at(2), 1);
        // A play from memory queues its count like any other.
        EXPECT_EQ(c->pending_plays.size(), 2u);
        flush_play_counts(c);
        EXPECT_EQ((*get_sound(c->library, 1))->play_count, 2);
        EXPECT_TRUE(from_memory(c)) << "the counts' write keeps what is held";

        // One write to the sound itself, one to another sound and one to another table: all three
        // must end what is held.
        const std::vector<std::pair<std::string, std::function<void()>>> changes = {
            {"volume", [&] { ASSERT_TRUE(set_sound_volume(c->library, 1, 0.5)); }},
            {"another sound", [&] { ASSERT_TRUE(set_sound_name(c->library, 2, "öteki")); }},
            {"another table",
             [&] {
                 ASSERT_TRUE(
                     execute(c->library.db(), "INSERT INTO categories (name) VALUES ('k')"));
             }},
        };
        for (const auto& [what, change] : changes) {
            change();
            // Each round misses after the change, plays through the library to hold the facts
            // anew, then hits. The next change therefore starts from a held state, and its miss
            // can only come from that change.
            EXPECT_FALSE(from_memory(c)) << what;
            ASSERT_TRUE(play_sound(c, 1, PlayTarget::Speaker, 0)) << what;
            EXPECT_TRUE(from_memory(c)) << what;
        }
    }
    // What is held is the new volume (the speaker bus at 0.7).
    EXPECT_NEAR(speaker_peak([&](ControllerGuard& c) { EXPECT_TRUE(from_memory(c)); }), 0.175f,
                0.01f);
    {
        ControllerGuard c = f.lock();
        ASSERT_TRUE(execute(c->library.db(), "BEGIN"));
        ASSERT_TRUE(set_sound_volume(c->library, 1, 0.25));
        // The change counts even though it is not committed yet.
        EXPECT_FALSE(from_memory(c));
        ASSERT_TRUE(play_sound(c, 1, PlayTarget::Speaker, 0));
        // The play before it read volume 0.25 inside the transaction. Had that been held, the
        // rollback would leave memory with a volume the library never kept.
        EXPECT_FALSE(from_memory(c)) << "held from inside a transaction";
        ASSERT_TRUE(execute(c->library.db(), "ROLLBACK"));
        EXPECT_FALSE(from_memory(c));
    }
    // Back at volume 0.5 the peak is 0.5 × 0.5 × 0.7 = 0.175; the rolled-back 0.25 would give
    // 0.0875.
    EXPECT_NEAR(speaker_peak([&](ControllerGuard& c) {
                    ASSERT_TRUE(play_sound(c, 1, PlayTarget::Speaker, 0));
                }),
                0.175f, 0.01f)
        << "the rolled-back volume is gone";
    ControllerGuard c = f.lock();
    EXPECT_TRUE(from_memory(c));
    // Only from memory: no clip, a full count queue or a removed sound each
    // leave it to the library.
    c->clip_cache.clear();
    // The play facts are still held here; the missing clip alone is enough to refuse.
    EXPECT_FALSE(from_memory(c));
    ASSERT_TRUE(play_sound(c, 1, PlayTarget::Speaker, 0));
    EXPECT_TRUE(from_memory(c));
    // One entry short of kMaxPendingPlays is already too full for a play from memory. The filler
    // entries are cleared below before a flush can meet them.
    c->pending_plays.resize(kMaxPendingPlays - 1);
    const auto voices = c->next_voice_id;
    EXPECT_FALSE(from_memory(c));
    EXPECT_EQ(c->next_voice_id, voices) << "nothing was done";
    c->pending_plays.clear();
    ASSERT_TRUE(execute(c->library.db(), "DELETE FROM sounds WHERE id = 1"));
    // The clip is still cached, so this miss comes from the deletion. The library play after it
    // reports the sound as not found in spite of the cached clip.
    EXPECT_FALSE(from_memory(c));
    auto gone = play_sound(c, 1, PlayTarget::Speaker, 0);
    ASSERT_FALSE(gone);
    EXPECT_EQ(format_command_error(gone.error()), "ses bulunamadı: #1");
}

TEST(Play, TheTargetDecidesTheMixersAndThePushToTalkLead) {
    // lead_frames is the 500 ms delay at 48 kHz, 24000 frames. duration_ms is the 500 ms clip plus
    // that lead, so 1000 wherever the microphone is fed and 500 for the speaker alone.
    struct Case {
        std::optional<PlayTarget> target;
        bool mic;
        bool speaker;
        double lead_frames;
        std::int64_t duration_ms;
    };
    const Case cases[] = {
        {PlayTarget::Both, true, true, 24000, 1000},
        {PlayTarget::Mic, true, false, 24000, 1000},
        {PlayTarget::Speaker, false, true, 0, 500},
    };
    // A new fixture for each case keeps the rate guard and the voices of one case out of the next.
    for (const auto& k : cases) {
        PlayFixture f;
        f.set([](Settings& s) { s.ptt_delay_ms = 500; });
        auto rx = f.core.state->event_sender().subscribe();
        {
            ControllerGuard c = f.lock();
            ASSERT_TRUE(play_sound(c, 1, k.target, 0));
        }
        EXPECT_EQ(testing::drain_events(rx).back()["duration_ms"], k.duration_ms);
        // One second of output covers the longest case, 500 ms of lead and 500 ms of sound.
        const auto block = f.core.render(48000);
        const auto mic_start = testing::first_frame_above(block.mic, 0.01f);
        const auto speaker_start = testing::first_frame_above(block.speaker, 0.01f);
        EXPECT_EQ(mic_start.has_value(), k.mic);
        EXPECT_EQ(speaker_start.has_value(), k.speaker);
        // Within the fade-in's first quiet frames.
        EXPECT_NEAR(double(mic_start.value_or(0)), k.mic ? k.lead_frames : 0.0, 16.0);
        // With Both, the speaker copy waits as well and starts together with the microphone's at
        // frame 24000. Only a play to the speaker alone starts at once.
        EXPECT_NEAR(double(speaker_start.value_or(0)), k.speaker ? k.lead_frames : 0.0, 16.0);
    }
    // A lead above 2 s is used as 2 s.
    PlayFixture f;
    f.set([](Settings& s) { s.ptt_delay_ms = 2000; });
    ControllerGuard c = f.lock();
    ASSERT_TRUE(play_sound(c, 1, std::nullopt, 0));
    // start_voice is called directly because play_sound returns just the voice id, and would be
    // refused as a repeat at this unmoved clock time.
    auto started = start_voice(c, *c->clip_cache.lookup(1), 1.0f, PlayTarget::Both, false);
    ASSERT_TRUE(started);
    // 500 ms of clip plus 2000 ms of lead.
    EXPECT_EQ(started->playing_ms, 2500u);
}

TEST(Play, ThePlayRateGuardRefusesRepeatsExceptToTheSpeaker) {
    PlayFixture f(9);
    auto rx = f.core.state->event_sender().subscribe();
    ControllerGuard c = f.lock();
    ASSERT_TRUE(play_sound(c, 1, PlayTarget::Both, 0));
    f.core.advance(1000ms);
    auto again = play_sound(c, 1, PlayTarget::Both, 0);
    ASSERT_FALSE(again);
    const auto* wait = std::get_if<CommandError::SpamBlocked>(&again.error().kind());
    ASSERT_TRUE(wait);
    // The same sound may play again 1200 ms after its last play; 1000 ms have passed, so 200
    // remain.
    EXPECT_EQ(wait->retry_after_ms, 200u);
    EXPECT_EQ(command_error_to_rpc(again.error()).data, (base::Json{{"retry_after_ms", 200}}));
    auto events = testing::drain_events(rx);
    // The first event is the voice_started of the accepted play. The refused one starts nothing
    // but is announced.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1],
              (base::Json{{"type", "spam_blocked"}, {"sound_id", 1}, {"retry_after_ms", 200}}));
    // To the speaker: never refused, never recorded.
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(play_sound(c, 1, PlayTarget::Speaker, 0));
    // The one entry is the first play to Both; the 20 speaker plays left none.
    EXPECT_EQ(c->spam_guard.plays.size(), 1u);
    // Eight plays in the window: the ninth waits until the first leaves it.
    for (std::int64_t id = 2; id <= 8; ++id) {
        // Sounds 2 to 8 play at 1010 to 1070 ms, which makes eight recorded plays with the first
        // one at 0.
        f.core.advance(10ms);
        ASSERT_TRUE(play_sound(c, id, PlayTarget::Mic, 0)) << id;
    }
    // Sound 9 has not played before, so the refusal comes from the number of plays in the 10 s
    // window, not from a repeat. The first play leaves the window at 10000 ms and it is now 1070,
    // hence a wait of 8930 ms.
    auto ninth = play_sound(c, 9, PlayTarget::Both, 0);
    ASSERT_FALSE(ninth);
    EXPECT_EQ(std::get<CommandError::SpamBlocked>(ninth.error().kind()).retry_after_ms,
              10000u - 1070u);
    // With exclusive on, a refused play stops nothing.
    c->settings.exclusive = true;
    const auto alive = c->voice_deadlines.size();
    EXPECT_FALSE(play_sound(c, 9, PlayTarget::Both, 0));
    // The guard must decide before exclusive stops the other voices, or a refused play would
    // silence what is running.
    EXPECT_EQ(c->voice_deadlines.size(), alive);
}

TEST(Play, FilesShareOneGuardKeyAndLeaveNoLibraryTrace) {
    PlayFixture f;
    const auto file = f.core.dirs.data() / "file.wav";
    // 44.1 kHz mono, so the file must be converted before it fits the mixers.
    testing::write_sine_wav(file, 0.25, 440.0, 0.5f, 44100, 1);
    auto first = play_audio_file(f.core.state, file, std::nullopt);
    ASSERT_TRUE(first) << format_command_error(first.error());
    // Subscribed after the first play, so the single event drained below is the refusal of the
    // second.
    auto rx = f.core.state->event_sender().subscribe();
    auto second = play_audio_file(f.core.state, file, std::nullopt);
    ASSERT_FALSE(second);
    const auto events = testing::drain_events(rx);
    ASSERT_EQ(events.size(), 1u);
    // The shared guard key is no library id, so the event carries null in its place.
    EXPECT_EQ(events[0]["sound_id"], nullptr);
    ControllerGuard c = f.lock();
    // The file's voice did start, yet voice_sounds and last_played_id, which name library sounds,
    // stay empty.
    EXPECT_TRUE(c->voice_sounds.empty());
    EXPECT_FALSE(c->last_played_id);
    // A file that does not decode is a failure with the decoder's text.
    auto bad = decode_file_clip(f.core.dirs.data() / "missing.wav");
    ASSERT_FALSE(bad);
    // A played file that cannot be decoded is kRpcFailed, whereas a library sound whose file
    // cannot be loaded is kRpcInternal, as ErrorsOfThePlayPath checks.
    EXPECT_EQ(command_error_to_rpc(bad.error()).code, kRpcFailed);
}

TEST(Play, LoudnessGainFollowsTheTargetAndTheTruePeak) {
    Settings s = default_settings();
    // The default target is −18 LUFS, so −30 asks for 12 dB, a factor of about 3.98. That would
    // lift the peak of 0.5 to 1.99, so the ceiling limits the gain to 0.891 / 0.5, about 1.78.
    EXPECT_NEAR(loudness_gain(s, -30.0, 0.5), kNormalizePeakCeiling / 0.5, 1e-9);
    // 2 dB are missing: 10^(2/20) is about 1.26, and a peak of 0.1 stays far below the ceiling.
    EXPECT_NEAR(loudness_gain(s, -20.0, 0.1), std::pow(10.0, 0.1), 1e-9);
    EXPECT_EQ(loudness_gain(s, std::nullopt, 0.5), 1.0);
    // Minus infinity, as silence measures, would ask for an endless gain; like a missing loudness
    // it gives 1.
    EXPECT_EQ(loudness_gain(s, -INFINITY, 0.5), 1.0);
    EXPECT_EQ(loudness_gain(s, -30.0, 0.0), 1.0);
    // A peak that is not a number cannot limit anything, so the full 12 dB apply; a peak of 0,
    // just above, turns the gain off instead.
    EXPECT_NEAR(loudness_gain(s, -30.0, NAN), std::pow(10.0, 0.6), 1e-9);
    s.normalize = false;
    EXPECT_EQ(loudness_gain(s, -30.0, 0.5), 1.0);
}

TEST(Play, ErrorsOfThePlayPath) {
    PlayFixture f;
    // A record whose file does not exist: the library finds the sound, and the failure comes
    // later, when its clip is built.
    TestSound gone;
    gone.id = 7;
    gone.name = "kayıp";
    gone.path = f.core.dirs.data() / "nowhere.wav";
    testing::add_sound(f.lock()->library, gone);
    ControllerGuard c = f.lock();
    auto missing = play_sound(c, 42, std::nullopt, 0);
    ASSERT_FALSE(missing);
    EXPECT_EQ(format_command_error(missing.error()), "ses bulunamadı: #42");
    auto unloadable = play_sound(c, 7, std::nullopt, 0);
    ASSERT_FALSE(unloadable);
    EXPECT_EQ(command_error_to_rpc(unloadable.error()).code, kRpcInternal);
    // rfind with position 0 is a test for the prefix. What follows it is the decoder's own text,
    // which this test leaves open.
    EXPECT_EQ(format_command_error(unloadable.error())
                  .rfind("\"kayıp\" yüklenemedi (dosya taşındı mı?): ", 0),
              0u);
    // Both were refused before a voice id was taken.
    EXPECT_EQ(c->next_voice_id, 1u);
    ASSERT_TRUE(play_sound(c, 1, std::nullopt, 0));
    EXPECT_EQ(c->next_voice_id, 2u);
}

TEST(Play, AStartPositionSeeksTheNewVoice) {
    PlayFixture f;
    auto rx = f.core.state->event_sender().subscribe();
    ControllerGuard c = f.lock();
    ASSERT_TRUE(play_sound(c, 1, std::nullopt, 200));
    // Past the 1200 ms repeat limit, so the rate guard lets the same sound play to the microphone
    // again.
    f.core.advance(2000ms);
    ASSERT_TRUE(play_sound(c, 1, std::nullopt, 60'000));
    const auto events = testing::drain_events(rx);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["offset_ms"], 200);
    // What is left to play, 500 − 200 ms, not the clip's length.
    EXPECT_EQ(events[0]["duration_ms"], 300);
    // Beyond the end: 2400 frames (50 ms) before it.
    EXPECT_EQ(events[1]["offset_ms"], 450);
    // The clip has 24000 frames; 24000 − 2400 = 21600 frames is 450 ms, which leaves 50 ms to be
    // heard.
    EXPECT_EQ(events[1]["duration_ms"], 50);
}

TEST(Play, LoopedSoundsAndExclusivePlays) {
    PlayFixture f;
    f.add(2, 0.5, true);
    auto rx = f.core.state->event_sender().subscribe();
    ControllerGuard c = f.lock();
    auto looped = play_sound(c, 2, PlayTarget::Speaker, 0);
    ASSERT_TRUE(looped);
    EXPECT_TRUE(c->looped_voices.contains(*looped));
    // A looped voice has no end of its own, so its deadline is a fixed horizon from now. The two
    // values are exactly equal only because the fake clock stands still.
    EXPECT_EQ(c->voice_deadlines.at(*looped), c->now() + kLoopedVoiceHorizon);
    // Set directly, since the guard is already held and f.set would take the lock itself.
    c->settings.exclusive = true;
    ASSERT_TRUE(play_sound(c, 1, PlayTarget::Speaker, 0));
    EXPECT_EQ(testing::event_types(testing::drain_events(rx)),
              (std::vector<std::string>{"voice_started", "all_stopped", "voice_started"}));
    // The looped voice's deadline went with all_stopped; the one left belongs to the new voice.
    EXPECT_EQ(c->voice_deadlines.size(), 1u);
}

TEST(Play, WeeklyPlaysCountUpToFiveHundredSounds) {
    PlayFixture f;
    ControllerGuard c = f.lock();
    // The counting is tried with the setting on; turning it off is tried at the end.
    c->settings.discord_weekly = true;
    Sound s;
    s.name = "a";
    count_weekly_play(c, s);
    count_weekly_play(c, s);
    s.remote_id = "r";
    count_weekly_play(c, s);
    // The key is the name together with the remote id, so the same name with and without an id is
    // counted apart. The extra parentheses keep the comma inside the braces from splitting the
    // macro's arguments.
    EXPECT_EQ((c->weekly_plays[WeeklyKey{"a", std::nullopt}]), 2u);
    EXPECT_EQ((c->weekly_plays[WeeklyKey{"a", "r"}]), 1u);
    // Runs until the table is full, not for a fixed number of names, as two keys are in it
    // already.
    for (int i = 0; c->weekly_plays.size() < kWeeklyPlaysMaxKeys; ++i) {
        s.name = "n" + std::to_string(i);
        count_weekly_play(c, s);
    }
    s.name = "a";
    s.remote_id.reset();
    count_weekly_play(c, s);
    // With the table full, even a key that is already in it counts no further: still 2 after a
    // third play.
    EXPECT_EQ((c->weekly_plays[WeeklyKey{"a", std::nullopt}]), 2u);
    // Turned off, the next flush drops everything.
    c->settings.discord_weekly = false;
    flush_weekly_plays(c);
    EXPECT_TRUE(c->weekly_plays.empty());
}

TEST(Play, PreloadedClipsAreStoredOnlyWhileTheSoundIsUnchanged) {
    PlayFixture f(3);
    std::vector<PreloadJob> jobs;
    {
        // The lock covers only the making of the list; the clips are prepared without it, as on
        // the preload thread.
        ControllerGuard c = f.lock();
        jobs = sounds_to_preload(c);
    }
    ASSERT_EQ(jobs.size(), 3u);
    // Prepares the clip with the effects and clip generation noted in the job, which
    // store_preloaded_clip later compares with the present ones. The check is an EXPECT because
    // ASSERT cannot be used in a lambda that returns a value.
    auto prepare = [](const PreloadJob& job) {
        auto r = engine::load_sound_clip(
            {job.path, job.effects, 0, std::uint64_t(job.sound_id), job.generation});
        EXPECT_TRUE(r);
        return std::move(*r);
    };
    // All three are prepared before anything changes, so each clip below differs from its sound
    // only by the change made just before it is stored.
    auto one = prepare(jobs[0]);
    auto two = prepare(jobs[1]);
    auto three = prepare(jobs[2]);
    ControllerGuard c = f.lock();
    store_preloaded_clip(c, 1, std::move(one));
    EXPECT_TRUE(c->clip_cache.contains(1));
    // The sound's effects changed meanwhile.
    engine::Effects louder;
    louder.gain = 6.0f;
    ASSERT_TRUE(set_sound_effects(c->library, 2, louder));
    // This clip was made without the new gain; cached, it would go on playing with the old
    // effects.
    store_preloaded_clip(c, 2, std::move(two));
    EXPECT_FALSE(c->clip_cache.contains(2));
    // A clip was dropped after the job was made.
    ++c->clip_generation;
    // The record of sound 3 is unchanged; the generation alone makes its clip stale.
    store_preloaded_clip(c, 3, std::move(three));
    EXPECT_FALSE(c->clip_cache.contains(3));
    // Sounds 2 and 3 have no clip in the cache, so they are listed again and can be prepared
    // afresh.
    EXPECT_EQ(sounds_to_preload(c).size(), 2u);
}

TEST(Play, APrebuiltClipIsCachedOnlyWhileTheSoundIsUnchanged) {
    PlayFixture f(3);
    // Follows the order of an unlocked play: note the sound and the generation under the lock, let
    // it go, then build. The noted state is returned with the clip, for the comparison when it is
    // cached.
    auto built = [&](std::int64_t id) {
        std::optional<ClipPrebuild> before;
        {
            ControllerGuard c = f.lock();
            before = clip_prebuild(c, id);
        }
        EXPECT_TRUE(before);
        auto clip = build_sound_clip(before->sound);
        EXPECT_TRUE(clip);
        return std::pair(*before, *clip);
    };
    auto [one, clip1] = built(1);
    auto [two, clip2] = built(2);
    auto [three, clip3] = built(3);
    ControllerGuard c = f.lock();
    EXPECT_TRUE(cache_prebuilt_clip(c, one, clip1));
    EXPECT_TRUE(c->clip_cache.contains(1));
    EXPECT_FALSE(clip_prebuild(c, 1)) << "a cached clip needs no build";
    EXPECT_FALSE(clip_prebuild(c, 42)) << "nor does a sound that is not there";
    engine::Effects louder;
    louder.gain = 6.0f;
    ASSERT_TRUE(set_sound_effects(c->library, 2, louder));
    // Sound 2 has other effects now than when its build was noted, so nothing is returned and
    // nothing cached.
    EXPECT_FALSE(cache_prebuilt_clip(c, two, clip2));
    EXPECT_FALSE(c->clip_cache.contains(2));
    ++c->clip_generation;
    // As with the preloaded clips, a newer generation is enough to refuse, even for an unchanged
    // sound.
    EXPECT_FALSE(cache_prebuilt_clip(c, three, clip3));
    EXPECT_FALSE(c->clip_cache.contains(3));
}

// The decoder child, slowed, decodes an Ogg Opus sound; while a play and a
// hotkey play build its clip, the Controller lock stays free.
TEST(Play, UncachedClipsAreBuiltWithTheLockLetGo) {
    // No sine sounds: id 1 is free for the Opus sound, and the random hotkey has just one sound to
    // pick.
    PlayFixture f(0);
    const auto opus = f.core.dirs.data() / "slow.opus";
    // Needs an ffmpeg with libopus on the machine; without it the test stops here.
    ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i sine=frequency=440:duration=0.3 -ac 2 "
                           "-ar 48000 -c:a libopus '" +
                           opus.string() + "'")
                              .c_str()),
              0);
    // The speaker target matters: the fake clock never moves in this test, so the rate guard would
    // refuse the second and third play to the microphone.
    testing::TestSound sound{.id = 1, .name = "yavaş", .path = opus, .target = "speaker"};
    sound.hotkey = "F9";
    {
        ControllerGuard c = f.lock();
        testing::add_sound(c->library, sound);
        // The sound was added with its hotkey behind the hotkey table's back, so the table is
        // reloaded for F9 to find it.
        ASSERT_TRUE(reload_hotkeys(c));
    }
    ::setenv("TULMO_MF_TEST_FAULT", "slow:800", 1);
    const auto hotkeys = controller_hotkeys(f.core.state);
    // Runs the play on another thread, gives it 200 ms to get into the slowed build, then times
    // how long the lock takes to get. A play that kept the lock while decoding would hold this up
    // beyond the 300 ms allowed.
    auto lock_wait_while = [&](auto&& play) {
        std::thread player(play);
        std::this_thread::sleep_for(200ms);
        const auto asked = std::chrono::steady_clock::now();
        { ControllerGuard c = f.lock(); }
        // Taken before the join, so the rest of the build is not counted as waiting for the lock.
        // The join then ensures the play is over before the caller looks at its results.
        const auto waited = std::chrono::steady_clock::now() - asked;
        player.join();
        return waited;
    };
    EXPECT_LT(lock_wait_while([&] {
                  auto voice = play_sound_unlocked(f.core.state, 1, std::nullopt, 0);
                  EXPECT_TRUE(voice) << format_command_error(voice.error());
              }),
              300ms);
    {
        ControllerGuard c = f.lock();
        EXPECT_TRUE(c->clip_cache.contains(1));
        // Without this the hotkey play would find the clip cached and never build it.
        c->clip_cache.remove(1);
        EXPECT_EQ(c->voice_sounds.size(), 1u);
    }
    // 0x78 is the key code of F9, the sound's own hotkey; 0x79 further down is F10, set as the
    // random hotkey.
    EXPECT_LT(lock_wait_while([&] {
                  hotkey_event_callback(hotkeys, HotkeyPress{Hotkey{false, false, false, false,
                                                                    HotkeyTrigger::key(0x78)}});
              }),
              300ms);
    {
        ControllerGuard c = f.lock();
        EXPECT_TRUE(c->clip_cache.contains(1));
        EXPECT_EQ(c->voice_sounds.size(), 2u) << "the hotkey played the sound";
        c->clip_cache.remove(1);
    }
    // The random sound: the only one there is, picked before its build.
    f.set([](Settings& s) { s.random_hotkey = "F10"; });
    EXPECT_LT(lock_wait_while([&] {
                  hotkey_event_callback(hotkeys, HotkeyPress{Hotkey{false, false, false, false,
                                                                    HotkeyTrigger::key(0x79)}});
              }),
              300ms);
    ::unsetenv("TULMO_MF_TEST_FAULT");
    ControllerGuard c = f.lock();
    EXPECT_TRUE(c->clip_cache.contains(1));
    // Nothing is rendered and the clock stands still, so the voices of the earlier plays are still
    // recorded and the size counts all three plays.
    EXPECT_EQ(c->voice_sounds.size(), 3u) << "the random hotkey played the sound";
}

}  // namespace
}  // namespace tulmo::core
