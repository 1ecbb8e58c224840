/*
 * Runs core fixes against a virtual audio world, fake probes and a test controller, then checks
 * device state, stored settings, published events and log lines. The fixture starts with a muted
 * microphone, and the fake probes decide what a fix believes about the route and the levels. Tests
 * that look at events subscribe before the fix and drain the receiver afterwards. The last two
 * tests cover the Controller lock: that it is free during an overlay start, and that it is
 * released by a panicking thread.
 */
#include "doctor/core_fixes.h"

#include <future>
#include <string>

#include <gtest/gtest.h>

#include "base/panic.h"
#include "base/thread.h"
#include "platform/audio/virtual_backend.h"

#include "audio/testing/audio_test_support.h"
#include "controller/controller.h"
#include "controller/testing/controller_testing.h"
#include "doctor/health_pass.h"
#include "doctor/testing/fake_probes.h"

namespace tulmo::core {
namespace {

namespace audio = platform::audio;

// Collects texts until try_recv answers with something other than an EventText, so a second call
// returns only what was published after the first.
std::vector<std::string> drain(EventReceiver& rx) {
    std::vector<std::string> out;
    for (;;) {
        auto got = rx.try_recv();
        auto* text = std::get_if<EventText>(&got);
        if (!text) return out;
        out.push_back(**text);
    }
}

class CoreFixes : public ::testing::Test {
  protected:
    void SetUp() override {
        m_world = audio::VirtualAudio::create(audio::VirtualAudio::Mode::VirtualClock);
        audio::VirtualDevice mic;
        mic.id = "mic";
        mic.flow = audio::Flow::Capture;
        mic.name = "Mikrofon";
        // Muted and below full level, so that unmuting and raising can be told apart.
        mic.muted = true;
        mic.volume = 0.3f;
        m_world->add_device(mic);
        audio::VirtualDevice spk;
        spk.id = "spk";
        spk.name = "Hoparlör";
        m_world->add_device(spk);
        audio::set_backend(m_world);
        // Must equal the id of the virtual microphone above, since the fixes act on the id that
        // the probe returns.
        m_probes.route_mic = "mic";
    }
    // The backend is set through a free function, outside the fixture's members, so it has to be
    // cleared here.
    void TearDown() override { audio::set_backend(nullptr); }

    testing::TestCore m_core;
    // After the core's data folder, so that the log goes to its own.
    testing::LogCapture m_log;
    std::shared_ptr<audio::VirtualAudio> m_world;
    testing::FakeProbes m_probes;
};

TEST_F(CoreFixes, MicrophoneFixesRepairTheRouteMicrophone) {
    ASSERT_TRUE(apply_core_fix(m_core.state, "mic_unmute", m_probes));
    EXPECT_FALSE(m_world->muted("mic"));
    EXPECT_FLOAT_EQ(m_world->volume("mic"), 0.3f);
    // Muted again so that mic_level is shown to unmute as well as to raise the level.
    m_world->set_volume("mic", 0.3f, true);
    ASSERT_TRUE(apply_core_fix(m_core.state, "mic_level", m_probes));
    EXPECT_FALSE(m_world->muted("mic"));
    EXPECT_FLOAT_EQ(m_world->volume("mic"), 1.0f);
    EXPECT_EQ(m_log.count("doktor: düzeltildi (mic_unmute)"), 1);
    EXPECT_EQ(m_log.count("doktor: düzeltildi (mic_level)"), 1);
}

TEST_F(CoreFixes, SpeakerIsRaisedOnlyWhenNearlySilent) {
    // The fix decides from the probe's reading but writes to the virtual device, so the test gives
    // both the same level. Here 0.2 is above the 0.05 threshold and must survive the unmuting.
    m_probes.volumes[""] = EndpointVolume{0.2f, true, "spk"};
    m_world->set_volume("spk", 0.2f, true);
    ASSERT_TRUE(apply_core_fix(m_core.state, "speaker_unmute", m_probes));
    EXPECT_FALSE(m_world->muted("spk"));
    EXPECT_FLOAT_EQ(m_world->volume("spk"), 0.2f);
    m_probes.volumes[""] = EndpointVolume{0.01f, true, "spk"};
    m_world->set_volume("spk", 0.01f, true);
    ASSERT_TRUE(apply_core_fix(m_core.state, "speaker_unmute", m_probes));
    EXPECT_FLOAT_EQ(m_world->volume("spk"), 0.5f);
}

TEST_F(CoreFixes, AFailedMuteIsTheAudioLayersErrorAndLogsNothing) {
    m_world->inject_fault("set_mute", std::string("mic"), -1, std::string("sessiz değil"));
    // The guard is a temporary that ends with this statement, so the fix below can take the lock
    // itself.
    const Settings before = lock_controller(m_core.state)->settings;
    auto fixed = apply_core_fix(m_core.state, "mic_unmute", m_probes);
    ASSERT_FALSE(fixed);
    EXPECT_NE(fixed.error().text().find("sessiz değil"), std::string::npos);
    EXPECT_EQ(m_log.count("doktor: düzeltildi"), 0);
    EXPECT_EQ(lock_controller(m_core.state)->settings, before);
}

TEST_F(CoreFixes, UnknownAndUnmatchedActions) {
    // Differs from a table word only in case, which is enough to be refused.
    auto fixed = apply_core_fix(m_core.state, "Mic_Level", m_probes);
    ASSERT_FALSE(fixed);
    EXPECT_EQ(fixed.error().text(), "bilinmeyen düzeltme: Mic_Level");
    EXPECT_EQ(m_probes.helper_runs, 0);
    // This word is in the table, so it passes the first check and gets its own error text.
    fixed = apply_core_fix(m_core.state, "ducking_off", m_probes);
    ASSERT_FALSE(fixed);
    EXPECT_EQ(fixed.error().text(), "bu düzeltmenin bu sistemde karşılığı yok: ducking_off");
    EXPECT_EQ(m_log.count("doktor: düzeltildi"), 0);
    // Neither refused action may have touched the device.
    EXPECT_TRUE(m_world->muted("mic"));
}

TEST_F(CoreFixes, SettingsFixesStoreAndPublish) {
    {
        ControllerGuard c = lock_controller(m_core.state);
        Settings s = c->settings;
        // Below the 0.001 limit, so it is reset to 1.0; the speaker's 0.3 is above it and must
        // stay.
        s.mic_volume = 0.0005;
        s.speaker_volume = 0.3;
        s.target = PlayTarget::Speaker;
        c->settings = s;
    }
    // Subscribed after the direct assignment and before the fix, so that the count below covers
    // the fix alone.
    auto rx = m_core.state->event_sender().subscribe();
    ASSERT_TRUE(apply_core_fix(m_core.state, "volumes_reset", m_probes));
    {
        ControllerGuard c = lock_controller(m_core.state);
        EXPECT_DOUBLE_EQ(c->settings.mic_volume, 1.0);
        EXPECT_DOUBLE_EQ(c->settings.speaker_volume, 0.3);
    }
    auto events = drain(rx);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].find(R"("type":"settings_changed")"), std::string::npos);
    // Nothing to change: still stored, published and logged.
    ASSERT_TRUE(apply_core_fix(m_core.state, "volumes_reset", m_probes));
    // The earlier drain emptied the receiver, so the single event here belongs to the second run.
    EXPECT_EQ(drain(rx).size(), 1u);
    EXPECT_EQ(m_log.count("doktor: düzeltildi (volumes_reset)"), 2);
    ASSERT_TRUE(apply_core_fix(m_core.state, "target_both", m_probes));
    EXPECT_EQ(lock_controller(m_core.state)->settings.target, PlayTarget::Both);
}

