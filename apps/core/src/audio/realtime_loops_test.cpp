// The real-time threads as the core runs them, on a private PulseAudio
// daemon: the speaker's loop, and the virtual microphone's route with the
// voice changer, each for 10 s while sounds play, a device is added and
// removed and the default output changes (on the route, the voice preset
// changes every 200 ms as well). Every block the loops mark is watched: heap
// calls, blocking locks and the system calls that can wait (futex, read,
// write, openat, fsync, clock_nanosleep), all expected 0. Opening a device
// and the waits between blocks are outside the blocks and not counted.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/rt_block.h"
#include "engine/voice/light_suppressor.h"
#include "platform/audio/backend.h"
#include "platform/testing/syscall_watch.h"
#include "platform/virtual_mic.h"

#include "audio/mic_route.h"
#include "audio/mic_shared.h"
#include "audio/mic_voice.h"
#include "audio/speaker.h"
#include "audio/testing/mic_test_support.h"
#include "audio/testing/pulse_daemon.h"
#include "audio/testing/pulse_route_support.h"
#include "audio/voicefx/presets.h"
#include "settings/voice_settings.h"
#include "testsupport/alloc_hook.h"

namespace tulmo::core {
namespace {

namespace pa = platform::audio;
using testing::stereo_clip;
using testing::wait_for;

// The watch the loops' marks call: each outermost block counts heap calls,
// locks and system calls. A thread installs the system call watch on itself
// at its first block, after it has started the threads it keeps (a thread
// started from a watched one inherits the filter, and glibc's start of a
// thread waits on a futex with every signal blocked, which the filter's
// trap would turn into the process's end).
struct BlockScope {
    testsupport::AudioCallbackScope heap;
    platform::testing::SyscallScope calls;
};
std::atomic<std::uint64_t> g_blocks{0}, g_threads{0}, g_watched{0};
// Plain thread-local storage: a scope put here needs no destructor at the
// thread's end, so entering a block registers nothing on the heap.
thread_local int t_depth = 0;
thread_local bool t_installed = false;
alignas(BlockScope) thread_local unsigned char t_scope[sizeof(BlockScope)];

void open_scope() { new (t_scope) BlockScope; }
void close_scope() { std::launder(reinterpret_cast<BlockScope*>(t_scope))->~BlockScope(); }

void watch_enter() {
    if (t_depth++ > 0) return;
    if (!t_installed) {
        t_installed = true;
        g_threads.fetch_add(1);
        if (platform::testing::install_syscall_watch()) g_watched.fetch_add(1);
    }
    open_scope();
    g_blocks.fetch_add(1, std::memory_order_relaxed);
}
void watch_leave() {
    if (--t_depth == 0) close_scope();
}
// The stream's wake-up of its loop, which a block makes by design, is left
// out of the block it is made in.
void watch_pause() {
    if (t_depth > 0) close_scope();
}
void watch_resume() {
    if (t_depth > 0) open_scope();
}
constexpr base::RealTimeWatch kWatch{&watch_enter, &watch_leave, &watch_pause, &watch_resume};

class RealTimeLoops : public ::testing::Test {
  protected:
    void SetUp() override {
        // The sanitizers own malloc, the locks and the system calls.
        if (!testsupport::lock_hook_active())
            GTEST_SKIP() << "the watch is off under the sanitizers";
    }
    void start_daemon(testing::PulseTestDevices devices = {}) {
        std::string why;
        m_daemon = testing::start_pulse_for_tests(&why, std::move(devices));
        if (!m_daemon) GTEST_SKIP() << "no private PulseAudio daemon: " << why;
        testsupport::reset_audio_callback_alloc_counts();
        platform::testing::reset_syscall_counts();
        g_blocks = g_threads = g_watched = 0;
        base::set_real_time_watch(&kWatch);
    }
    // The virtual microphone's route on its own devices, its microphone a
    // steady sine.
    void start_route(const std::shared_ptr<MicShared>& shared) {
        start_daemon(testing::virtual_mic_devices());
        if (IsSkipped()) return;
        const auto sine = testing::add_sine_microphone(*m_daemon, 220, "Test Sinüs");
        ASSERT_TRUE(sine);
        set_mic_route(*shared, false, *sine);
        auto [handle, mixer] = engine::mixer_new();
        m_handle.emplace(std::move(handle));
        auto t = spawn_mic_thread(std::move(mixer), shared, m_quit);
        ASSERT_TRUE(t);
        m_thread = std::move(*t);
        ASSERT_TRUE(wait_for(
            [&] { return shared->route.route_state.load() == std::uint8_t(MicRouteState::Live); },
            5000))
            << m_log.text();
    }
    void TearDown() override {
        if (m_thread.joinable()) {
            m_quit.set();
            m_thread.join();
        }
        base::set_real_time_watch(nullptr);
        pa::set_backend(nullptr);
    }
    // 10 s of the loop under way: a sound every 600 ms (to `play`), a sink
    // added at 2 s and made the default at 3.4 s, the old default back at
    // 5.4 s and the added sink removed at 7 s; `each_200ms` runs between.
    void run_ten_seconds(const engine::PlayParams& play, const std::function<void()>& each_200ms) {
        const std::string speakers = m_daemon->devices().speakers;
        std::string module;
        std::uint64_t voice = 0;
        for (int tick = 0; tick < 50; ++tick) {
            const int ms = tick * 200;
            if (tick % 3 == 0)
                (void)engine::mixer_play(*m_handle, ++voice, stereo_clip(9600, 0.3f, 660), play);
            if (ms == 2000) {
                const auto r = m_daemon->pactl({"load-module", "module-null-sink",
                                                "sink_name=tulmo_test_other",
                                                "sink_properties=device.description=Test-Diğer"});
                ASSERT_TRUE(r.ok());
                module = r.out.substr(0, r.out.find_first_of(" \n"));
            }
            if (ms == 3400) {
                ASSERT_TRUE(m_daemon->pactl({"set-default-sink", "tulmo_test_other"}).ok());
            }
            if (ms == 5400) {
                ASSERT_TRUE(m_daemon->pactl({"set-default-sink", speakers}).ok());
            }
            if (ms == 7000) {
                ASSERT_TRUE(m_daemon->pactl({"unload-module", module}).ok());
            }
            if (each_200ms) each_200ms();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        m_quit.set();
        m_thread.join();
    }
    void expect_nothing_counted(std::uint64_t min_blocks) {
        const auto heap = testsupport::audio_callback_alloc_counts();
        const auto calls = platform::testing::syscall_counts();
        EXPECT_GE(g_blocks.load(), min_blocks) << "the loop's blocks were not marked";
        EXPECT_GE(g_threads.load(), 1u);
        EXPECT_EQ(g_watched.load(), g_threads.load()) << "a thread could not watch its calls";
        EXPECT_EQ(heap.allocs, 0u);
        EXPECT_EQ(heap.frees, 0u);
        EXPECT_EQ(heap.locks, 0u);
        EXPECT_EQ(calls.total(), 0u)
            << "futex " << calls.futex << ", read " << calls.read << ", write " << calls.write
            << ", openat " << calls.openat << ", fsync " << calls.fsync << ", clock_nanosleep "
            << calls.clock_nanosleep;
    }

    testing::LogCapture m_log;
    std::unique_ptr<testing::PulseDaemon> m_daemon;
    base::QuitFlag m_quit;
    std::optional<engine::MixerHandle> m_handle;
    base::Thread m_thread;
};

TEST_F(RealTimeLoops, TheSpeakersLoopFollowingTheDefault) {
    start_daemon();
    auto shared = std::make_shared<SpeakerShared>();
    auto [handle, mixer] = engine::mixer_new();
    m_handle.emplace(std::move(handle));
    auto t = spawn_speaker_thread(std::move(mixer), shared, mic_shared_new(), m_quit);
    ASSERT_TRUE(t);
    m_thread = std::move(*t);
    ASSERT_TRUE(wait_for([&] { return shared->present.load(); }, 5000)) << m_log.text();
    engine::PlayParams play;
    play.to_speaker = true;
    run_ten_seconds(play, nullptr);
    // It followed the default there and back.
    EXPECT_GE(m_log.count("hoparlör: cihaz değişti, yeniden açılıyor"), 2) << m_log.text();
    expect_nothing_counted(500);
}

TEST_F(RealTimeLoops, TheVirtualMicrophonesRouteWithEveryPreset) {
    auto shared = mic_shared_new();
    shared->voice.ai->loader_started = true;
    VoiceSettings v = default_voice_settings();
    v.enabled = true;
    v.monitor = true;
    const auto presets = builtin_voice_presets();
    std::size_t next = 0;
    auto next_preset = [&] {
        v.effect = "builtin:" + std::string(presets[next++ % presets.size()].id);
        apply_ai_voice_settings(*shared, v);
    };
    next_preset();
    start_route(shared);
    if (HasFatalFailure() || IsSkipped()) return;
    auto monitor = take_monitor_buffer(*shared);
    run_ten_seconds(testing::to_mic(), [&] {
        next_preset();
        float sink[480];
        while (monitor.pop_slice(sink) > 0) {
        }
    });
    EXPECT_GE(next, presets.size()) << "not every preset had its turn";
    expect_nothing_counted(500);
}

// A noise remover that now and then allocates and sleeps: the watch sees
// both inside the route's blocks, so the zeros above are the loops' own.
int* volatile g_sink = nullptr;
std::unique_ptr<engine::LightSuppressor> misbehaving_suppressor() {
    struct Misbehaving final : engine::LightSuppressor {
        std::uint32_t frames = 0;
        float process(std::span<const float> in, std::span<float> out) override {
            if (++frames % 50 == 0) {
                g_sink = new int(1);
                delete g_sink;
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            std::copy(in.begin(), in.end(), out.begin());
            return 0.0f;
        }
    };
    return std::make_unique<Misbehaving>();
}

TEST_F(RealTimeLoops, ABadCallInTheRoutesBlockIsSeen) {
    auto shared = mic_shared_new();
    shared->voice.ai->loader_started = true;
    const testing::LightSuppressorStandIn stand_in(*shared, &misbehaving_suppressor);
    start_route(shared);
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_TRUE(wait_for(
        [&] {
            return testsupport::audio_callback_alloc_counts().allocs > 0 &&
                   platform::testing::syscall_counts().clock_nanosleep > 0;
        },
        5000));
    EXPECT_GT(testsupport::audio_callback_alloc_counts().frees, 0u);
}

}  // namespace
}  // namespace tulmo::core
