// The doctor's repairs on a private PulseAudio daemon, read back with pactl,
// and the sound server's state when the daemon goes away.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <stdlib.h>

#include "base/json.h"
#include "platform/virtual_mic.h"

#include "support/core_process.h"
#include "support/pulse_daemon.h"
#include "support/rpc_client.h"

namespace tulmo::e2e {
namespace {

using base::Json;
using testsupport::core_audio_env;
using testsupport::PulseDaemon;
using namespace std::chrono_literals;

// Runs the doctor against a private PulseAudio daemon: a real core is pointed at the daemon
// through its environment, repairs are asked for over the core's pipe, and pactl shows what really
// changed on the server. This fixture has no virtual microphone and keeps one connected client,
// while the second one runs the helper's install first and connects inside its test. The set-up
// order is fixed: daemon, environment, core, ready line, connection, since each step needs the one
// before it. TearDown interrupts the core while the daemon object still exists.
class DoctorPulse : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        daemon = PulseDaemon::start(&why);
        // The skip returns from SetUp but TearDown still runs, which is why TearDown asks whether
        // the core is running.
        if (!daemon) GTEST_SKIP() << why;
        for (const auto& e : core_audio_env(*daemon)) {
            const auto eq = e.find('=');
            // Only the first equals sign splits the entry, so "A=b=c" sets A to "b=c".
            core.set_env(e.substr(0, eq), e.substr(eq + 1));
        }
        core.set_env("TULMO_REGISTRY_DIR", (core.root() / "registry").string());
        ASSERT_TRUE(core.start());
        ASSERT_TRUE(core.wait_for_log_line("^hazır$"));
        auto c = RpcClient::connect(core.pipe_path());
        ASSERT_TRUE(c);
        client.emplace(std::move(*c));
    }
    void TearDown() override {
        if (core.running()) {
            (void)core.signal(SIGINT);
            (void)core.wait_exit();
        }
    }
    // Returns the whole reply, errors included, so each test looks for "result" itself. Without a
    // reply the expectation has already failed and a null value comes back.
    Json fix(const std::string& action) {
        auto reply = client->call_json("health.fix", Json{{"action", action}}.dump());
        EXPECT_TRUE(reply);
        return reply ? *reply : Json();
    }
    // A failed command is recorded without ending the test, and whatever it printed is still
    // returned.
    std::string pactl(std::vector<std::string> args) {
        auto run = daemon->pactl(std::move(args));
        EXPECT_TRUE(run.ok());
        return run.out;
    }
    // A substring is enough because pactl prints a label and other figures around the value.
    static bool holds(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }

    // Declared first and so destroyed last, after the client and the core that use its server.
    std::unique_ptr<PulseDaemon> daemon;
    CoreProcess core;
    // Empty until SetUp has connected, which a skipped set-up never reaches.
    std::optional<RpcClient> client;
};

// Tells the two microphone repairs apart: mic_unmute clears the mute and leaves 30% alone, while
// mic_level clears the mute and also raises the volume to 100%.
TEST_F(DoctorPulse, MicrophoneFixesReachTheDefaultSource) {
    const std::string mic = daemon->devices().mic;
    pactl({"set-source-mute", mic, "1"});
    pactl({"set-source-volume", mic, "30%"});
    // No virtual microphone is loaded: the route records the default source.
    Json r = fix("mic_unmute");
    ASSERT_TRUE(r.contains("result")) << r.dump();
    EXPECT_TRUE(holds(pactl({"get-source-mute", mic}), "no"));
    EXPECT_TRUE(holds(pactl({"get-source-volume", mic}), "30%"));
    // Muted again so that the second repair has a mute of its own to clear. The volume is still
    // 30% from the first half.
    pactl({"set-source-mute", mic, "1"});
    r = fix("mic_level");
    ASSERT_TRUE(r.contains("result")) << r.dump();
    EXPECT_TRUE(holds(pactl({"get-source-mute", mic}), "no"));
    EXPECT_TRUE(holds(pactl({"get-source-volume", mic}), "100%"));
}

// Two volumes on either side of the repair's limit: 20% is kept and only unmuted, 1% is raised to
// 50%. The exact limit is not pinned here.
TEST_F(DoctorPulse, SpeakerFixRaisesOnlyANearlySilentSink) {
    const std::string sink = daemon->devices().speakers;
    pactl({"set-sink-mute", sink, "1"});
    pactl({"set-sink-volume", sink, "20%"});
    ASSERT_TRUE(fix("speaker_unmute").contains("result"));
    EXPECT_TRUE(holds(pactl({"get-sink-mute", sink}), "no"));
    EXPECT_TRUE(holds(pactl({"get-sink-volume", sink}), "20%"));
    pactl({"set-sink-mute", sink, "1"});
    pactl({"set-sink-volume", sink, "1%"});
    ASSERT_TRUE(fix("speaker_unmute").contains("result"));
    EXPECT_TRUE(holds(pactl({"get-sink-mute", sink}), "no"));
    EXPECT_TRUE(holds(pactl({"get-sink-volume", sink}), "50%"));
}