TEST_F(CoreFixes, HotkeysResumeOnlyWhenPaused) {
    auto rx = m_core.state->event_sender().subscribe();
    ASSERT_TRUE(apply_core_fix(m_core.state, "hotkeys_resume", m_probes));
    // Resuming hotkeys that are not paused succeeds without an event.
    EXPECT_TRUE(drain(rx).empty());
    lock_controller(m_core.state)->hotkeys_paused = true;
    ASSERT_TRUE(apply_core_fix(m_core.state, "hotkeys_resume", m_probes));
    EXPECT_FALSE(lock_controller(m_core.state)->hotkeys_paused);
    auto events = drain(rx);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].find(R"("what":"resumed")"), std::string::npos);
    // Hotkey resumption returns ahead of the log line, whether or not it changed anything.
    EXPECT_EQ(m_log.count("doktor: düzeltildi"), 0);
}

// The restart goes through the launcher without the Controller lock held.
TEST_F(CoreFixes, OverlayRestartStartsTheOverlayOutsideTheLock) {
    std::vector<bool> calls;
    bool lock_free = false;
    lock_controller(m_core.state)->overlay_process = [&](bool on) {
        calls.push_back(on);
        // Another thread takes the lock; a held lock would keep it waiting.
        auto taken = std::async(std::launch::async,
                                [state = m_core.state] { (void)lock_controller(state); });
        // Ready within ten seconds means that the other thread got the lock while the launcher was
        // still running.
        lock_free = taken.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        return true;
    };
    ASSERT_TRUE(apply_core_fix(m_core.state, "overlay_restart", m_probes));
    // Exactly one start, with `true` as its argument.
    EXPECT_EQ(calls, (std::vector<bool>{true}));
    EXPECT_TRUE(lock_free);
    EXPECT_EQ(m_log.count("doktor: düzeltildi (overlay_restart)"), 1);
}

// A thread that panics while it holds the lock unwinds and releases it: the
// next pass locks as usual.
TEST_F(CoreFixes, APassCompletesAfterAPanicUnderTheLock) {
    auto t = base::Thread::spawn("tulmo-test-panic", [state = m_core.state] {
        ControllerGuard c = lock_controller(state);
        base::panic("kilit altında panik");
    });
    ASSERT_TRUE(t);
    // Joining first makes sure that the unwinding, and with it the guard's release, is over before
    // the pass asks for the lock.
    t->join();
    testing::FakeProbes p = testing::FakeProbes::healthy();
    const HealthReport r = run_health_checks(m_core.state, p);
    EXPECT_FALSE(r.checks.empty());
}

}  // namespace
}  // namespace tulmo::core
