// The noise-removal stage on a fake light suppressor (an exact one-frame
// delay with scripted probabilities) and on fake ai enhancers.

#include "engine/voice/denoiser.h"

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/voice/testing/voice_fakes.h"
#include "engine/voice/testing/voice_signals.h"

namespace tulmo::engine {
namespace {

using testing::FakeEnhancerScope;
using testing::FakeEnhancerScript;
using testing::FakeSuppressorScope;

// The tests read per-frame state at the last sample of a frame, where i % 480 is 479.
constexpr std::size_t kFrame = 480;

// Amount and preserve stay fixed for the whole run. State lives in `d`, so a second call on the
// same object continues the signal instead of starting over.
std::vector<float> run(Denoiser& d, const std::vector<float>& x, float amount, float preserve) {
    std::vector<float> y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) y[i] = denoise_sample(d, x[i], amount, preserve);
    return y;
}

// The expected output of a pure delay: silence for the first `d` samples, then the input. With d =
// 960, index 959 gives 0 and index 960 gives x[0].
float delayed(const std::vector<float>& x, std::size_t i, std::size_t d) {
    return i >= d ? x[i - d] : 0.0f;
}

TEST(Denoiser, LightPathDelaysByExactly960) {
    FakeSuppressorScope fake([](std::uint64_t) { return 0.9f; });
    const auto x = testing::seeded_noise(9600, 3, 0.2f);
    auto d = new_denoiser(true);
    const auto y = run(*d, x, 1.0f, 0.0f);
    // Exact equality is possible because the fake only delays, so at preserve 0 any gain or
    // rounding in the stage would show.
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_EQ(y[i], delayed(x, i, 960)) << i;
    EXPECT_EQ(denoiser_latency(*d), 960u);
}

TEST(Denoiser, DenoiseZeroOnlyDelaysWhileTheProbabilityStillUpdates) {
    // The probability changes from frame to frame, so a value left over from the previous frame
    // cannot pass for the current one.
    FakeSuppressorScope fake([](std::uint64_t f) { return float(f % 10) / 10.0f; });
    const auto x = testing::seeded_noise(4800, 4, 0.2f);
    auto d = new_denoiser(true);
    for (std::size_t i = 0; i < x.size(); ++i) {
        ASSERT_EQ(denoise_sample(*d, x[i], 0.0f, 1.0f), delayed(x, i, 960)) << i;
        // Checked at the last sample of each frame: i = 479 belongs to frame 0 and expects 0.0, i
        // = 959 belongs to frame 1 and expects 0.1.
        if (i % kFrame == kFrame - 1) {
            EXPECT_FLOAT_EQ(d->vad, float((i / kFrame) % 10) / 10.0f) << i;
        }
    }
}

TEST(Denoiser, PreserveAddsTwentyPercentOfTheDelayedInputInSteadySpeech) {
    FakeSuppressorScope fake([](std::uint64_t) { return 1.0f; });
    const auto x = testing::sine_wave(300, 48000, 48000 * 3, 0.2f);
    auto d = new_denoiser(true);
    const auto y = run(*d, x, 1.0f, 1.0f);
    // The first two seconds are skipped so that any smoothing has settled. The sine repeats every
    // 160 samples and 97 shares no factor with 160, so the checks land on every phase of it.
    for (std::size_t i = 48000 * 2; i < x.size(); i += 97)
        EXPECT_NEAR(y[i], 1.2f * delayed(x, i, 960), 1e-4f) << i;
}

// The ai path runs a real worker thread, so these tests pace their frames
// like a microphone would (briefly) where timing matters.
struct AiRun {
    std::vector<float> x, y;
    std::vector<bool> active;  // df_active after each frame
    // A running total after each frame, so the first nonzero entry marks the frame of the first
    // miss.
    std::vector<std::uint64_t> misses;
};

// Each call starts the same seeded noise again at frame 0, while `d` keeps its state, so tests can
// chain calls to let a number of frames pass. A pace of zero pushes frames as fast as the stage
// accepts them.
AiRun run_ai(Denoiser& d, std::size_t frames, float preserve = 0.0f,
             std::chrono::microseconds pace = std::chrono::microseconds(0)) {
    AiRun r;
    r.x = testing::seeded_noise(frames * kFrame, 8, 0.2f);
    r.y.resize(r.x.size());
    for (std::size_t i = 0; i < r.x.size(); ++i) {
        r.y[i] = denoise_sample(d, r.x[i], 1.0f, preserve);
        if (i % kFrame == kFrame - 1) {
            r.active.push_back(d.df_active);
            r.misses.push_back(d.misses);
            // The pause comes after the frame is complete, which gives the worker time to answer
            // before the next one.
            if (pace.count() > 0) std::this_thread::sleep_for(pace);
        }
    }
    return r;
}

// The enhancer hears only frames sent once it is ready; waiting for that
// makes the first frame the first one it hears.
void wait_ready(Denoiser& d) {
    while (!d.worker->ready()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(DenoiserAi, HalfGainEnhancerGivesHalfTheInputDelayedBy2400) {
    auto script = std::make_shared<FakeEnhancerScript>();
    // Half gain makes the ai output differ from the fallback, which here equals the input, so the
    // switch between them is visible in the samples.
    script->gain = 0.5f;
    FakeSuppressorScope fake([](std::uint64_t) { return 0.0f; });
    FakeEnhancerScope enh(script);
    auto d = new_denoiser(false);
    EXPECT_EQ(denoiser_latency(*d), 2400u);
    wait_ready(*d);
    const AiRun r = run_ai(*d, 200, 0.0f, std::chrono::microseconds(300));
    // The checks below assume one switch to the ai output and no way back, so a miss has to stop
    // the test here.
    ASSERT_EQ(d->misses, 0u) << "a loaded machine missed the 1.5 ms budget";
    std::size_t first = 0;
    while (first < r.active.size() && !r.active[first]) ++first;
    // Leaves at least 99 frames after the fade for the steady part, and fails if the ai output
    // never became active.
    ASSERT_LT(first, 100u);
    // Frames before: the light fallback (here the input), delayed 2400.
    for (std::size_t i = 0; i < (first + 1) * kFrame; ++i)
        ASSERT_EQ(r.y[i], delayed(r.x, i, 2400)) << i;
    // The first ai frame plays out one frame after it was assembled, faded in.
    const std::size_t s = (first + 1) * kFrame;
    // A linear fade from the fallback f to 0.5f across one frame: k = 0 gives f, k = 240 gives
    // 0.75f, and the next frame is fully at half gain.
    for (std::size_t k = 0; k < kFrame; ++k) {
        const float f = delayed(r.x, s + k, 2400);
        EXPECT_NEAR(r.y[s + k], f + (0.5f * f - f) * float(k) / 480.0f, 1e-6f) << k;
    }
    for (std::size_t i = s + kFrame; i < r.x.size(); ++i)
        ASSERT_NEAR(r.y[i], 0.5f * delayed(r.x, i, 2400), 1e-7f) << i;
}

TEST(DenoiserAi, LateReplyIsOneMissThenFiftyFramesOfFallback) {
    auto script = std::make_shared<FakeEnhancerScript>();
    script->before_frame = [](std::uint64_t n) {
        // One reply is held for 6 ms, twice the 3 ms pace, so it comes too late for its frame
        // while the others stay quick.
        if (n == 30) std::this_thread::sleep_for(std::chrono::milliseconds(6));
        return true;
    };
    FakeSuppressorScope fake([](std::uint64_t) { return 0.0f; });
    FakeEnhancerScope enh(script);
    auto d = new_denoiser(false);
    wait_ready(*d);
    const AiRun r = run_ai(*d, 160, 0.0f, std::chrono::milliseconds(3));
    EXPECT_EQ(d->misses, 1u);
    std::size_t m = 0;
    while (m < r.misses.size() && r.misses[m] == 0) ++m;
    // Keeps index m + 51 in range, and also fails when no miss happened, because m would then be
    // 160.
    ASSERT_LT(m + 52, r.active.size());
    EXPECT_TRUE(r.active[m - 1]);
    // Covers 51 frames: the one that missed and the fifty after it. The ai output is back at m +
    // 51.
    for (std::size_t f = m; f <= m + 50; ++f) EXPECT_FALSE(r.active[f]) << f - m;
    EXPECT_TRUE(r.active[m + 51]);
    // Back on the ai output through a one-frame cross-fade (gain 1: the fake
    // and the fallback agree, so the output stays the input delayed 2400).
    for (std::size_t i = 0; i < r.x.size(); ++i)
        ASSERT_NEAR(r.y[i], delayed(r.x, i, 2400), 1e-6f) << i << " miss at frame " << m;
}

TEST(DenoiserAi, FailedRunFromAReadyWorkerIsAMiss) {
    auto script = std::make_shared<FakeEnhancerScript>();
    // Returning false makes that single run fail, with no delay involved.
    script->before_frame = [](std::uint64_t n) { return n != 20; };
    FakeSuppressorScope fake([](std::uint64_t) { return 0.0f; });
    FakeEnhancerScope enh(script);
    auto d = new_denoiser(false);
    // The run starts without waiting for the worker, so the single miss expected below also means
    // that frames passed before it was ready are not counted.
    run_ai(*d, 80, 0.0f, std::chrono::microseconds(300));
    EXPECT_EQ(d->misses, 1u);
}

TEST(DenoiserAi, LoadingWorkerGetsNoFramesAndCausesNoMisses) {
    auto script = std::make_shared<FakeEnhancerScript>();
    // A flag that stays false keeps the worker loading for the whole run.
    script->loaded = std::make_shared<std::atomic<bool>>(false);
    FakeSuppressorScope fake([](std::uint64_t) { return 0.0f; });
    FakeEnhancerScope enh(script);
    auto d = new_denoiser(false);
    const AiRun r = run_ai(*d, 60);
    EXPECT_EQ(d->misses, 0u);
    EXPECT_EQ(script->frames.load(), 0u);
    for (std::size_t i = 0; i < r.x.size(); ++i) ASSERT_EQ(r.y[i], delayed(r.x, i, 2400)) << i;
    script->loaded->store(true);
}

TEST(DenoiserAi, VanishedWorkerIsOneOverloadAndRestartsAfter300Frames) {
    auto script = std::make_shared<FakeEnhancerScript>();
    FakeSuppressorScope fake([](std::uint64_t) { return 0.0f; });
    FakeEnhancerScope enh(script);
    auto d = new_denoiser(false);
    run_ai(*d, 20, 0.0f, std::chrono::microseconds(300));
    ASSERT_TRUE(d->worker);
    d->worker->link()->gone.store(true);  // as the worker does when it ends
    // Taken after the first worker was started, so only a restart can raise it.
    const std::uint64_t spawns = deepfilter_spawn_count();
    run_ai(*d, 5);
    EXPECT_EQ(d->overloads, 1u);
    EXPECT_FALSE(d->worker);
    // With the 5 frames above this makes 301 since the worker vanished, still too early for a
    // restart. The 5 frames after that reach 306, by which time exactly one new worker must exist.
    run_ai(*d, 296);
    EXPECT_FALSE(d->worker);
    EXPECT_EQ(deepfilter_spawn_count(), spawns);
    run_ai(*d, 5);
    EXPECT_TRUE(d->worker);
    EXPECT_EQ(deepfilter_spawn_count(), spawns + 1);
}

TEST(DenoiserAi, EmptyPoolIsOneOverload) {
    auto script = std::make_shared<FakeEnhancerScript>();
    // Captured by value as a shared pointer, so the flag lives as long as the script's callback
    // does.
    auto stall = std::make_shared<std::atomic<bool>>(true);
    script->before_frame = [stall](std::uint64_t n) {
        while (n == 5 && stall->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    };
    FakeSuppressorScope fake([](std::uint64_t) { return 0.0f; });
    FakeEnhancerScope enh(script);
    auto d = new_denoiser(false);
    run_ai(*d, 40, 0.0f, std::chrono::microseconds(300));
    // Has to come before `d` is destroyed, since the callback loops on frame 5 until the flag
    // drops.
    stall->store(false);
    EXPECT_EQ(d->overloads, 1u);
    // Only a lower bound, because the number of misses before the pool runs dry depends on thread
    // timing.
    EXPECT_GE(d->misses, 1u);
    EXPECT_FALSE(d->worker);
    // The wait counts down, and at most 40 frames have passed, so most of the 300 must still be
    // left.
    EXPECT_GT(d->respawn_wait, 250u);
}

}  // namespace
}  // namespace tulmo::engine
