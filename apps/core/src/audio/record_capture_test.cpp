#include "audio/record_capture.h"

#include <cmath>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "platform/audio/virtual_backend.h"

#include "audio/record_mix.h"
#include "testing/shell_fixture.h"

namespace tulmo::core {
namespace {

namespace pa = platform::audio;
using namespace std::chrono_literals;

// A virtual sound system on a clock the test drives: one speaker and one
// microphone, made the process's backend for the test.
struct CaptureWorld : ::testing::Test {
    testing::ShellFolders dir;  // the log goes here
    std::shared_ptr<pa::VirtualAudio> audio =
        pa::VirtualAudio::create(pa::VirtualAudio::Mode::VirtualClock);
    pa::VirtualClock& clock = *audio->virtual_clock();
    std::string speaker, mic;
    std::optional<Recorder> rec;

    void SetUp() override {
        speaker = add(pa::Flow::Render, "Test Hoparlör");
        mic = add(pa::Flow::Capture, "Test Mikrofon");
        pa::set_backend(audio);
        rec.emplace(dir.root() / "recordings");
    }
    void TearDown() override {
        rec.reset();  // sets the stop flag; the threads end on their own
        clock.release_all();
        for (int i = 0; i < 5000 && clock.attached() > 0; ++i) std::this_thread::sleep_for(2ms);
        std::this_thread::sleep_for(20ms);
        pa::set_backend(nullptr);
    }
    std::string add(pa::Flow flow, std::string name) {
        pa::VirtualDevice d;
        d.flow = flow;
        d.name = std::move(name);
        return audio->add_device(d);
    }
    int tone(std::uint32_t pid, float amplitude, pa::SessionState state) {
        pa::VirtualSession s;
        s.device_id = speaker;
        s.pid = pid;
        s.exe_path = "player";
        s.tone_hz = 440;
        s.amplitude = amplitude;
        s.state = state;
        return audio->add_session(s);
    }
    // Runs a recorder call that waits for its threads while the clock moves.
    template <class F>
    auto while_ticking(int threads, F&& call) {
        auto result = std::async(std::launch::async, std::forward<F>(call));
        clock.wait_for_attached(threads);
        while (result.wait_for(1ms) != std::future_status::ready) clock.advance_ms(10);
        return result.get();
    }
    std::vector<std::string> record_lines() {
        std::vector<std::string> out;
        for (auto& l : dir.log_texts())
            if (l.starts_with("kaydedici: ")) out.push_back(l);
        return out;
    }
};

std::size_t first_above(const std::vector<float>& s, float v) {
    for (std::size_t i = 0; i < s.size(); ++i)
        if (std::fabs(s[i]) > v) return i;
    return s.size();
}

TEST_F(CaptureWorld, GrabHoldsTheSecondsAskedWithTheToneWhereItWasPlayed) {
    const int key = tone(500, 0.5f, pa::SessionState::Inactive);
    ASSERT_TRUE(rec->configure_replay_buffer(10, RecordSource::Speaker, std::nullopt));
    ASSERT_TRUE(clock.wait_for_attached(1));
    EXPECT_EQ(rec->recording_status().device, "Test Hoparlör");
    // Nothing plays for 3.005 s: the loopback delivers nothing, and the
    // buffer is kept on time with silence.
    clock.advance_ms(3005);
    const std::int64_t onset_ms = clock.now_ms();
    audio->set_session_state(key, pa::SessionState::Active);
    clock.advance_ms(2995);
    auto grab = rec->grab_last_seconds(5);
    ASSERT_TRUE(grab) << grab.error().text();
    EXPECT_EQ(grab->samples.size(), 48000u * 5 * 2);
    EXPECT_EQ(grab->sample_rate, 48000u);
    const std::size_t at = first_above(grab->samples, 0.01f) / 2;
    const double measured_ms = double(clock.now_ms()) - double(grab->frames() - at) / 48.0;
    EXPECT_NEAR(measured_ms, double(onset_ms), 20.0);
}

TEST_F(CaptureWorld, AnUnpluggedMicrophoneLeavesAGapOfItsLengthAndTwoLines) {
    audio->push_capture(mic, std::vector<float>(48000 * 2 * 8, 0.5f));
    ASSERT_TRUE(rec->configure_replay_buffer(5, RecordSource::Mic, std::nullopt));
    ASSERT_TRUE(rec->start_recording(RecordSource::Mic, std::nullopt));
    ASSERT_TRUE(clock.wait_for_attached(1));
    clock.advance_ms(1000);
    audio->set_state(mic, pa::kStateUnplugged);
    clock.advance_ms(100);
    EXPECT_TRUE(rec->shared()->reconnecting.load());
    EXPECT_EQ(rec->grab_last_seconds(1).error().text(),
              "ses cihazı yeniden bağlanıyor — birkaç saniye sonra yeniden dene");
    clock.advance_ms(2900);
    audio->set_state(mic, pa::kStateActive);
    clock.advance_ms(1000);
    EXPECT_FALSE(rec->shared()->reconnecting.load());
    auto audio_out = rec->stop_recording();
    ASSERT_TRUE(audio_out);
    const auto& s = audio_out->samples;
    const std::size_t start = first_above(s, 0.1f);
    std::size_t gap_begin = start;
    while (gap_begin < s.size() && s[gap_begin] != 0.0f) ++gap_begin;
    std::size_t gap_end = gap_begin;
    while (gap_end < s.size() && s[gap_end] == 0.0f) ++gap_end;
    ASSERT_LT(gap_end, s.size());
    const double gap_ms = double(gap_end - gap_begin) / 2 / 48.0;
    EXPECT_GE(gap_ms, 2990.0);
    EXPECT_LE(gap_ms, 3520.0);
    // The recording stays on wall-clock time.
    EXPECT_NEAR(double(audio_out->frames()) / 48.0, 5000.0, 30.0);
    const auto lines = record_lines();
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    // The read that found the device gone starts the series.
    EXPECT_TRUE(lines[0].starts_with("kaydedici: ")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(" — cihaz yeniden açılıyor")) << lines[0];
    EXPECT_EQ(lines[1], "kaydedici: cihaz yeniden açıldı");
}

TEST_F(CaptureWorld, ALongOutageAddsAtMostAMinuteToTheRecordingButFillsTheRing) {
    audio->push_capture(mic, std::vector<float>(48000 * 2 * 3, 0.5f));
    ASSERT_TRUE(rec->configure_replay_buffer(30, RecordSource::Mic, std::nullopt));
    ASSERT_TRUE(rec->start_recording(RecordSource::Mic, std::nullopt));
    ASSERT_TRUE(clock.wait_for_attached(1));
    clock.advance_ms(1000);
    audio->set_state(mic, pa::kStateUnplugged);
    clock.advance_ms(120000);
    audio->set_state(mic, pa::kStateActive);
    clock.advance_ms(1000);
    auto grab = rec->grab_last_seconds(30);
    ASSERT_TRUE(grab);
    // The ring is all silence but for the last second or so after the outage.
    EXPECT_EQ(grab->frames(), 48000u * 30);
    // (the reopening comes at the next 500 ms step after the re-plug)
    EXPECT_NEAR(double(first_above(grab->samples, 0.1f) / 2) / 48000.0, 29.0, 0.02);
    auto out = rec->stop_recording();
    ASSERT_TRUE(out);
    EXPECT_NEAR(double(out->frames()) / 48000.0, 1.0 + 60.0 + 1.0, 0.05);
}

TEST_F(CaptureWorld, TheTimedProbeRecordsBrieflyAndLeavesNothingBehind) {
    std::thread probe(record_timed_probe);
    ASSERT_TRUE(clock.wait_for_attached(1));
    probe.join();  // 300 ms of real time, then cancelled
    clock.advance_ms(20);
    EXPECT_EQ(clock.attached(), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path("recordings")));
}

TEST_F(CaptureWorld, BothMixesUnderTheCeilingAndKeepsTheSides) {
    tone(500, 0.9f, pa::SessionState::Active);
    audio->push_capture(mic, std::vector<float>(48000 * 2 * 3, 0.9f));
    auto started = while_ticking(
        3, [&] { return rec->configure_replay_buffer(5, RecordSource::Both, std::nullopt); });
    ASSERT_TRUE(started) << started.error().text();
    clock.advance_ms(2000);
    EXPECT_EQ(rec->recording_status().device, "Test Mikrofon + Test Hoparlör");
    auto grab = rec->grab_last_seconds(1);
    ASSERT_TRUE(grab) << grab.error().text();
    ASSERT_EQ(grab->samples.size(), 96000u);
    const float peak = peak_of(grab->samples);
    EXPECT_LE(peak, kMixCeiling * 1.000001f);
    EXPECT_GT(peak, 0.85f);  // limited, not silenced
    auto tracks = rec->take_recorded_tracks(*grab);
    ASSERT_TRUE(tracks);
    EXPECT_NEAR(peak_of(tracks->first.samples), 0.9f, 0.01f);
    EXPECT_NEAR(peak_of(tracks->second.samples), 0.9f, 0.001f);
}

TEST_F(CaptureWorld, BothWithoutAMicrophoneEndsWithTheSidesError) {
    audio->remove_device(mic);
    auto started = while_ticking(
        1, [&] { return rec->configure_replay_buffer(5, RecordSource::Both, std::nullopt); });
    ASSERT_FALSE(started);
    EXPECT_TRUE(started.error().text().starts_with("mikrofon: mikrofon yok: "))
        << started.error().text();
    const auto lines = record_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("kaydedici: mikrofon: mikrofon yok: ")) << lines[0];
}

