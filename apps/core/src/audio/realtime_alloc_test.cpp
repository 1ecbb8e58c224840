// The core's real-time blocks never touch the heap: the microphone pump's
// tick, the speaker's render block, the cable loop's block and the record
// capture block, each run for a million blocks marked as an audio callback
// while clips start and end, and every heap call inside them counted.

#include <cmath>
#include <cstdint>
#include <functional>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/mixer.h"
#include "feed/testing/section_fixture.h"
#include "feed/testing/stand_in_component.h"
#include "platform/testing/syscall_watch.h"

#include "audio/cable_queue.h"
#include "audio/cable_route.h"
#include "audio/mic_pump.h"
#include "audio/mic_shared.h"
#include "audio/mic_voice.h"
#include "audio/record.h"
#include "audio/record_capture.h"
#include "audio/speaker.h"
#include "testsupport/alloc_hook.h"

namespace tulmo::core {
namespace {

using testsupport::audio_callback_alloc_counts;
using testsupport::AudioCallbackScope;
using testsupport::reset_audio_callback_alloc_counts;

constexpr std::uint64_t kBlocks = 1'000'000;
// The pump's tick is the slowest block; under the sanitizers, where the hook
// counts operator new and delete only, a fifth of the ticks keeps the run
// short. The plain build runs the full million.
#ifdef __SANITIZE_ADDRESS__
constexpr std::uint64_t kPumpTicks = 200'000;
#else
constexpr std::uint64_t kPumpTicks = kBlocks;
#endif

engine::Clip tone(std::size_t frames) {
    std::vector<float> s(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        s[2 * i] = s[2 * i + 1] =
            float(0.3 * std::sin(2 * std::numbers::pi * 440.0 * double(i) / 48000.0));
    }
    return engine::Clip(std::move(s));
}

// Keeps a clip playing in `handle`'s mixer: a new voice whenever the last
// one should have ended, so starts, ends and clip returns all happen.
class Player {
  public:
    Player(engine::MixerHandle& handle, bool to_mic) : m_handle(handle), m_to_mic(to_mic) {}
    void every(std::uint64_t block, std::uint64_t period) {
        if (block % period != 0) return;
        engine::PlayParams p;
        p.to_mic = m_to_mic;
        p.to_speaker = !m_to_mic;
        (void)engine::mixer_play(m_handle, ++m_voice, m_clip, p);
    }

