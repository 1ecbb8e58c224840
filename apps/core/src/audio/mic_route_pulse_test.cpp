// The microphone route on a private PulseAudio daemon: safe mode into a
// "CABLE Input" null sink, and mode "apo" into the virtual microphone's sink,
// each heard on the source remapped over the sink's monitor; a starved voice
// step counted in the meter.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/thread.h"
#include "engine/voice/light_suppressor.h"
#include "platform/audio/backend.h"
#include "platform/audio/thread_priority.h"
#include "platform/virtual_mic.h"

#include "audio/mic_route.h"
#include "audio/mic_shared.h"
#include "audio/mic_voice.h"
#include "audio/testing/mic_test_support.h"
#include "audio/testing/pulse_daemon.h"
#include "audio/testing/pulse_route_support.h"

namespace tulmo::core {
namespace {

namespace pa = platform::audio;
using testing::capture_id;
using testing::stereo_clip;
using testing::wait_for;

// Amplitude of `hz` in one channel of interleaved stereo, over frames
// [from, from + len).
double tone_amplitude(const std::vector<float>& s, std::size_t from, std::size_t len, double hz) {
    double re = 0, im = 0;
    for (std::size_t i = 0; i < len; ++i) {
        const double ph = 2 * std::numbers::pi * hz * double(i) / 48000.0;
        re += s[2 * (from + i)] * std::cos(ph);
        im += s[2 * (from + i)] * std::sin(ph);
    }
    return 2 * std::hypot(re, im) / double(len);
}

// The level of a tone that must be absent: the median over the window's
// 25 ms pieces (whole cycles of both 440 Hz and 1 kHz). On a busy machine the
// route's clock correction drops or repeats some milliseconds of voice, and
// the click of such a cut spreads a little into every frequency of the piece
// it falls in: one piece must not make an absent tone look present.
double steady_tone_amplitude(const std::vector<float>& s, std::size_t from, std::size_t len,
                             double hz) {
    constexpr std::size_t kPiece = 1200;
    std::vector<double> q;
    for (std::size_t at = from; at + kPiece <= from + len; at += kPiece)
        q.push_back(tone_amplitude(s, at, kPiece, hz));
    std::sort(q.begin(), q.end());
    const std::size_t n = q.size();
    return n % 2 ? q[n / 2] : (q[n / 2 - 1] + q[n / 2]) / 2;
}

// The level of a tone that is there: the loudest of the window's 25 ms
// pieces. A cut lowers the piece it falls in (its phase no longer lines up),
// and under a sanitizer on a loaded machine the correction can cut most of a
// short window; a wrong level shows in every piece.
double present_tone_amplitude(const std::vector<float>& s, std::size_t from, std::size_t len,
                              double hz) {
    constexpr std::size_t kPiece = 1200;
    double loudest = 0;
    for (std::size_t at = from; at + kPiece <= from + len; at += kPiece)
        loudest = std::max(loudest, tone_amplitude(s, at, kPiece, hz));
    return loudest;
}

std::vector<float> as_floats(const std::string& raw) {
    std::vector<float> v(raw.size() / sizeof(float));
    std::memcpy(v.data(), raw.data(), v.size() * sizeof(float));
    return v;
}

// The first frame whose left sample reaches `level`.
std::size_t first_loud(const std::vector<float>& s, float level) {
    for (std::size_t i = 0; i + 1 < s.size(); i += 2)
        if (std::abs(s[i]) >= level) return i / 2;
    return s.size() / 2;
}

class RouteOnPulse : public ::testing::Test {
  protected:
    void start_daemon(testing::PulseTestDevices devices = {}) {
        std::string why;
        m_daemon = testing::start_pulse_for_tests(&why, std::move(devices));
        if (!m_daemon) GTEST_SKIP() << "no private PulseAudio daemon: " << why;
    }
    void TearDown() override {
        if (m_thread.joinable()) {
            m_quit.set();
            m_thread.join();
        }
        pa::set_backend(nullptr);
    }
    void start_route() {
        auto [handle, mixer] = engine::mixer_new();
        m_handle.emplace(std::move(handle));
        auto t = spawn_mic_thread(std::move(mixer), m_shared, m_quit);
        ASSERT_TRUE(t);
        m_thread = std::move(*t);
    }
    bool live() {
        return wait_for(
            [&] { return m_shared->route.route_state.load() == std::uint8_t(MicRouteState::Live); },
            3000);
    }
    // Records `source` while a 1 kHz tone of 0.3 is played to the
    // microphone and the speaker 200 ms after the recorder is connected, for
    // at least `ms` from then. On a loaded machine parecord can take longer
    // to connect than that lead-in, so the tone waits for its stream, and the
    // recorder's limit (counted from its start) leaves room for the wait.
    std::vector<float> record_with_tone(const std::string& source, int ms) {
        const std::size_t before = source_outputs();
        testing::PulseDaemon::Run rec;
        std::thread recorder([&] {
            rec = m_daemon->tool({"parecord", "--raw", "--format=float32le", "--rate=48000",
                                  "--channels=2", "--latency-msec=10", "--device=" + source},
                                 ms + 3000);
        });
        EXPECT_TRUE(wait_for([&] { return source_outputs() > before; }, 3000));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        engine::PlayParams both;
        both.to_mic = both.to_speaker = true;
        EXPECT_TRUE(engine::mixer_play(*m_handle, ++m_voice, stereo_clip(36000, 0.3f, 1000), both));
        recorder.join();
        return as_floats(rec.out);
    }
    // The number of recording streams on the daemon.
    std::size_t source_outputs() {
        std::istringstream lines(m_daemon->pactl({"list", "short", "source-outputs"}).out);
        std::size_t n = 0;
        for (std::string line; std::getline(lines, line);) n += !line.empty();
        return n;
    }
    // The index of the module whose arguments mention `needle`.
    std::string module_index(std::string_view needle) {
        std::istringstream lines(m_daemon->pactl({"list", "short", "modules"}).out);
        for (std::string line; std::getline(lines, line);)
            if (line.find(needle) != std::string::npos) return line.substr(0, line.find('\t'));
        return {};
    }