TEST_F(CaptureWorld, AnApplicationThatIsNotRunningIsWaitedFor) {
    ASSERT_TRUE(rec->configure_replay_buffer(5, RecordSource::App, "game.exe"));
    ASSERT_TRUE(clock.wait_for_attached(1));
    const std::string waiting = "game açık değil — açılınca kayıt kendiliğinden başlar";
    EXPECT_EQ(rec->recording_status().device, waiting);
    EXPECT_EQ(rec->grab_last_seconds(1).error().text(), "son saniyeler kaydedilemedi: " + waiting);
    clock.advance_ms(1000);  // retried, logged once
    // It starts (its executable has no ".exe" here), playing a tone.
    audio->add_process({321, 1, "game"});
    tone(321, 0.5f, pa::SessionState::Active);
    clock.advance_ms(510);
    const auto st = rec->recording_status();
    EXPECT_EQ(st.device, "game");
    EXPECT_FALSE(rec->shared()->waiting_for_app.load());
    clock.advance_ms(300);
    auto grab = rec->grab_last_seconds(1);
    ASSERT_TRUE(grab) << grab.error().text();
    EXPECT_NEAR(peak_of(grab->samples), 0.5f, 0.01f);
    // Its first opening is no reopening.
    EXPECT_EQ(record_lines(),
              std::vector<std::string>{"kaydedici: " + waiting + " — cihaz yeniden açılıyor"});
}

