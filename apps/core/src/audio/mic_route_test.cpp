#include "audio/mic_route.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "base/folders.h"
#include "feed/testing/section_fixture.h"
#include "feed/testing/stand_in_component.h"
#include "platform/audio/virtual_backend.h"
#include "platform/process.h"

#include "audio/mic_shared.h"
#include "audio/testing/mic_test_support.h"

namespace tulmo::core {
namespace {

namespace pa = platform::audio;
using feed::testing::StandInComponent;
using testing::stereo_clip;
using testing::to_mic;

// The feed path of mode "apo" (selected by its test hook) on the virtual
// clock, with the stand-in component processing between the clock's steps.
class FeedPathThread : public testing::OnVirtualClock<feed::testing::SectionFixture> {
  protected:
    FeedPathThread() : OnVirtualClock(50) {}  // quitting lets 50 ms of clock pass

    void SetUp() override {
        OnVirtualClock::SetUp();
        m_shared->route.feed_path.store(true);
    }
    void start() {
        start_thread([&](engine::Mixer mixer) {
            return spawn_mic_thread(std::move(mixer), m_shared, m_quit);
        });
    }
    // `ms` of time with one 10 ms processing call of the component per 10 ms.
    void run(StandInComponent& c, int ms) {
        std::vector<float> in(960, 0.1f), out(960);
        for (int t = 0; t < ms; t += 10) {
            clock().advance_ms(10);
            c.process(in, out);
        }
    }
    std::shared_ptr<MicShared> m_shared = mic_shared_new();
};

TEST_F(FeedPathThread, FlagsLeftByAnEarlierCoreAreClearedAndClearedAgainAtTheEnd) {
    auto component = StandInComponent::attach(48000, 2);
    ASSERT_TRUE(component) << component.error().text();
    // What a core that died during a block-voice sound leaves behind.
    component->feed().flags = feed::kFlagsCoreOwned;
    component->feed().mic_gain = 9.0f;
    set_block_voice(*m_shared, true);
    start();
    clock().advance_ms(20);
    EXPECT_EQ(m_log.count("mikrofon: APO bölümüne bağlanıldı (APO oluşturmuş)"), 1);
    EXPECT_EQ(component->flags(), 0u);
    EXPECT_EQ(component->feed().mic_gain, 1.0f);

    ASSERT_TRUE(engine::mixer_play(*m_handle, 1, stereo_clip(96000, 0.3f), to_mic()));
    run(*component, 100);
    EXPECT_EQ(m_shared->route.route_state.load(), std::uint8_t(MicRouteState::Live));
    EXPECT_EQ(mic_output_format(*m_shared), (MicFormat{48000, 2}));
    EXPECT_NE(component->flags() & feed::kFlagReplace, 0u);
    stop();
    EXPECT_EQ(component->flags(), 0u);
}

TEST_F(FeedPathThread, NoFeedMeansNoApoAndLiveFollowsTheComponent) {
    start();
    clock().advance_ms(20);
    // The core created the feed; nobody processes it yet.
    EXPECT_EQ(m_log.count("mikrofon: APO bölümüne bağlanıldı (core oluşturdu)"), 1);
    EXPECT_EQ(m_shared->route.route_state.load(), std::uint8_t(MicRouteState::Idle));
    auto component = StandInComponent::attach(44100, 2);
    ASSERT_TRUE(component);
    run(*component, 50);
    EXPECT_EQ(m_shared->route.route_state.load(), std::uint8_t(MicRouteState::Live));
    EXPECT_EQ(mic_output_format(*m_shared), (MicFormat{44100, 2}));
    clock().advance_ms(300);  // the component stopped
    EXPECT_EQ(m_shared->route.route_state.load(), std::uint8_t(MicRouteState::Idle));
}

// Run in a child process by the next test: the route thread with the feed
// path, block-voice on and (when asked) a long sound, until it is killed.
TEST(MicRouteHarnessChild, Run) {
    const auto prefix = base::env_var("TULMO_MIC_HARNESS");
    if (!prefix) GTEST_SKIP() << "runs only as the harness's child";
    platform::set_shm_name_prefix(*prefix);
    pa::set_backend(pa::VirtualAudio::create(pa::VirtualAudio::Mode::RealTime));
    auto shared = mic_shared_new();
    shared->route.feed_path.store(true);
    set_block_voice(*shared, true);
    auto [handle, mixer] = engine::mixer_new();
    if (base::env_var("TULMO_MIC_HARNESS_PLAY")) {
        ASSERT_TRUE(engine::mixer_play(handle, 1, stereo_clip(48000 * 20, 0.3f), to_mic()));
    }
    base::QuitFlag quit;
    auto t = spawn_mic_thread(std::move(mixer), shared, quit);
    ASSERT_TRUE(t);
    // Killed long before this by the parent; never left behind.
    std::this_thread::sleep_for(std::chrono::seconds(30));
    std::_Exit(0);
}

class MicRouteHarness : public feed::testing::SectionFixture {
  protected:
    platform::Process spawn_child(bool play) {
        auto self = platform::current_executable();
        EXPECT_TRUE(self);
        platform::SpawnOptions o;
        o.argv = {self->string(), "--gtest_filter=MicRouteHarnessChild.Run"};
        o.stdout_mode = platform::StdioMode::null;
        o.stderr_mode = platform::StdioMode::null;
        // The child inherits our environment, with the harness's two words.
        ::setenv("TULMO_MIC_HARNESS", prefix().c_str(), 1);
        if (play) ::setenv("TULMO_MIC_HARNESS_PLAY", "1", 1);
        auto p = platform::spawn_process(o);
        ::unsetenv("TULMO_MIC_HARNESS");
        ::unsetenv("TULMO_MIC_HARNESS_PLAY");
        EXPECT_TRUE(p) << p.error().text();
        return std::move(*p);
    }
    // Processes 10 ms calls in real time until `done` holds or 10 s pass.
    template <class Done>
    bool process_until(StandInComponent& c, Done done) {
        std::vector<float> in(960, 0.1f), out(960);
        for (int i = 0; i < 1000; ++i) {
            c.process(in, out);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

TEST_F(MicRouteHarness, ReplaceBitOfAKilledCoreIsClearedByTheNextOne) {
    auto component = StandInComponent::attach(48000, 2);
    ASSERT_TRUE(component);
    platform::Process first = spawn_child(true);
    ASSERT_TRUE(first.valid());
    EXPECT_TRUE(
        process_until(*component, [&] { return (component->flags() & feed::kFlagReplace) != 0; }));
    ASSERT_TRUE(first.kill());
    EXPECT_EQ(first.wait().value_or(0), -9);
    // The section outlives the killed core, and so does its bit.
    EXPECT_NE(component->flags() & feed::kFlagReplace, 0u);

    platform::Process second = spawn_child(false);
    ASSERT_TRUE(second.valid());
    EXPECT_TRUE(process_until(*component, [&] { return component->flags() == 0; }));
    std::vector<float> in(960, 0.2f), out(960);
    component->process(in, out);
    EXPECT_FLOAT_EQ(out[0], 0.2f);  // the microphone is heard again
    (void)second.kill();
    (void)second.wait();
}

}  // namespace
}  // namespace tulmo::core