  private:
    engine::MixerHandle& m_handle;
    bool m_to_mic;
    std::uint64_t m_voice = 0;
    engine::Clip m_clip = tone(480);
};

// The real-time blocks never wait for a lock or make a call that can wait
// either; the recorder's capture thread is an ordinary one and may.
void expect_no_heap_calls(const char* path, bool real_time = true) {
    const auto counts = audio_callback_alloc_counts();
    EXPECT_EQ(counts.allocs, 0u) << path;
    EXPECT_EQ(counts.frees, 0u) << path;
    if (real_time) {
        EXPECT_EQ(counts.locks, 0u) << path;
        const auto calls = platform::testing::syscall_counts();
        EXPECT_EQ(calls.total(), 0u) << path << ": futex " << calls.futex << ", read " << calls.read
                                     << ", write " << calls.write;
    }
    reset_audio_callback_alloc_counts();
    platform::testing::reset_syscall_counts();
}

// A block as the counts see it: heap, locks and system calls.
struct BlockScope {
    AudioCallbackScope heap;
    platform::testing::SyscallScope calls;
};

// Runs `body` on a thread that watches its own system calls (the watch
// stays with the thread, so it gets one of its own).
void on_watched_thread(const std::function<void()>& body) {
    std::thread t([&] {
        const bool watched = platform::testing::install_syscall_watch();
        if (testsupport::lock_hook_active()) {
            EXPECT_TRUE(watched);
        }
        platform::testing::reset_syscall_counts();
        body();
    });
    t.join();
}

// An AI voice with the monitor: a settings change must not allocate or free
// on the audio thread.
VoiceFxSnapshot active_voice() {
    VoiceFxSnapshot s;
    s.enabled = true;
    s.monitor = true;
    s.ai = AiVoiceSelection{1, std::nullopt, 0.0f, 1.0f};
    return s;
}

int* volatile g_sink = nullptr;

TEST(RealTimeBlocks, TheHookSeesAnAllocationInsideABlock) {
    reset_audio_callback_alloc_counts();
    {
        AudioCallbackScope scope;
        g_sink = new int(1);
        delete g_sink;
    }
    EXPECT_EQ(audio_callback_alloc_counts().allocs, 1u);
    reset_audio_callback_alloc_counts();
}

// A blocking lock inside a block is counted; a try-lock (which cannot wait)
// and a lock outside the block are not.
TEST(RealTimeBlocks, TheHookSeesABlockingLockInsideABlock) {
    if (!testsupport::lock_hook_active()) GTEST_SKIP() << "the sanitizers own the locks";
    std::mutex m;
    reset_audio_callback_alloc_counts();
    { std::lock_guard outside(m); }
    {
        AudioCallbackScope scope;
        if (std::unique_lock tried(m, std::try_to_lock); tried) {
        }
        std::lock_guard held(m);
    }
    EXPECT_EQ(audio_callback_alloc_counts().locks, 1u);
    reset_audio_callback_alloc_counts();
}

TEST(RealTimeBlocks, SpeakerRenderBlockWithTheMonitor) {
    auto [handle, mixer] = engine::mixer_new();
    auto mic = mic_shared_new();
    mic->monitor_on.store(true);
    MonitorReader monitor{take_monitor_buffer(*mic), false};
    engine::RingProducer<float>& voice = mic->monitor_producer;
    Player player(handle, false);
    std::vector<float> scratch(4), out(4);
    const float said[2] = {0.1f, 0.2f};
    on_watched_thread([&] {
        reset_audio_callback_alloc_counts();
        for (std::uint64_t b = 0; b < kBlocks; ++b) {
            player.every(b, 300);
            (void)voice.push_slice(std::span<const float>(said, 2));
            BlockScope scope;
            speaker_render_block(mixer, monitor, *mic, scratch, out);
        }
        expect_no_heap_calls("speaker");
    });
}

TEST(RealTimeBlocks, CableLoopBlockWithTheVoiceChanger) {
    auto [handle, mixer] = engine::mixer_new();
    auto shared = mic_shared_new();
    store_voice_snapshot(*shared, active_voice());
    MicPump pump(std::move(mixer), shared);
    Player player(handle, true);
    // Reserved as a run reserves them.
    std::vector<float> capture, mono;
    capture.reserve(48000);
    mono.reserve(24000);
    std::vector<float> bus_a(4), bus_b(4), out(4);
    on_watched_thread([&] {
        // The first block asks for a chain at its rate, the chain thread's part
        // builds it, and the second block takes it (a rate's first chain).
        capture.assign(4, 0.25f);
        cable_voice_block(pump, capture, mono);
        ASSERT_TRUE(prepare_voice_chain(*shared));
        capture.assign(4, 0.25f);
        cable_voice_block(pump, capture, mono);
        ASSERT_TRUE(pump.voice.chain);
        reset_audio_callback_alloc_counts();
        for (std::uint64_t b = 0; b < kBlocks; ++b) {
            player.every(b, 300);
            if (b == kBlocks / 2) {
                EXPECT_EQ(voice_state(*shared), VoiceChangerState::Active);
                VoiceFxSnapshot off = active_voice();
                off.enabled = false;
                store_voice_snapshot(*shared, off);
                // Built off the thread; taking it and the crossfade are counted.
                ASSERT_TRUE(prepare_voice_chain(*shared));
            }
            BlockScope scope;
            capture.assign(4, 0.25f);
            cable_voice_block(pump, capture, mono);
            cable_render_block(pump, capture, bus_a, bus_b, out);
        }
        expect_no_heap_calls("cable");
    });
}

TEST(RealTimeBlocks, RecordCaptureBlockIntoTheReplayRing) {
    RecorderShared shared;
    shared.replay_ring = ReplayRing::zeroed(48000 * 2);
    std::vector<float> chunk(4, 0.5f);
    float peak = 0.0f;
    reset_audio_callback_alloc_counts();
    for (std::uint64_t b = 0; b < kBlocks; ++b) {
        chunk[b % 4] = float(b % 7) * 0.1f;
        AudioCallbackScope scope;
        record_capture_block(shared, chunk, 48000, peak);
    }
    expect_no_heap_calls("record", false);
    EXPECT_NEAR(peak, 0.6f, 1e-6);
}

class MicPumpRealTime : public feed::testing::SectionFixture {};

// The component asks for 10 ms every fifth tick of 2 ms; the pump runs in
// modifier mode over the tap for the first half and adds the sounds to the
// feed without a voice for the second.
TEST_F(MicPumpRealTime, PumpTickInModifierAndAddingModes) {
    auto [handle, mixer] = engine::mixer_new();
    auto shared = mic_shared_new();
    store_voice_snapshot(*shared, active_voice());
    MicPump pump(std::move(mixer), shared);
    auto feed = feed::feed_open_or_create();
    ASSERT_TRUE(feed) << feed.error().text();
    auto component = feed::testing::StandInComponent::attach(48000, 2);
    ASSERT_TRUE(component) << component.error().text();
    auto tap = feed::tap_open();
    ASSERT_TRUE(tap) << tap.error().text();
    // The ticks run on a thread that watches its system calls.
    on_watched_thread([&] {
        Player player(handle, true);
        std::vector<float> in(960, 0.25f), out(960);
        std::int64_t now = 0;
        // Outside the count: the first tick builds the resampler and enters
        // modifier mode (prepare work), and the first voice block builds the
        // chain for its rate (a rebuild).
        mic_pump_tick(pump, &*feed, &*tap, now);
        while (!pump.voice.chain) {
            prepare_voice_chain(*shared);
            now += 2;
            if (now % 10 == 0) component->process(in, out);
            mic_pump_tick(pump, &*feed, &*tap, now);
        }
        reset_audio_callback_alloc_counts();
        for (std::uint64_t b = 0; b < kPumpTicks; ++b) {
            player.every(b, 300);
            if (b == kPumpTicks / 2) {
                EXPECT_EQ(voice_state(*shared), VoiceChangerState::Active);
                EXPECT_TRUE(pump.modifier_active);
                store_voice_snapshot(*shared, VoiceFxSnapshot{});
                ASSERT_TRUE(prepare_voice_chain(*shared));
            }
            now += 2;
            if (now % 10 == 0) component->process(in, out);
            BlockScope block;
            mic_pump_tick(pump, &*feed, &*tap, now);
        }
        expect_no_heap_calls("mic pump");
    });
    EXPECT_FALSE(pump.modifier_active);
}

}  // namespace
}  // namespace tulmo::core