TEST_F(CaptureWorld, TheRootOfTwoSameNamedProcessesIsCaptured) {
    audio->add_process({120, 150, "game"});  // the child, listed first
    audio->add_process({150, 1, "game"});
    auto src = open_capture_source(RecordSource::App, "GAME.EXE");
    ASSERT_TRUE(src) << src.error().error.text();
    EXPECT_EQ(src->id, "pid:150");
    EXPECT_EQ(src->name, "GAME");
    EXPECT_EQ(src->rate, 48000u);
    auto none = open_capture_source(RecordSource::App, "");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().error.text(), "uygulama seçilmedi");
}

TEST_F(CaptureWorld, AllExceptRecordsTheHeadphonesUntilTheApplicationStarts) {
    ASSERT_TRUE(rec->configure_replay_buffer(5, RecordSource::AllExcept, "Discord.exe"));
    ASSERT_TRUE(clock.wait_for_attached(1));
    EXPECT_EQ(rec->recording_status().device, "Test Hoparlör");
    auto fallback = open_capture_source(RecordSource::AllExcept, "Discord.exe");
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->id, "fallback:" + speaker);
    fallback->audio_client.reset();
    audio->add_process({77, 1, "Discord"});
    clock.advance_ms(2100);
    EXPECT_EQ(rec->recording_status().device, "Her şey (Discord hariç)");
    EXPECT_EQ(record_lines(), (std::vector<std::string>{
                                  "kaydedici: hedef uygulama değişti, yakalama yeniden kuruluyor",
                                  "kaydedici: cihaz yeniden açıldı"}));
}

TEST_F(CaptureWorld, FollowsTheDefaultOutputAndSkipsAnUnpluggedStoredMicrophone) {
    const std::string headset = add(pa::Flow::Render, "Kulaklık");
    ASSERT_TRUE(rec->configure_replay_buffer(5, RecordSource::Speaker, std::nullopt));
    ASSERT_TRUE(clock.wait_for_attached(1));
    audio->set_default(pa::Flow::Render, headset);
    clock.advance_ms(2100);
    EXPECT_EQ(rec->recording_status().device, "Kulaklık");
    EXPECT_EQ(record_lines(),
              (std::vector<std::string>{"kaydedici: varsayılan cihaz değişti, yenisine geçiliyor",
                                        "kaydedici: cihaz yeniden açıldı"}));

    const std::string usb = add(pa::Flow::Capture, "USB Mikrofon");
    audio->set_state(usb, pa::kStateUnplugged);
    auto src = open_capture_source(RecordSource::Mic, usb);
    ASSERT_TRUE(src);
    EXPECT_EQ(src->name, "Test Mikrofon");
    EXPECT_EQ(src->id, mic);
}

TEST_F(CaptureWorld, AReopeningAtAnotherRateRebuildsTheRingAndKeepsTheRecordingRate) {
    audio->push_capture(mic, std::vector<float>(48000 * 2, 0.5f));
    ASSERT_TRUE(rec->configure_replay_buffer(10, RecordSource::Mic, mic));
    ASSERT_TRUE(rec->start_recording(RecordSource::Mic, mic));
    ASSERT_TRUE(clock.wait_for_attached(1));
    clock.advance_ms(500);
    // The same device comes back at 44100 Hz under another id.
    audio->remove_device(mic);
    pa::VirtualDevice d;
    d.flow = pa::Flow::Capture;
    d.name = "Test Mikrofon";
    d.mix = {44100, 2};
    audio->add_device(d);
    clock.advance_ms(600);
    EXPECT_EQ(rec->shared()->capture_rate.load(), 44100u);
    {
        std::lock_guard lock(rec->shared()->ring_lock);
        EXPECT_EQ(rec->shared()->replay_ring.length(), 882000u);
    }
    rec->start_recorder_thread();  // housekeeping brings it back to 48000 × 10 × 2
    {
        std::lock_guard lock(rec->shared()->ring_lock);
        EXPECT_EQ(rec->shared()->replay_ring.length(), 960000u);
    }
    auto out = rec->stop_recording();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->sample_rate, 48000u);
    EXPECT_NEAR(double(out->frames()) / 48.0, 1100.0, 30.0);
}

}  // namespace
}  // namespace tulmo::core
