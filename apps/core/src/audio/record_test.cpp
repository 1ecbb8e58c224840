/*
 * Tests the Recorder with a fake capture thread and a clock that the test moves by hand, so no
 * audio device is needed. FakeCapture::runtime gives the recorder both; starting a recording or a
 * replay buffer then runs body on a capture thread, which reports its state through
 * RecorderShared. The tests write samples into that shared state under its locks and check what
 * the recorder returns. The waits on the started and live counters bring test and thread together,
 * because stopping a capture does not wait for its thread. The last tests cover free file names,
 * the audible range and the add error.
 */
#include "audio/record.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tulmo::core {
namespace {

using namespace std::chrono_literals;

// A capture thread that opens at once at `rate` (or fails with `error`, or
// waits for an application), then idles until told to stop. The test writes
// what it "captures" into the shared state itself.
struct FakeCapture {
    // Read once when a body opens, so a change affects the next thread and not a running one.
    std::atomic<std::uint32_t> rate{48000};
    // Must be set before the start; the body then reports it and ends without idling.
    std::optional<std::string> error;
    bool waits_for_app = false;
    std::atomic<int> started{0};
    // Bodies running right now, whereas started counts those ever begun.
    std::atomic<int> live{0};
    std::atomic<bool> hold{false};  // keeps a stopped thread from ending
    std::mutex last_lock;
    // Written on the capture thread and read by the test, hence last_lock.
    std::optional<CaptureThreadArgs> last_args;
    // Nanoseconds. Time stands still unless a test adds to it, which makes elapsed times exact.
    std::atomic<std::int64_t> now{1'000'000'000};

    // Both callbacks hold a bare pointer to this object, so it must outlive the recorder and the
    // threads it starts.
    CaptureRuntime runtime() {
        return CaptureRuntime{[this] { return now.load(); },
                              [this](CaptureThreadArgs a) { body(std::move(a)); }};
    }
    void body(CaptureThreadArgs a) {
        {
            std::lock_guard lock(last_lock);
            last_args = a;
        }
        // Raised before started, so once wait_started returns, wait_ended already counts that
        // thread.
        ++live;
        ++started;
        RecorderShared& sh = *a.shared;
        if (error) {
            sh.set_error(*error);
        } else if (waits_for_app) {
            sh.set_label("game açık değil — açılınca kayıt kendiliğinden başlar");
            // No rate is stored on this path: the recorder has to accept the waiting flag as a
            // sign of a successful start.
            sh.waiting_for_app.store(true);
        } else {
            sh.set_label("Test Mikrofon");
            // Stored after the label, so whoever waits for a nonzero rate finds the label in
            // place.
            sh.capture_rate.store(rate.load());
        }
        while (!error && (!a.stop->load() || hold.load())) std::this_thread::sleep_for(1ms);
        // Falls before live does, so a live count of 0 means that the end is visible in the shared
        // state.
        sh.running.store(false);
        --live;
    }
    // Until every thread's body has returned (and its end has been marked).
    void wait_ended() {
        // Gives up after 10000 short sleeps without failing; the caller's own checks on the
        // counters must catch a stuck thread.
        for (int i = 0; i < 10000 && live.load() > 0; ++i) std::this_thread::sleep_for(1ms);
        // live drops just before body returns, so this leaves the thread a moment to finish.
        std::this_thread::sleep_for(10ms);
    }
    void wait_started(int n) {
        for (int i = 0; i < 10000 && started.load() < n; ++i) std::this_thread::sleep_for(1ms);
    }
    RecordSource last_source() {
        std::lock_guard lock(last_lock);
        // Needs a body to have stored its arguments first, since the optional is read without a
        // check.
        return last_args->source;
    }
};

struct RecorderFixture : ::testing::Test {
    FakeCapture fake;
    // The process id keeps test runs that go on at the same time out of each other's folder.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tulmo-rec-" + std::to_string(::getpid()));
    std::optional<Recorder> rec;
    void SetUp() override { rec.emplace(dir / "recordings", fake.runtime()); }
    void TearDown() override {
        rec.reset();
        // A failed ASSERT can leave a test while hold is still set, and the held thread would then
        // not end.
        fake.hold = false;
        // The thread uses members of fake, so it has to be finished before the fixture is
        // destroyed.
        fake.wait_ended();
        std::filesystem::remove_all(dir);
    }
    // n counts samples, not frames: 96000 is one second of stereo at 48000 Hz.
    void fill_ring(std::size_t n, float value = 0.5f) {
        std::lock_guard lock(rec->shared()->ring_lock);
        rec->shared()->replay_ring.write(std::vector<float>(n, value));
    }
    std::size_t ring_length() {
        std::lock_guard lock(rec->shared()->ring_lock);
        return rec->shared()->replay_ring.length();
    }
};

TEST_F(RecorderFixture, ReplaySecondsAreCappedAndZeroStopsCapture) {
    ASSERT_TRUE(rec->configure_replay_buffer(75, RecordSource::Mic, std::nullopt));
    EXPECT_EQ(rec->replay_secs(), 60u);
    // 75 seconds were asked for and 60 are kept: 48000 frames * 60 s * 2 channels = 5760000
    // samples.
    EXPECT_EQ(ring_length(), 48000u * 60 * 2);
    fill_ring(96000);
    EXPECT_EQ(rec->recording_status().buffered_ms, 1000u);
    EXPECT_EQ(rec->recording_status().device, "Test Mikrofon");

    ASSERT_TRUE(rec->configure_replay_buffer(0, RecordSource::Mic, std::nullopt));
    const auto st = rec->recording_status();
    // The second of audio buffered above is no longer reported once the length is 0.
    EXPECT_EQ(st.buffered_ms, 0u);
    EXPECT_EQ(st.buffer_secs, 0u);
    EXPECT_EQ(rec->grab_last_seconds(5).error().text(),
              "son saniyeleri yakalama kapalı (Ayarlar > Kaydedici)");
    // The capture is told to stop but not waited for, so live may still be 1 right after the call.
    fake.wait_ended();
    EXPECT_EQ(fake.live.load(), 0);
}

TEST_F(RecorderFixture, RingLengthFollowsTheCaptureRateFromFortyEightThousandUp) {
    // Ten seconds at 44100 get the length for 48000 Hz, 48000 * 10 * 2 = 960000; 96000 Hz doubles
    // it.
    for (auto [rate, want] : {std::pair{44100u, 960000u}, {48000u, 960000u}, {96000u, 1920000u}}) {
        fake.rate = rate;
        // The device text differs in each round, so every call asks for another capture, which
        // then picks up the new rate.
        ASSERT_TRUE(rec->configure_replay_buffer(10, RecordSource::Mic, std::to_string(rate)));
        // The previous thread may still be ending: housekeeping ticks start
        // the new one and follow its rate.
        for (int i = 0; i < 2000 && ring_length() != want; ++i) {
            std::this_thread::sleep_for(5ms);
            rec->start_recorder_thread();
        }
        EXPECT_EQ(ring_length(), want) << rate;
    }
}

TEST_F(RecorderFixture, GrabChecksItsStatesInOrderAndCutsToTheSecondsAsked) {
    ASSERT_TRUE(rec->configure_replay_buffer(10, RecordSource::Mic, std::nullopt));
    EXPECT_EQ(rec->grab_last_seconds(5).error().text(),
              "tamponda ses yok — yakalama henüz başladı");
    fill_ring(48000 * 2 * 3);
    {
        std::lock_guard lock(rec->shared()->ring_lock);
        // A marker frame at the very end: finding 0.75 as the last sample shows that the cut keeps
        // the newest audio.
        rec->shared()->replay_ring.write(std::vector<float>{0.25f, 0.75f});
    }
    auto one = rec->grab_last_seconds(0);  // 0 counts as one second
    ASSERT_TRUE(one);
    EXPECT_EQ(one->samples.size(), 96000u);
    EXPECT_EQ(one->sample_rate, 48000u);
    EXPECT_EQ(one->channels, 2);
    EXPECT_EQ(one->samples.back(), 0.75f);
    auto all = rec->grab_last_seconds(30);
    ASSERT_TRUE(all);
    // 30 seconds are asked for, but the ring holds three seconds and the marker frame, and a short
    // ring is no error.
    EXPECT_EQ(all->samples.size(), 48000u * 2 * 3 + 2);

    // From here on states are added and none is taken back. Each new message must therefore win
    // over the earlier ones, which fixes the order of the checks: error, stopped, reconnecting,
    // waiting.
    rec->shared()->waiting_for_app.store(true);
    // Without a label the message falls back to its general text; the test for a waiting
    // application covers the one with a label.
    rec->shared()->set_label(std::nullopt);
    EXPECT_EQ(rec->grab_last_seconds(5).error().text(),
              "son saniyeler kaydedilemedi: uygulama açık değil");
    rec->shared()->reconnecting.store(true);
    EXPECT_EQ(rec->grab_last_seconds(5).error().text(),
              "ses cihazı yeniden bağlanıyor — birkaç saniye sonra yeniden dene");
    rec->shared()->running.store(false);
    EXPECT_EQ(rec->grab_last_seconds(5).error().text(),
              "son saniyeler kaydedilemedi: yakalama durmuş");
    rec->shared()->set_error("mikrofon yok: cihaz bulunamadı");
    EXPECT_EQ(rec->grab_last_seconds(5).error().text(),
              "son saniyeler kaydedilemedi: mikrofon yok: cihaz bulunamadı");
}

TEST_F(RecorderFixture, AnErrorWithinTheFirstSecondFailsTheStartAndIsKept) {
    fake.error = "mikrofon yok: cihaz bulunamadı";
    auto r = rec->start_recording(RecordSource::Mic, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "mikrofon yok: cihaz bulunamadı");
    EXPECT_FALSE(rec->is_recording());
    // The source stays as asked, so the next call tries again.
    EXPECT_EQ(rec->source(), RecordSource::Mic);
    // The failed start leaves its error readable in the status, not just in the returned value.
    EXPECT_EQ(rec->recording_status().error, "mikrofon yok: cihaz bulunamadı");
}

TEST_F(RecorderFixture, WaitingForAnApplicationCountsAsStarted) {
    fake.waits_for_app = true;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(rec->configure_replay_buffer(10, RecordSource::App, "game.exe"));
    // The fake stores no rate here, so a start that waited for one would take longer than this
    // bound.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
    EXPECT_EQ(rec->grab_last_seconds(5).error().text(),
              "son saniyeler kaydedilemedi: game açık değil — açılınca kayıt kendiliğinden başlar");
}

TEST_F(RecorderFixture, RecordingLifecycleAndItsCaptureThread) {
    // Capture off: the recording starts a thread and its end stops it.
    ASSERT_TRUE(rec->start_recording(RecordSource::Mic, std::nullopt));
    // Holds without a wait, because the fake raises live before it stores the rate that lets the
    // start succeed.
    EXPECT_EQ(fake.live.load(), 1);
    EXPECT_EQ(rec->start_recording(RecordSource::Mic, std::nullopt).error().text(),
              "kayıt zaten sürüyor");
    fake.now += 1'500'000'000;
    append_recording(*rec->shared(), std::vector<float>(4800, 0.1f), 48000);
    auto st = rec->recording_status();
    EXPECT_TRUE(st.recording);
    // Follows the clock, which moved by 1.5 s, and not the 4800 samples, which last 50 ms.
    EXPECT_EQ(st.elapsed_ms, 1500u);
    // 1200000 ms is 20 minutes.
    EXPECT_EQ(st.limit_ms, 1200000u);
    EXPECT_FALSE(st.full);
    auto audio = rec->stop_recording();
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->samples.size(), 4800u);
    EXPECT_EQ(audio->sample_rate, 48000u);
    EXPECT_FALSE(rec->stop_recording());
    // No replay buffer is configured, so nothing else needs the capture once the recording ends.
    fake.wait_ended();
    EXPECT_EQ(fake.live.load(), 0);

