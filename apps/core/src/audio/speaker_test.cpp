#include "audio/speaker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/log.h"
#include "platform/audio/virtual_backend.h"

#include "audio/devices.h"
#include "audio/testing/audio_test_support.h"
#include "audio/testing/pulse_daemon.h"

namespace tulmo::core {
namespace {

namespace pa = platform::audio;

using testing::LogCapture;
using testing::stereo_clip;

engine::PlayParams to_speaker() {
    engine::PlayParams p;
    p.to_speaker = true;
    return p;
}

// The speaker thread on the virtual backend and its clock.
class SpeakerOnVirtual : public testing::OnVirtualClock<> {
  protected:
    void SetUp() override {
        OnVirtualClock::SetUp();
        m_a = add("Hoparlör A");
    }

    std::string add(std::string name, std::optional<std::string> enumerator = std::nullopt,
                    std::int64_t latency_ms = 10) {
        pa::VirtualDevice d;
        d.flow = pa::Flow::Render;
        d.name = std::move(name);
        d.enumerator = std::move(enumerator);
        d.latency_hns = latency_ms * pa::kHnsPerMs;
        return m_audio->add_device(d);
    }
    void start() {
        start_thread([&](engine::Mixer mixer) {
            return spawn_speaker_thread(std::move(mixer), m_shared, m_mic, m_quit);
        });
    }
    std::string name() { return speaker_device_name(*m_shared).value_or("(none)"); }