    testing::LogCapture m_log;
    std::unique_ptr<testing::PulseDaemon> m_daemon;
    std::shared_ptr<MicShared> m_shared = mic_shared_new();
    base::QuitFlag m_quit;
    std::optional<engine::MixerHandle> m_handle;
    std::uint64_t m_voice = 0;
    base::Thread m_thread;
};

TEST_F(RouteOnPulse, SafeModeSoundIsHeardOnTheCablesRecordingSide) {
    start_daemon();
    const std::string cable_out = "tulmo_test_cable_out";
    ASSERT_TRUE(m_daemon
                    ->pactl({"load-module", "module-remap-source", "source_name=" + cable_out,
                             "master=" + m_daemon->devices().cable + ".monitor"})
                    .ok());
    set_mic_route(*m_shared, true, std::nullopt);
    start_route();
    ASSERT_TRUE(live()) << m_log.text();
    EXPECT_EQ(m_log.count("güvenli mod: CABLE Input ← "), 1) << m_log.text();

    const auto rec = record_with_tone(cable_out, 1500);
    const std::size_t at = first_loud(rec, 0.05f);
    ASSERT_LT(at + 4800 + 19200, rec.size() / 2) << "recorded " << rec.size() / 2 << " frames";
    EXPECT_NEAR(present_tone_amplitude(rec, at + 4800, 19200, 1000), 0.3, 0.03);
}

TEST_F(RouteOnPulse, VirtualMicrophoneCarriesTheSineAndTheSoundAndNeverRecordsItself) {
    start_daemon(testing::virtual_mic_devices());  // the virtual microphone is the default source
    // The real microphone: a steady 440 Hz sine.
    const auto sine = testing::add_sine_microphone(*m_daemon, 440, "Test Sinüs");
    ASSERT_TRUE(sine);
    EXPECT_EQ(capture_id(platform::kVirtualMicSourceDescription),
              platform::virtual_mic_source_id());

    set_mic_route(*m_shared, false, *sine);
    start_route();
    ASSERT_TRUE(live()) << m_log.text();
    // The buffer is what the server granted of the 20 ms asked for.
    EXPECT_EQ(m_log.count("sanal mikrofon: Tulmo Mikrofon Girişi ← Test Sinüs ("), 1)
        << m_log.text();
    const auto rec = record_with_tone(std::string(platform::kVirtualMicSourceName), 1500);
    // The sine is there from the start (module-sine plays at half scale);
    // the tone joins it.
    ASSERT_GT(rec.size() / 2, 48000u);
    const std::size_t at = first_loud(rec, 0.65f);
    // The 100 ms before the tone: later than the recording's first
    // moments, when a loaded machine can still cost the new route some voice.
    ASSERT_GT(at, 7200u) << "the tone is there from the start";
    EXPECT_NEAR(present_tone_amplitude(rec, at - 7200, 4800, 440), 0.5, 0.03);
    EXPECT_LT(steady_tone_amplitude(rec, at - 7200, 4800, 1000), 0.01);
    ASSERT_LT(at + 2400 + 14400, rec.size() / 2);
    EXPECT_NEAR(present_tone_amplitude(rec, at + 2400, 14400, 1000), 0.3, 0.03);
    EXPECT_NEAR(present_tone_amplitude(rec, at + 2400, 14400, 440), 0.5, 0.03);

    // No choice and the virtual microphone as the default: another source.
    set_mic_route(*m_shared, false, std::nullopt);
    ASSERT_TRUE(wait_for([&] { return m_log.count("← Test Sinüs") == 2; }, 3000)) << m_log.text();
    EXPECT_EQ(m_log.count("← Tulmo Mikrofon ("), 0);

    // Without its sink the route has nowhere to go.
    const std::string sink_module = module_index("sink_name=tulmo_mic_sink");
    ASSERT_FALSE(sink_module.empty());
    ASSERT_TRUE(m_daemon->pactl({"unload-module", sink_module}).ok());
    EXPECT_TRUE(wait_for(
        [&] { return m_shared->route.route_state.load() == std::uint8_t(MicRouteState::NoApo); },
        5000))
        << m_log.text();
}

// A noise remover that every twentieth frame holds the thread for 60 ms: the
// route's thread starved the way a busy machine starves it.
std::unique_ptr<engine::LightSuppressor> stalling_suppressor() {
    struct Stalling final : engine::LightSuppressor {
        std::uint32_t frames = 0;
        float process(std::span<const float> in, std::span<float> out) override {
            if (++frames % 20 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(60));
            std::copy(in.begin(), in.end(), out.begin());
            return 0.0f;
        }
    };
    return std::make_unique<Stalling>();
}

TEST_F(RouteOnPulse, AStarvedVoiceStepIsCountedInTheMeter) {
    start_daemon();
    const testing::LightSuppressorStandIn stand_in(*m_shared, &stalling_suppressor);
    set_mic_route(*m_shared, true, std::nullopt);
    start_route();
    ASSERT_TRUE(live()) << m_log.text();
    // Each stall is a block that took longer than it lasts, and leaves the
    // output without voice for longer than the route keeps in hand.
    const bool counted = wait_for(
        [&] {
            const engine::VoiceMeter m = voice_meter_snapshot(*m_shared);
            return m.ai_misses >= 3 && m.route_gaps >= 3;
        },
        5000);
    const engine::VoiceMeter m = voice_meter_snapshot(*m_shared);
    EXPECT_TRUE(counted) << "ai_misses " << m.ai_misses << ", route_gaps " << m.route_gaps;
}

// A noise remover that notes the thread it runs on and that thread's
// real-time priority.
std::atomic<int> g_on_worker{0}, g_elsewhere{0}, g_worker_priority{-1};
std::unique_ptr<engine::LightSuppressor> noting_suppressor() {
    struct Noting final : engine::LightSuppressor {
        float process(std::span<const float> in, std::span<float> out) override {
            if (base::current_thread_name() == "tulmo-voice-work") {
                g_on_worker.fetch_add(1);
                g_worker_priority.store(pa::current_real_time_priority());
            } else {
                g_elsewhere.fetch_add(1);
            }
            std::copy(in.begin(), in.end(), out.begin());
            return 0.0f;
        }
    };
    return std::make_unique<Noting>();
}

TEST_F(RouteOnPulse, TheVoiceChainRunsOnItsWorkerBelowTheFeedingThread) {
    start_daemon();
    const testing::LightSuppressorStandIn stand_in(*m_shared, &noting_suppressor);
    set_mic_route(*m_shared, true, std::nullopt);
    start_route();
    ASSERT_TRUE(live()) << m_log.text();
    ASSERT_TRUE(wait_for([] { return g_on_worker.load() >= 200; }, 5000)) << m_log.text();
    EXPECT_EQ(g_elsewhere.load(), 0);
    // Below the feeding thread's priority where the test may raise one.
    const bool real_time = pa::ProAudioGuard::enter().has_value();
    EXPECT_EQ(g_worker_priority.load(), real_time ? pa::kAudioWorkPriority : 0);
    EXPECT_LT(pa::kAudioWorkPriority, pa::kProAudioPriority);
}

}  // namespace
}  // namespace tulmo::core