TEST_F(DoctorPulse, AStoppedServerIsReported) {
    auto r = client->call_json("health.check");
    ASSERT_TRUE(r);
    // Stays false if the report has no "audiosrv" entry, so a missing check fails like a bad one.
    bool ok_before = false;
    for (const auto& c : (*r)["result"]["checks"]) {
        if (c["id"] == "audiosrv") ok_before = c["variant"] == "ok";
    }
    EXPECT_TRUE(ok_before) << r->dump();
    daemon->stop();
    std::string variant;
    // Up to ten reports, 300 ms apart, because the core need not notice the loss at once.
    for (int i = 0; i < 10 && variant != "stopped"; ++i) {
        r = client->call_json("health.check", "{}", 30'000);
        ASSERT_TRUE(r);
        for (const auto& c : (*r)["result"]["checks"]) {
            if (c["id"] == "audiosrv") variant = c["variant"].get<std::string>();
        }
        if (variant != "stopped") std::this_thread::sleep_for(300ms);
    }
    EXPECT_EQ(variant, "stopped");
}

// The real helper installs the virtual microphone first; the route then
// records the test microphone (never the virtual microphone's own source).
class DoctorPulseHelper : public ::testing::Test {
  protected:
    void SetUp() override {
        ::unsetenv("TULMO_REGISTRY_DIR");
        std::string why;
        daemon = PulseDaemon::start(&why);
        if (!daemon) GTEST_SKIP() << why;
        for (const auto& e : core_audio_env(*daemon)) {
            const auto eq = e.find('=');
            core.set_env(e.substr(0, eq), e.substr(eq + 1));
        }
        const auto r = core.root();
        std::filesystem::create_directories(r / "helper-home");
        // Must finish before the core starts, so that the core finds the virtual microphone in
        // place. The helper works on the same daemon, with its homes and state under the core's
        // root.
        auto run = PulseDaemon::run(
            {TULMO_HELPER_BIN, "install", "--device", "default", "--consent"},
            {"PULSE_SERVER=" + daemon->server(), "XDG_DATA_HOME=" + (r / "xdg-data").string(),
             "XDG_CONFIG_HOME=" + (r / "xdg-config").string(),
             "TULMO_HELPER_DATA=" + (r / "helper-state").string(),
             "TMPDIR=" + core.temp_dir().string(), "HOME=" + (r / "helper-home").string()},
            20000);
        ASSERT_EQ(run.status, 0);
        ASSERT_TRUE(core.start());
        ASSERT_TRUE(core.wait_for_log_line("^hazır$"));
    }
    void TearDown() override {
        if (core.running()) {
            (void)core.signal(SIGINT);
            (void)core.wait_exit();
        }
    }

    std::unique_ptr<PulseDaemon> daemon;
    CoreProcess core;
};

TEST_F(DoctorPulseHelper, MicUnmuteRepairsTheRecordedMicrophoneOnly) {
    auto c = RpcClient::connect(core.pipe_path());
    ASSERT_TRUE(c);
    const std::string mic = daemon->devices().mic;
    const std::string tulmo_mic = std::string(platform::kVirtualMicSourceName);
    ASSERT_TRUE(daemon->pactl({"set-source-mute", mic, "1"}).ok());
    // Both sources are muted, so a repair that reached too far would show on the virtual one.
    ASSERT_TRUE(daemon->pactl({"set-source-mute", tulmo_mic, "1"}).ok());
    Json report;
    // Waits for a live route, sleeping at most 50 times 200 ms, or 10 s. The report kept is the
    // one taken just before the status that ended the loop.
    for (int i = 0; i < 50; ++i) {
        auto r = c->call_json("health.check");
        ASSERT_TRUE(r);
        report = (*r)["result"];
        auto s = c->call_json("status");
        if (s && (*s)["result"].value("mic", "") == "live") break;
        std::this_thread::sleep_for(200ms);
    }
    // Indexing an id the report lacks yields an empty string, so the expectation fails with the
    // report printed.
    std::map<std::string, std::string> variants;
    for (const auto& check : report["checks"]) {
        variants[check["id"].get<std::string>()] = check["variant"].get<std::string>();
    }
    EXPECT_EQ(variants["apo"], "ok") << report.dump();
    EXPECT_EQ(variants["mic_muted"], "muted") << report.dump();
    auto fixed = c->call_json("health.fix", R"({"action":"mic_unmute"})");
    ASSERT_TRUE(fixed);
    ASSERT_TRUE(fixed->contains("result")) << fixed->dump();
    EXPECT_NE(daemon->pactl({"get-source-mute", mic}).out.find("no"), std::string::npos);
    // The virtual microphone must still be muted: the repair is for the recorded source alone.
    EXPECT_NE(daemon->pactl({"get-source-mute", tulmo_mic}).out.find("yes"), std::string::npos);
}

}  // namespace
}  // namespace tulmo::e2e