    std::string m_a;
    std::shared_ptr<SpeakerShared> m_shared = std::make_shared<SpeakerShared>();
    std::shared_ptr<MicShared> m_mic = mic_shared_new();
};

TEST_F(SpeakerOnVirtual, ClipComesOutAsTheMixerRendersIt) {
    start();
    clock().advance_ms(50);
    EXPECT_EQ(name(), "Hoparlör A");
    EXPECT_TRUE(m_shared->present.load());
    EXPECT_EQ(m_shared->latency_ms.load(), 20u);  // 10 ms stream + 10 ms buffer
    EXPECT_EQ(m_log.count("hoparlör: Hoparlör A (10 ms tampon, tahmini gecikme 20 ms)"), 1);

    // Louder than the bus ceiling, so the limiter has work to do.
    const engine::Clip clip = stereo_clip(9600, 1.0f, 440);
    ASSERT_TRUE(engine::mixer_play(*m_handle, 1, clip, to_speaker()));
    clock().advance_ms(400);
    const std::vector<float> out = m_audio->take_rendered(m_a);
    EXPECT_EQ(m_audio->underrun_frames(m_a), 0u);

    auto [ref_handle, ref_mixer] = engine::mixer_new();
    ASSERT_TRUE(engine::mixer_play(ref_handle, 1, clip, to_speaker()));
    std::vector<float> ref_a(9600 * 2), ref(9600 * 2);
    engine::mixer_render(ref_mixer, ref_a, ref);

    auto first_sound = [](const std::vector<float>& v) {
        for (std::size_t i = 0; i < v.size(); ++i)
            if (v[i] != 0.0f) return i;
        return v.size();
    };
    const std::size_t at = first_sound(out), ref_at = first_sound(ref);
    ASSERT_EQ(ref_at, 2u);  // the first frame of a voice is silent
    ASSERT_LT(at, out.size());
    ASSERT_GE(out.size() - at, ref.size() - ref_at);
    float peak = 0;
    for (std::size_t i = 0; i < ref.size() - ref_at; ++i) {
        ASSERT_FLOAT_EQ(out[at + i], ref[ref_at + i]) << "sample " << i;
        peak = std::max(peak, std::abs(out[at + i]));
    }
    EXPECT_LE(peak, engine::kLimiterCeiling);
    EXPECT_GT(peak, 0.85f);
    // The fade-in: frame k of the voice has k / 120 of its gain (the limiter
    // is idle that early). `at` is frame 1, the first audible one.
    for (int k = 1; k < 120; ++k) {
        const float want = clip.data()[2 * k] * (1.0f - float(120 - k) / 120.0f);
        ASSERT_NEAR(out[at + 2 * (k - 1)], want, 1e-6) << "frame " << k;
    }
}

TEST_F(SpeakerOnVirtual, FollowsTheChosenAndTheDefaultDevice) {
    const std::string b = add("Hoparlör B");
    const std::string c = add("Hoparlör C");
    start();
    clock().advance_ms(50);
    EXPECT_EQ(m_audio->running_streams(m_a), 1);

    set_speaker_device(*m_shared, b);
    const std::uint32_t gen = m_shared->generation.load();
    set_speaker_device(*m_shared, b);  // the same id again changes nothing
    EXPECT_EQ(m_shared->generation.load(), gen);
    clock().advance_ms(1100);
    EXPECT_EQ(m_log.count("hoparlör: çıkış cihazı seçimi değişti, yeniden açılıyor"), 1);
    EXPECT_EQ(m_audio->running_streams(m_a), 0);
    EXPECT_EQ(m_audio->running_streams(b), 1);
    EXPECT_EQ(name(), "Hoparlör B");

    // Back to the default; then the default itself changes.
    set_speaker_device(*m_shared, std::nullopt);
    clock().advance_ms(1100);
    EXPECT_EQ(name(), "Hoparlör A");
    m_audio->set_default(pa::Flow::Render, c);
    clock().advance_ms(1100);
    EXPECT_EQ(m_log.count("hoparlör: cihaz değişti, yeniden açılıyor"), 1);
    EXPECT_EQ(name(), "Hoparlör C");
    EXPECT_EQ(m_audio->running_streams(c), 1);
}

TEST_F(SpeakerOnVirtual, WaitsWhileUnpluggedAndSoundsStillEndOnTime) {
    start();
    clock().advance_ms(50);
    m_audio->set_state(m_a, pa::kStateUnplugged);
    clock().advance_ms(100);
    EXPECT_FALSE(m_shared->present.load());
    EXPECT_EQ(name(), "(none)");

    // 0.5 s of sound while nothing can play: it still ends and its clip comes
    // back to the handle.
    const engine::Clip clip = stereo_clip(24000, 0.5f);
    ASSERT_TRUE(engine::mixer_play(*m_handle, 7, clip, to_speaker()));
    EXPECT_GT(clip.use_count(), 1u);
    clock().advance_ms(3000);
    ASSERT_TRUE(engine::mixer_play(*m_handle, 8, stereo_clip(2, 0.0f),
                                   to_speaker()));  // drains the returns
    EXPECT_EQ(clip.use_count(), 1u);

    // One line per distinct failure, not one per retry.
    const std::string log = m_log.text();
    EXPECT_EQ(m_log.count("— cihaz bekleniyor"), 2) << log;
    EXPECT_EQ(m_log.count("hoparlör: cihaz kayboldu: "), 1) << log;
    EXPECT_EQ(m_log.count("hoparlör: varsayılan ses çıkışı yok: "), 1) << log;

    m_audio->set_state(m_a, pa::kStateActive);
    clock().advance_ms(1100);
    EXPECT_TRUE(m_shared->present.load());
    EXPECT_EQ(m_audio->running_streams(m_a), 1);
    EXPECT_EQ(name(), "Hoparlör A");
}

TEST_F(SpeakerOnVirtual, BluetoothAddsItsLatency) {
    const std::string bt = add("Kulaklık", std::string("BTHENUM"), 30);
    m_audio->set_default(pa::Flow::Render, bt);
    start();
    clock().advance_ms(50);
    EXPECT_EQ(m_shared->latency_ms.load(), 220u);  // 30 ms stream + 10 ms buffer + 180 ms
    EXPECT_EQ(m_log.count("hoparlör: Kulaklık (10 ms tampon, tahmini gecikme 220 ms, Bluetooth)"),
              1);
}

TEST_F(SpeakerOnVirtual, FailedOpeningStepsAreWaitedOut) {
    m_audio->inject_fault("initialize", m_a, 3, "biçim reddedildi");
    start();
    clock().advance_ms(2500);
    EXPECT_EQ(
        m_log.count("hoparlör: IAudioClient::Initialize: biçim reddedildi — cihaz bekleniyor"), 1);
    EXPECT_FALSE(m_shared->present.load());
    clock().advance_ms(1500);
    EXPECT_TRUE(m_shared->present.load());
}

// The voice monitor: backlog cut, priming, switch and gain.
TEST(VoiceMonitor, MixesPrimedSamplesAndCutsTheBacklog) {
    auto mic = mic_shared_new();
    MonitorReader reader{take_monitor_buffer(*mic), false};
    EXPECT_FALSE(take_monitor_buffer(*mic));  // taken once
    auto& producer = mic->monitor_producer;
    auto push = [&](std::size_t n, float first) {
        for (std::size_t i = 0; i < n; ++i) ASSERT_TRUE(producer.push(first + float(i) * 1e-5f));
    };
    std::vector<float> buf(960, 0.1f);

    push(1000, 0.0f);
    mic->monitor_on = true;
    mix_monitor_ring(reader, *mic, buf);  // fewer than 1200 waiting: nothing yet
    EXPECT_FLOAT_EQ(buf[0], 0.1f);
    EXPECT_FALSE(reader.primed);

    push(3800, 0.01f);  // 4800 waiting: 100 ms ahead
    mix_monitor_ring(reader, *mic, buf);
    EXPECT_TRUE(reader.primed);
    // The newest 1200 were kept: the first one mixed is sample 2600 of the
    // second push, at gain 0.8.
    EXPECT_NEAR(buf[0], 0.1f + (0.01f + 2600 * 1e-5f) * 0.8f, 1e-6);
    EXPECT_FLOAT_EQ(buf[0], buf[1]);
    EXPECT_EQ(reader.consumer.size(), 1200u - 480u);

    // Dry: stops where the ring ends and needs 1200 again.
    std::vector<float> big(2000, 0.0f);
    mix_monitor_ring(reader, *mic, big);
    EXPECT_FALSE(reader.primed);
    EXPECT_EQ(big[2 * 720], 0.0f);
    push(600, 0.5f);
    std::vector<float> quiet(20, 0.0f);
    mix_monitor_ring(reader, *mic, quiet);
    EXPECT_EQ(quiet[0], 0.0f);

    // Clamped to full scale; off discards what waits.
    push(1200, 0.9f);
    mic->monitor_gain = 2.0f;
    std::vector<float> loud(4, 0.9f);
    mix_monitor_ring(reader, *mic, loud);
    EXPECT_EQ(loud[0], 1.0f);
    mic->monitor_on = false;
    mix_monitor_ring(reader, *mic, loud);
    EXPECT_EQ(reader.consumer.size(), 0u);
}

// Without a sound server (and no forced backend) there are no devices, and
// the speaker says it waits for one.
TEST(SpeakerNoServer, WaitsWithTheDefaultDeviceText) {
    LogCapture log;
    ::unsetenv("TULMO_AUDIO_BACKEND");
    ::setenv("PULSE_SERVER", "unix:/nonexistent/tulmo-test/native", 1);
    pa::set_backend(nullptr);
    EXPECT_EQ(pa::backend().name(), "pulse");
    auto list = list_output_devices();
    ASSERT_TRUE(list) << list.error().text();
    EXPECT_TRUE(list->empty());

    auto shared = std::make_shared<SpeakerShared>();
    base::QuitFlag quit;
    auto [handle, mixer] = engine::mixer_new();
    auto t = spawn_speaker_thread(std::move(mixer), shared, mic_shared_new(), quit);
    ASSERT_TRUE(t);
    for (int i = 0; i < 1000 && log.count("cihaz bekleniyor") == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    quit.set();
    t->join();
    EXPECT_EQ(log.count("hoparlör: varsayılan ses çıkışı yok: ses sunucusuna bağlanılamadı: "), 1)
        << log.text();
    EXPECT_FALSE(shared->present.load());
    EXPECT_FALSE(speaker_device_name(*shared));
}

// On a private PulseAudio daemon: a 1 kHz tone played by the speaker thread
// is recorded from the default sink's monitor at 1 kHz and within 1 dB.
TEST(SpeakerOnPulse, ToneIsRecordedFromTheSinkMonitor) {
    std::string why;
    auto daemon = testing::PulseDaemon::start(&why);
    if (!daemon) GTEST_SKIP() << "no private PulseAudio daemon: " << why;
    daemon->export_env();
    ::unsetenv("TULMO_AUDIO_BACKEND");
    pa::set_backend(nullptr);
    LogCapture log;

    auto shared = std::make_shared<SpeakerShared>();
    base::QuitFlag quit;
    auto [handle, mixer] = engine::mixer_new();
    auto t = spawn_speaker_thread(std::move(mixer), shared, mic_shared_new(), quit);
    ASSERT_TRUE(t);
    for (int i = 0; i < 1000 && !shared->present.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(shared->present.load()) << log.text();
    EXPECT_EQ(speaker_device_name(*shared).value_or(""), daemon->devices().speakers_description);

    testing::PulseDaemon::Run rec;
    std::thread recorder([&] {
        rec = daemon->tool(
            {"parecord", "--raw", "--format=float32le", "--rate=48000", "--channels=2",
             "--latency-msec=10", "--device=" + daemon->devices().speakers + ".monitor"},
            1300);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(
        engine::mixer_play(handle, 1, stereo_clip(48000 * 3 / 4, 0.5f, 1000), to_speaker()));
    recorder.join();
    quit.set();
    t->join();

    std::vector<float> samples(rec.out.size() / sizeof(float));
    std::memcpy(samples.data(), rec.out.data(), samples.size() * sizeof(float));
    // The tone's middle: from 0.1 s after the first sound, 0.4 s long.
    std::size_t first = 0;
    while (first < samples.size() && std::abs(samples[first]) < 0.01f) ++first;
    const std::size_t from = first + 2 * 4800, len = 2 * 19200;
    ASSERT_GE(samples.size(), from + len) << "recorded " << samples.size() / 2 << " frames";
    // The pitch is the median period between rising zero crossings (placed
    // between samples): an underrun on a loaded machine, which the stream
    // logs, puts a gap in the recording and the monitor can lose a few
    // samples beside it, which changes a period or two, not the tone.
    double sum = 0;
    std::vector<double> rises;
    for (std::size_t i = from; i < from + len; i += 2) {
        sum += double(samples[i]) * samples[i];
        if (i >= from + 2 && samples[i - 2] < 0 && samples[i] >= 0)
            rises.push_back(double(i / 2) - samples[i] / (samples[i] - samples[i - 2]));
    }
    ASSERT_GE(rises.size(), 300u) << log.text();
    std::vector<double> periods;
    for (std::size_t k = 1; k < rises.size(); ++k) periods.push_back(rises[k] - rises[k - 1]);
    std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
    const double rms_db = 10 * std::log10(sum / (len / 2));
    EXPECT_NEAR(rms_db, 20 * std::log10(0.5 / std::sqrt(2.0)), 1.0) << log.text();
    EXPECT_NEAR(48000.0 / periods[periods.size() / 2], 1000.0, 10.0) << log.text();
}

// On a private PulseAudio daemon: the speaker follows the server's default
// output and a sink that goes away, told by the server's events (the
// watcher), within about a second each.
TEST(SpeakerOnPulse, FollowsTheDefaultAndAVanishedSink) {
    std::string why;
    auto daemon = testing::PulseDaemon::start(&why);
    if (!daemon) GTEST_SKIP() << "no private PulseAudio daemon: " << why;
    daemon->export_env();
    ::unsetenv("TULMO_AUDIO_BACKEND");
    pa::set_backend(nullptr);
    LogCapture log;
    const auto other =
        daemon->pactl({"load-module", "module-null-sink", "sink_name=tulmo_test_other",
                       "sink_properties=device.description=Test-Diğer"});
    ASSERT_TRUE(other.ok());
    std::string module = other.out;
    while (!module.empty() && (module.back() == '\n' || module.back() == ' ')) module.pop_back();

    auto shared = std::make_shared<SpeakerShared>();
    base::QuitFlag quit;
    auto [handle, mixer] = engine::mixer_new();
    auto t = spawn_speaker_thread(std::move(mixer), shared, mic_shared_new(), quit);
    ASSERT_TRUE(t);
    // A bound on a wait for a state, not a measurement: the speaker looks
    // once a second, the rest is the server's event and a reopening.
    // An empty `want`: any open device but the vanished one.
    auto wait_for_name = [&](const std::string& want) {
        for (int i = 0; i < 300; ++i) {
            const std::string now = speaker_device_name(*shared).value_or("");
            if (want.empty() ? !now.empty() && now != "Test-Diğer" : now == want) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    const std::string speakers = daemon->devices().speakers_description;
    ASSERT_TRUE(wait_for_name(speakers)) << log.text();

    struct Case {
        const char* what;
        std::vector<std::string> pactl;
        std::string then_name;
        const char* line;
    };
    const Case cases[] = {
        {"default changed",
         {"set-default-sink", "tulmo_test_other"},
         "Test-Diğer",
         "hoparlör: cihaz değişti, yeniden açılıyor"},
        // The server picks the next default itself.
        {"sink unloaded", {"unload-module", module}, "", "hoparlör: cihaz kayboldu: "},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(daemon->pactl(c.pactl).ok()) << c.what;
        EXPECT_TRUE(wait_for_name(c.then_name)) << c.what << "\n" << log.text();
        EXPECT_GE(log.count(c.line), 1) << c.what << "\n" << log.text();
    }
    EXPECT_TRUE(shared->present.load());
    quit.set();
    t->join();
}

}  // namespace
}  // namespace tulmo::core
