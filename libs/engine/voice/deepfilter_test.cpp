// The ai-engine worker: its attenuation-limit rule, the hand-over between its
// two instances, failed runs, and how it ends when its handle is dropped.

#include "engine/voice/deepfilter.h"

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/voice/testing/voice_fakes.h"

namespace tulmo::engine {
namespace {

// An instance that outputs a constant (its creation number), or applies the
// attenuation-limit rule to a 40 dB attenuation, and records what it was set to.
struct Log {
    std::vector<float> applied;
    int made = 0;
    bool fail = false;
    bool attenuate = false;
};

class ScriptedInstance final : public EnhancerInstance {
  public:
    ScriptedInstance(Log& log, int id) : m_log(log), m_id(id) {}
    void set_atten_lim(float db) override {
        m_log.applied.push_back(db);
        m_limit = std::fabs(db);
    }
    bool process(std::span<const float> in, std::span<float> out) override {
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (!m_log.attenuate) {
                out[i] = float(m_id);
                continue;
            }
            // The limit is a floor under the gain: 50 dB allows about 0.003, so 0.01 stands, while
            // 20 dB raises it to 0.1.
            float g = 0.01f;  // 40 dB
            if (m_limit < 0.01f)
                g = 1.0f;
            else if (m_limit < 100.0f)
                g = std::max(g, std::pow(10.0f, -m_limit / 20.0f));
            out[i] = in[i] * g;
        }
        // Samples are written even on failure, so a runner that ignored the result would pass on
        // finite values.
        return !m_log.fail;
    }

  private:
    Log& m_log;
    int m_id;
    float m_limit = 100.0f;
};

class ScriptedEnhancer final : public Enhancer {
  public:
    explicit ScriptedEnhancer(Log& log) : m_log(log) {}
    base::Result<std::unique_ptr<EnhancerInstance>> new_instance(
        const EnhancerSettings& s) override {
        // Replacements come through here too, so they are checked for the same default settings as
        // the first pair.
        EXPECT_EQ(s.atten_lim_db, 100.0f);
        EXPECT_EQ(s.post_filter_beta, 0.02f);
        // Numbers follow creation order: the first pair gets 0 and 1, the first replacement 2.
        return std::make_unique<ScriptedInstance>(m_log, m_log.made++);
    }

  private:
    Log& m_log;
};

DeepFilterRunner runner(Log& log) {
    auto r = DeepFilterRunner::create(std::make_unique<ScriptedEnhancer>(log));
    EXPECT_TRUE(r.has_value());
    return std::move(*r);
}

TEST(DeepFilterWorker, AttenuationLimitMovesOnlyBeyondHalfADecibel) {
    Log log;
    log.attenuate = true;
    DeepFilterRunner r = runner(log);
    std::vector<float> f(480, 0.5f);
    r.run(f, 50.0f);  // the first request always applies (last applied starts at -1)
    r.run(f, 50.4f);
    // One change gives two entries, one per instance; 50.4 is only 0.4 away from the applied 50.0
    // and adds none.
    EXPECT_EQ(log.applied, (std::vector<float>{50.0f, 50.0f}));
    r.run(f, 50.6f);
    EXPECT_EQ(r.last_applied(), 50.6f);
    // 100 dB: no limit, the 40 dB attenuation holds; 0.005 dB: pass-through.
    r.run(f, 100.0f);
    // run works in place, so the input is refilled before an output is checked: 0.5 at a gain of
    // 0.01 gives 0.005.
    std::fill(f.begin(), f.end(), 0.5f);
    r.run(f, 100.0f);
    EXPECT_NEAR(f[100], 0.005f, 1e-7f);
    std::fill(f.begin(), f.end(), 0.5f);
    r.run(f, 0.005f);
    EXPECT_EQ(f[100], 0.5f);
}

TEST(DeepFilterWorker, InstancesHandOverThroughATwentyFiveFrameCrossFade) {
    Log log;
    DeepFilterRunner r = runner(log);  // A outputs 0, B outputs 1
    std::vector<float> f(480);
    // A's counter starts at 200, so 175 frames bring it to 375 with A playing alone; a fade begun
    // too early would show most in the last sample.
    for (int frame = 1; frame <= 175; ++frame) {
        r.run(f, 50.0f);
        ASSERT_EQ(f[479], 0.0f) << frame;
    }
    r.run(f, 50.0f);  // frame 176: A's counter at 375
    EXPECT_EQ(f[0], 0.0f);
    // A's weight slides from 1 towards 0.96 within this frame, so the last sample is near 0.04.
    EXPECT_GT(f[479], 0.0f);
    for (int frame = 177; frame <= 200; ++frame) r.run(f, 50.0f);
    EXPECT_NEAR(f[479], 1.0f, 0.01f);
    EXPECT_EQ(r.recreated(), 1u);
    EXPECT_EQ(r.counter_a(), 0u);
    EXPECT_EQ(r.counter_b(), 200u);
    EXPECT_EQ(log.applied.back(), 50.0f);  // the new instance got the last limit
    r.run(f, 50.0f);                       // frame 201: B alone
    // The replacement for A outputs 2, so a share of it would show here.
    for (float v : f) ASSERT_EQ(v, 1.0f);
}

TEST(DeepFilterWorker, FailedRunGivesAnAllNanReply) {
    Log log;
    log.fail = true;
    DeepFilterRunner r = runner(log);
    std::vector<float> f(480, 0.25f);
    r.run(f, 20.0f);
    for (float v : f) ASSERT_TRUE(std::isnan(v));
}

TEST(DeepFilterWorker, DroppedHandleEndsTheWorkerAfterItsFrame) {
    auto script = std::make_shared<testing::FakeEnhancerScript>();
    // The flags are shared with the callback, as the detached worker may still run it after this
    // scope has gone.
    auto inside = std::make_shared<std::atomic<bool>>(false);
    auto release = std::make_shared<std::atomic<bool>>(false);
    script->before_frame = [inside, release](std::uint64_t) {
        inside->store(true);
        while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    };
    testing::FakeEnhancerScope enh(script);
    std::shared_ptr<DeepFilterLink> link;
    {
        DeepFilterHandle h = spawn_deepfilter_worker();
        link = h.link();
        while (!h.ready()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        float* b = h.take_buffer();
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(h.offer({b, 0, 30.0f}));
        while (!inside->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The worker is held inside its frame, so the handle is dropped next while a buffer is in
        // the worker's hands.
        EXPECT_FALSE(link->gone.load());
    }
    release->store(true);
    // Polls for about two seconds or more before giving up, since a detached thread cannot be
    // joined.
    for (int i = 0; i < 2000 && !link->gone.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(link->gone.load());
    EXPECT_EQ(script->frames.load(), 1u);
}

// The loader is process-wide, so this also fails if another test in the process leaves one
// installed.
TEST(DeepFilterWorker, NoEnhancerOnThisPlatform) { EXPECT_FALSE(enhancer_available()); }

}  // namespace
}  // namespace tulmo::engine
