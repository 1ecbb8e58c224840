/*
 * Exercises the worker functions on a test core: the status loop on a real thread with real
 * sleeps, maintenance and preloading as direct calls on the test's own thread. The status test
 * reads published events through a subscription; the other two inspect the controller's state
 * under its lock after the calls.
 */
#include "shell/workers.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/audio/backend.h"
#include "platform/audio/virtual_backend.h"

#include "controller/play.h"
#include "controller/testing/controller_testing.h"
#include "protocol/events.h"

namespace tulmo::core {
namespace {

using namespace std::chrono_literals;
namespace pa = platform::audio;

// The device lookups of the status thread go to an empty virtual world.
class VirtualAudioScope {
  public:
    VirtualAudioScope() {
        pa::set_backend(pa::VirtualAudio::create(pa::VirtualAudio::Mode::VirtualClock));
    }
    // The backend is set through a free function and outlives this object unless it is taken back
    // here.
    ~VirtualAudioScope() { pa::set_backend(nullptr); }
};

TEST(Workers, TheStatusThreadPublishesOnceAndThenOnlyOnChange) {
    // Declared before the core and so destroyed after it: the core lives wholly within the virtual
    // audio.
    VirtualAudioScope audio;
    testing::TestCore core;
    // Subscribed before the thread starts, so that the first event cannot be missed.
    auto rx = core.state->event_sender().subscribe();
    base::QuitFlag quit;
    std::thread status(
        [&] { status_thread_main(quit, core.mic_shared, core.speaker_shared, core.state); });
    // Waits for the first event (the thread may start late under load), then
    // a few more cycles for any that should not come.
    const auto collect = [&rx] {
        std::vector<base::Json> out;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (out.empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
            for (auto& e : testing::drain_events(rx)) out.push_back(std::move(e));
        }
        // Covers two poll periods of 250 ms, long enough for a repeated event to appear.
        std::this_thread::sleep_for(600ms);
        for (auto& e : testing::drain_events(rx)) out.push_back(std::move(e));
        return out;
    };
    auto events = collect();
    ASSERT_EQ(testing::event_types(events), std::vector<std::string>{"status"});
    EXPECT_EQ(events[0]["status"]["speaker"], nullptr);
    set_speaker_status(*core.speaker_shared, "Kulaklık");
    events = collect();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["status"]["speaker"], "Kulaklık");
    // The thread holds references to these locals, so it has to be stopped and joined before they
    // go out of scope.
    quit.set();
    status.join();
}

TEST(Workers, MaintenanceReapsEverySecondCycle) {
    testing::TestCore core;
    core.use_fake_clock();
    {
        ControllerGuard c = lock_controller(core.state);
        // The deadline equals the current fake time: the test expects such a voice to count as
        // expired.
        c->voice_deadlines[7] = c->now();
        c->voice_sounds[7] = 1;
    }
    // An odd cycle leaves the expired voice in place; cycle 2 removes it together with its sound
    // entry.
    maintenance_cycle(core.state, 1);
    EXPECT_EQ(lock_controller(core.state)->voice_deadlines.size(), 1u);
    maintenance_cycle(core.state, 2);
    ControllerGuard c = lock_controller(core.state);
    EXPECT_TRUE(c->voice_deadlines.empty());
    EXPECT_TRUE(c->voice_sounds.empty());
}

TEST(Workers, ThePreloaderFillsTheCacheAndSkipsWhatFails) {
    testing::TestCore core;
    for (int id = 1; id <= 3; ++id) {
        testing::TestSound s;
        s.id = id;
        s.name = "ses";
        s.path = core.dirs.data() / ("s" + std::to_string(id) + ".wav");
        // Sound 2 is in the library but has no file, so its load fails between two that succeed.
        if (id != 2) testing::write_sine_wav(s.path, 0.2);
        testing::add_sound(lock_controller(core.state)->library, s);
    }
    preload_thread_main(core.state);
    ControllerGuard c = lock_controller(core.state);
    EXPECT_TRUE(c->clip_cache.contains(1));
    EXPECT_FALSE(c->clip_cache.contains(2));
    EXPECT_TRUE(c->clip_cache.contains(3));
    // Cached sounds have left the list; the failed one is still on it.
    EXPECT_EQ(sounds_to_preload(c).size(), 1u);
}

}  // namespace
}  // namespace tulmo::core