    // Cancel does the same.
    ASSERT_TRUE(rec->start_recording(RecordSource::Mic, std::nullopt));
    rec->cancel_recording();
    EXPECT_FALSE(rec->recording_status().recording);
    fake.wait_ended();
    EXPECT_EQ(fake.live.load(), 0);
}

TEST_F(RecorderFixture, EmptyRecordingTakesTheCaptureRate) {
    fake.rate = 44100;
    ASSERT_TRUE(rec->start_recording(RecordSource::Mic, std::nullopt));
    auto audio = rec->stop_recording();
    ASSERT_TRUE(audio);
    EXPECT_TRUE(audio->samples.empty());
    // Nothing was appended that could set a rate, so the result takes the one the capture thread
    // reported.
    EXPECT_EQ(audio->sample_rate, 44100u);
}

TEST_F(RecorderFixture, ARecordingSurvivesAChangeOfSourceAndTheNewThreadWaitsForTheOld) {
    ASSERT_TRUE(rec->configure_replay_buffer(5, RecordSource::Mic, std::nullopt));
    ASSERT_TRUE(rec->start_recording(RecordSource::Mic, std::nullopt));
    append_recording(*rec->shared(), std::vector<float>(960, 0.2f), 48000);
    fake.hold = true;  // the old thread is slow to end
    // A new source needs a new thread, but the held one has not ended. The call still succeeds and
    // leaves the restart pending.
    ASSERT_TRUE(rec->configure_replay_buffer(5, RecordSource::Speaker, std::nullopt));
    EXPECT_TRUE(rec->restart_pending());
    EXPECT_EQ(fake.started.load(), 1);
    // A tick while the old thread is alive must change nothing; otherwise two threads would write
    // into the same shared state.
    rec->start_recorder_thread();
    EXPECT_TRUE(rec->restart_pending());
    fake.hold = false;
    fake.wait_ended();
    rec->start_recorder_thread();
    EXPECT_FALSE(rec->restart_pending());
    fake.wait_started(2);
    EXPECT_EQ(fake.started.load(), 2);
    EXPECT_EQ(fake.last_source(), RecordSource::Speaker);
    append_recording(*rec->shared(), std::vector<float>(960, 0.3f), 48000);
    auto audio = rec->stop_recording();
    ASSERT_TRUE(audio);
    // 960 samples from before the change and 960 from after it, in that order, in one recording.
    ASSERT_EQ(audio->samples.size(), 1920u);
    EXPECT_EQ(audio->samples.front(), 0.2f);
    EXPECT_EQ(audio->samples.back(), 0.3f);
}

TEST_F(RecorderFixture, BothKeepsItsTracksAndTheyAreFittedToTheMixedResult) {
    ASSERT_TRUE(rec->start_recording(RecordSource::Both, std::nullopt));
    {
        std::lock_guard lock(rec->shared()->tracks_lock);
        ASSERT_TRUE(rec->shared()->track_pair);
        // The mix below has 288000 samples, three seconds of stereo. The first track is made 10
        // samples too short and the second 6 too long, so one needs padding and the other cutting.
        rec->shared()->track_pair->first.assign(288000 - 10, 0.5f);
        rec->shared()->track_pair->second.assign(288000 + 6, 0.25f);
    }
    append_recording(*rec->shared(), std::vector<float>(288000, 0.1f), 48000);
    auto mixed = rec->stop_recording();
    ASSERT_TRUE(mixed);
    auto tracks = rec->take_recorded_tracks(*mixed);
    ASSERT_TRUE(tracks);
    ASSERT_EQ(tracks->first.samples.size(), 288000u);
    ASSERT_EQ(tracks->second.samples.size(), 288000u);
    // The missing samples are added as silence at the front, so the track stays aligned with the
    // end of the mix.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(tracks->first.samples[i], 0.0f);
    EXPECT_EQ(tracks->first.samples[10], 0.5f);
    EXPECT_EQ(tracks->second.samples[0], 0.25f);
    EXPECT_FALSE(rec->take_recorded_tracks(*mixed));  // taken once

    // A track shorter than two samples drops both.
    ASSERT_TRUE(rec->start_recording(RecordSource::Both, std::nullopt));
    {
        std::lock_guard lock(rec->shared()->tracks_lock);
        rec->shared()->track_pair->first.assign(1, 0.5f);
        rec->shared()->track_pair->second.assign(100, 0.5f);
    }
    append_recording(*rec->shared(), std::vector<float>(100, 0.1f), 48000);
    mixed = rec->stop_recording();
    // The second track has 100 samples, yet it is not handed out without its partner.
    EXPECT_FALSE(rec->take_recorded_tracks(*mixed));
}

TEST_F(RecorderFixture, BothGrabHandsOverTheSideRings) {
    ASSERT_TRUE(rec->configure_replay_buffer(2, RecordSource::Both, std::nullopt));
    fill_ring(9600);
    {
        std::lock_guard lock(rec->shared()->tracks_lock);
        // 192000 samples are the two configured seconds at 48000 Hz in stereo, the same length as
        // the replay ring.
        rec->shared()->output_ring = ReplayRing::zeroed(192000);
        rec->shared()->mic_ring = ReplayRing::zeroed(192000);
        // Deliberately longer than the 9600 mixed samples, so this side has to be cut to the
        // length of the grab.
        rec->shared()->output_ring.write(std::vector<float>(20000, 0.5f));
        rec->shared()->mic_ring.write(std::vector<float>(9600, 0.25f));
    }
    // One second is asked for, but the ring holds 9600 samples, so the grab and both tracks get
    // that length.
    auto grab = rec->grab_last_seconds(1);
    ASSERT_TRUE(grab);
    auto tracks = rec->take_recorded_tracks(*grab);
    ASSERT_TRUE(tracks);
    EXPECT_EQ(tracks->first.samples.size(), 9600u);
    EXPECT_EQ(tracks->second.samples.size(), 9600u);
}

TEST_F(RecorderFixture, UniqueRecordingPathCleansNamesAndCounts) {
    struct Case {
        std::string name, want;
    };
    // Blanks around the name, the no-break space included, and trailing dots are removed, and a
    // name left empty becomes the default. Each forbidden character turns into its own underscore,
    // so the six between y and z give six. Letters outside ASCII stay.
    for (const Case& c : std::vector<Case>{{"  a/b:c.  ", "a_b_c.wav"},
                                           {"...", "Kayıt.wav"},
                                           {"\u00a0 \t", "Kayıt.wav"},
                                           {"x*y?\"<>|\\z", "x_y______z.wav"},
                                           {"Şarkı ğü", "Şarkı ğü.wav"}}) {
        auto p = rec->unique_recording_path(c.name);
        ASSERT_TRUE(p) << c.name;
        EXPECT_EQ(p->filename().string(), c.want) << c.name;
    }
    // Two cases above got this same name, so asking for a path does not create the file; the test
    // has to do that itself.
    std::ofstream(dir / "recordings" / "Kayıt.wav") << "x";
    EXPECT_EQ(rec->unique_recording_path("")->filename().string(), "Kayıt (1).wav");
    // A dangling link counts as taken: nothing is written through it.
    std::filesystem::create_symlink(dir / "nowhere", dir / "recordings" / "Kayıt (1).wav");
    EXPECT_EQ(rec->unique_recording_path("")->filename().string(), "Kayıt (2).wav");
    for (int i = 2; i < 1000; ++i)
        std::ofstream(dir / "recordings" / ("Kayıt (" + std::to_string(i) + ").wav")) << "x";
    // The plain name and the numbers 1 to 999 are now taken, which is where the search gives up.
    EXPECT_EQ(rec->unique_recording_path("").error().text(), "aynı adda çok fazla kayıt var");
}

TEST_F(RecorderFixture, UniqueRecordingPathReportsAFolderItCannotMake) {
    std::filesystem::create_directories(dir);
    // A regular file where a parent folder is needed makes creating the folder fail, whatever
    // rights the user has.
    std::ofstream(dir / "file") << "x";
    Recorder blocked(dir / "file" / "recordings", fake.runtime());
    auto p = blocked.unique_recording_path("a");
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().message(), "klasör açılamadı: " + (dir / "file" / "recordings").string());
    EXPECT_EQ(p.error().causes().size(), 1u);
}

