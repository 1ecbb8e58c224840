// The render side must never touch the heap: run a mixer on its own thread,
// marked as an audio callback, while this thread drives it with every kind of
// command, and count the allocations and frees the render calls make.

#include <atomic>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/mixer.h"

#include "testsupport/alloc_hook.h"

namespace tulmo::engine {
namespace {

using testsupport::audio_callback_alloc_counts;
using testsupport::AudioCallbackScope;
using testsupport::reset_audio_callback_alloc_counts;

int* volatile g_sink = nullptr;
void* volatile g_raw_sink = nullptr;

TEST(AllocHook, CountsOnlyInsideMarkedScopes) {
    reset_audio_callback_alloc_counts();
    g_sink = new int(1);
    delete g_sink;
    EXPECT_EQ(audio_callback_alloc_counts().allocs, 0u);
    {
        AudioCallbackScope scope;
        g_sink = new int(2);
        delete g_sink;
        if (testsupport::alloc_hook_covers_malloc()) {
            g_raw_sink = std::malloc(32);
            std::free(g_raw_sink);
        }
    }
    const auto counts = audio_callback_alloc_counts();
    EXPECT_EQ(counts.allocs, testsupport::alloc_hook_covers_malloc() ? 2u : 1u);
    EXPECT_EQ(counts.frees, counts.allocs);
    reset_audio_callback_alloc_counts();
}

Clip noise_clip(std::mt19937& rng, std::size_t frames) {
    std::uniform_real_distribution<float> d(-0.3f, 0.3f);
    std::vector<float> s(2 * frames);
    for (float& x : s) x = d(rng);
    return Clip(std::move(s));
}

// One million blocks of 2 frames: every block boundary is a chance for a
// command, a start or an end, so short blocks give the most coverage per
// second of test time.
TEST(MixerRealTime, RenderNeitherAllocatesNorFreesAndClipsComeBack) {
    constexpr std::uint64_t kBlocks = 1'000'000;
    constexpr std::size_t kFrames = 2;

    std::mt19937 rng(1234);
    std::vector<Clip> pool;
    for (std::size_t len : {1, 2, 3, 50, 120, 121, 300, 479, 480, 481, 700})
        pool.push_back(noise_clip(rng, len));

    auto halves = mixer_new();
    MixerHandle& handle = halves.first;
    Mixer& mixer = halves.second;
    // The controller hands out blocks four at a time, one command per hand-out,
    // and stays at most 64 blocks ahead, so both threads run side by side
    // however the machine schedules them.
    std::atomic<std::uint64_t> allowed{0};
    std::atomic<std::uint64_t> rendered{0};
    std::atomic<bool> fed_seen{false};
    reset_audio_callback_alloc_counts();

    std::thread audio([&] {
        std::vector<float> a(2 * kFrames), b(2 * kFrames);
        AudioCallbackScope scope;
        bool fed = false;
        for (std::uint64_t i = 0; i < kBlocks; ++i) {
            while (i >= allowed.load(std::memory_order_acquire)) std::this_thread::yield();
            fed |= mixer_render(mixer, a, b);
            rendered.store(i + 1, std::memory_order_release);
        }
        fed_seen.store(fed);
    });

    std::vector<Clip> watched;
    std::uint64_t next_id = 1, accepted = 0;
    for (std::uint64_t given = 0; given < kBlocks;) {
        while (given > rendered.load(std::memory_order_acquire) + 64) std::this_thread::yield();
        given += 4;
        allowed.store(given, std::memory_order_release);
        const std::uint32_t dice = rng() % 1000;
        const std::uint64_t recent = next_id - 1 - rng() % 8;
        if (dice < 500) {
            PlayParams p;
            p.volume = 0.5f + float(rng() % 100) / 100.0f;
            p.delay = rng() % 3 == 0 ? rng() % 40 : 0;
            p.to_mic = rng() % 2;
            p.to_speaker = !p.to_mic || rng() % 2;
            p.looped = rng() % 10 == 0;
            // Half the plays hand over their only reference, so the clip is
            // freed wherever the last reference drops; a few of those are
            // watched through a second reference kept here.
            Clip c = rng() % 2 ? pool[rng() % pool.size()] : noise_clip(rng, 1 + rng() % 200);
            if (c.use_count() == 1 && rng() % 50 == 0) watched.push_back(c);
            if (mixer_play(handle, next_id++, std::move(c), p)) ++accepted;
        } else if (dice < 700) {
            handle.push(MixerCommand::stop(recent));
        } else if (dice < 800) {
            mixer_set_paused(handle, recent, rng() % 2);
        } else if (dice < 880) {
            handle.push(MixerCommand::seek(recent, rng() % 800));
        } else if (dice < 940) {
            handle.push(MixerCommand::set_voice_volume(recent, 0.3f));
        } else if (dice < 995) {
            mixer_set_bus_gain(handle, rng() % 2, 0.5f + float(rng() % 10) / 10.0f);
        } else {
            handle.advance_epoch();
        }
        handle.drain_returns();
    }
    audio.join();

    const auto counts = audio_callback_alloc_counts();
    EXPECT_EQ(counts.allocs, 0u);
    EXPECT_EQ(counts.frees, 0u);
    EXPECT_TRUE(fed_seen.load());

    // Let the mixer take what is still queued, then drop it (its thread is
    // over): it hands back what still plays.
    std::vector<float> a(2 * kFrames), b(2 * kFrames);
    for (int i = 0; i < 3; ++i) {
        mixer_render(mixer, a, b);
        handle.drain_returns();
    }
    { Mixer gone = std::move(mixer); }
    handle.drain_returns();
    EXPECT_GT(accepted, 10'000u);
    EXPECT_GT(watched.size(), 50u);
    // Every reference the mixer held came back through the return ring.
    for (const Clip& c : pool) EXPECT_EQ(c.use_count(), 1u);
    for (const Clip& c : watched) EXPECT_EQ(c.use_count(), 1u);
}

}  // namespace
}  // namespace tulmo::engine
