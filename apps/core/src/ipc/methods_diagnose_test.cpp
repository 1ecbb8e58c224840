/*
 * Sends devices.diagnose and health.fix through dispatch_method and checks the replies together
 * with the log lines they leave. The fixture puts one capture device into a virtual audio world
 * and installs that world as the backend. The tests then change the world or the Controller's
 * route state between calls and count the lines. Because the diagnosis remembers its last logged
 * text between calls, the fixture clears it before each test.
 */
#include <gtest/gtest.h>

#include "platform/audio/virtual_backend.h"

#include "audio/devices.h"
#include "audio/testing/audio_test_support.h"
#include "controller/testing/controller_testing.h"
#include "ipc/dispatch.h"

namespace tulmo::core {
namespace {

namespace audio = platform::audio;

class DevicesDiagnose : public ::testing::Test {
  protected:
    void SetUp() override {
        audio::VirtualDevice mic;
        mic.id = "mic";
        mic.flow = audio::Flow::Capture;
        mic.name = "Mikrofon";
        m_world->add_device(mic);
        audio::set_backend(m_world);
        // A leftover "not_installed (mikrofon no_apo)" would suppress the one line the first test
        // counts.
        last_diagnosis_log().text.clear();
    }
    // Runs before the fixture's members are destroyed, so the virtual world is detached before
    // m_core goes.
    void TearDown() override { audio::set_backend(nullptr); }

    testing::TestCore m_core;
    testing::LogCapture m_log;
    std::shared_ptr<audio::VirtualAudio> m_world =
        audio::VirtualAudio::create(audio::VirtualAudio::Mode::VirtualClock);
};

// Three calls leave two lines: the second call repeats the first one's text and adds nothing.
TEST_F(DevicesDiagnose, LogsOnlyWhenTheVerdictChanges) {
    auto a = dispatch_method(m_core.state, "devices.diagnose", base::Json::object());
    ASSERT_TRUE(a);
    EXPECT_EQ((*a)["verdict"]["kind"], "not_installed");
    EXPECT_EQ((*a)["mic_state"], "no_apo");
    ASSERT_TRUE(dispatch_method(m_core.state, "devices.diagnose", base::Json::object()));
    EXPECT_EQ(m_log.count("mikrofon doktoru: not_installed (mikrofon no_apo)"), 1);
    // Safe mode without its cable: another verdict, another line.
    {
        // The guard needs its own block, because the diagnosis takes the same lock during the next
        // dispatch.
        ControllerGuard c = lock_controller(m_core.state);
        c->settings.mic_output = MicRoute::Cable;
        c->mic_shared->route.route_state.store(std::uint8_t(MicRouteState::NoCable));
    }
    ASSERT_TRUE(dispatch_method(m_core.state, "devices.diagnose", base::Json::object()));
    EXPECT_EQ(m_log.count("mikrofon doktoru: cable_missing (mikrofon no_cable)"), 1);
}

// The microphone state stays "live" in both lines, so this covers a change in the verdict half of
// the text alone.
TEST_F(DevicesDiagnose, AnUnpluggedDeviceLogsTheNewVerdict) {
    audio::VirtualDevice tmic;
    tmic.id = "tmic";
    tmic.flow = audio::Flow::Capture;
    tmic.name = "Tulmo Mikrofon";
    m_world->add_device(tmic);
    m_world->add_process(audio::ProcessEntry{4242, 1, "Discord.exe"});
    audio::VirtualSession s;
    s.device_id = "mic";
    // Matches the process entry added above, which ties the session on "mic" to Discord.exe.
    s.pid = 4242;
    s.exe_path = "Discord.exe";
    m_world->add_session(s);
    // The temporary guard lives until the end of this statement, so the lock is free again before
    // the dispatch.
    lock_controller(m_core.state)
        ->mic_shared->route.route_state.store(std::uint8_t(MicRouteState::Live));
    auto a = dispatch_method(m_core.state, "devices.diagnose", base::Json::object());
    ASSERT_TRUE(a);
    EXPECT_EQ((*a)["verdict"]["kind"], "wrong_device") << a->dump();
    // The session stays in place; only the device state changes, and that turns wrong_device into
    // ok.
    m_world->set_state("mic", audio::kStateUnplugged);
    ASSERT_TRUE(dispatch_method(m_core.state, "devices.diagnose", base::Json::object()));
    EXPECT_EQ(m_log.count("mikrofon doktoru: wrong_device (mikrofon live)"), 1);
    EXPECT_EQ(m_log.count("mikrofon doktoru: ok (mikrofon live)"), 1);
}

TEST_F(DevicesDiagnose, AFailedScanAnswersCodeFive) {
    m_world->inject_fault("enum_endpoints");
    auto r = dispatch_method(m_core.state, "devices.diagnose", base::Json::object());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, kRpcInternal);
    // Counts the bare prefix, so a line with any verdict would fail the test.
    EXPECT_EQ(m_log.count("mikrofon doktoru"), 0);
}

// Separates the stages of a repair request: a missing action fails while decoding, an unknown one
// fails in the repair itself with another code.
TEST_F(DevicesDiagnose, HealthFixParams) {
    auto r = dispatch_method(m_core.state, "health.fix", base::Json::object());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, kRpcInvalidParams);
    EXPECT_EQ(r.error().message, "geçersiz parametre: missing field `action`");
    r = dispatch_method(m_core.state, "health.fix", base::Json{{"action", "Mic_Level"}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, kRpcFailed);
    EXPECT_EQ(r.error().message, "bilinmeyen düzeltme: Mic_Level");
    // In the array form the first element fills the first field, so action is "ducking_off".
    r = dispatch_method(m_core.state, "health.fix", base::Json::array({"ducking_off"}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "bu düzeltmenin bu sistemde karşılığı yok: ducking_off");
}

}  // namespace
}  // namespace tulmo::core