using Range = std::pair<std::size_t, std::size_t>;

TEST(FindAudibleRange, Cases) {
    engine::DecodedAudio a;
    a.sample_rate = 48000;
    a.channels = 2;
    a.samples.assign(96000, 0.0f);
    // Pure silence gives the whole range, not an empty one. Ranges count frames, and the end is
    // exclusive.
    EXPECT_EQ(find_audible_range(a, 0.003f, 120), Range(0, 48000));
    a.samples[2001] = -0.01f;  // frame 1000, right channel
    // 120 ms are 5760 frames. The start, 1000 - 5760, is clamped to 0, and the end is 1001 + 5760
    // = 6761.
    EXPECT_EQ(find_audible_range(a, 0.003f, 120), Range(0, 6761));
    a.samples[2 * 30000] = 0.5f;
    EXPECT_EQ(find_audible_range(a, 0.003f, 10), Range(1000 - 480, 30001 + 480));
    a.samples[2 * 40000] = std::nanf("");
    // The NaN at frame 40000 does not count as sound, or the end would be 40001.
    EXPECT_EQ(find_audible_range(a, 0.003f, 0), Range(1000, 30001));
    // A negative margin acts like 0 and does not cut into the sound.
    EXPECT_EQ(find_audible_range(a, 0.003f, -5), Range(1000, 30001));
    // A huge margin must be limited to the 48000 frames before it is used as a frame index,
    // because a float that large does not fit an integer.
    EXPECT_EQ(find_audible_range(a, 0.003f, 1e30).second, 48000u);
    a.channels = 0;
    // Without channels there are no frames to count, and dividing by the channel count must be
    // avoided.
    EXPECT_EQ(find_audible_range(a, 0.003f, 120), Range(0, 0));
    a.channels = 2;
    a.samples = {0.5f};
    // One sample does not make a whole stereo frame, so the range is empty although the sample is
    // loud.
    EXPECT_EQ(find_audible_range(a, 0.003f, 120), Range(0, 0));
}

TEST(RecordingAddError, IsAFailureWithItsText) {
    EXPECT_EQ(recording_add_error().text(), "kayıt eklenemedi");
    EXPECT_EQ(recording_add_error().code(), 3);
}

}  // namespace
}  // namespace tulmo::core
