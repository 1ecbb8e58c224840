// "status" names the capture endpoint and its level from the device state
// the core keeps: on a private PulseAudio daemon its answer matches a fresh
// device scan ("devices.capture"), and follows a new default microphone, a
// level change and a removed device as the server tells of them.

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/json.h"

#include "support/core_process.h"
#include "support/pulse_daemon.h"
#include "support/rpc_client.h"

namespace tulmo::e2e {
namespace {

using base::Json;
using testsupport::core_audio_env;
using testsupport::PulseDaemon;
using namespace std::chrono_literals;

class StatusDevices : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        daemon = PulseDaemon::start(&why);
        if (!daemon) GTEST_SKIP() << why;
        for (const auto& e : core_audio_env(*daemon)) {
            const auto eq = e.find('=');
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
    Json call(const std::string& method) {
        auto reply = client->call_json(method);
        EXPECT_TRUE(reply && reply->contains("result")) << method;
        return reply && reply->contains("result") ? (*reply)["result"] : Json();
    }
    // What "status" should say, from a scan made now: the default
    // communications capture device (no virtual microphone is installed).
    std::pair<Json, Json> scanned() {
        const Json capture = call("devices.capture");
        for (const auto& d : capture["devices"])
            if (d["is_default_communications"] == true) return {d["id"], d["level"]};
        return {Json(nullptr), Json(nullptr)};
    }
    // A bound on waiting for the server's event to arrive, not a measurement.
    bool status_until(const std::function<bool(const Json&)>& ok, Json* last) {
        for (int i = 0; i < 100; ++i) {
            *last = call("status");
            if (ok(*last)) return true;
            std::this_thread::sleep_for(30ms);
        }
        return false;
    }
    std::string pactl(std::vector<std::string> args) {
        auto run = daemon->pactl(std::move(args));
        EXPECT_TRUE(run.ok());
        std::string out = run.out;
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        return out;
    }

    std::unique_ptr<PulseDaemon> daemon;
    CoreProcess core;
    std::optional<RpcClient> client;
};

TEST_F(StatusDevices, FollowTheServersDevicesAsAScanWould) {
    Json s;
    auto matches_scan = [&](const Json& st) {
        const auto [id, level] = scanned();
        return !id.is_null() && st["mic_device"] == id && st["mic_level"] == level;
    };
    ASSERT_TRUE(status_until(matches_scan, &s)) << s.dump() << "\n"
                                                << call("devices.capture").dump();
    const Json first = s["mic_device"];

    // A new microphone becomes the default, its level changes, it goes away.
    const std::string module =
        pactl({"load-module", "module-remap-source", "source_name=tulmo_test_mic2",
               "master=" + daemon->devices().mic,
               "source_properties=device.description=Test-Mikrofon-2"});
    pactl({"set-default-source", "tulmo_test_mic2"});
    ASSERT_TRUE(status_until([&](const Json& st) { return st["mic_device"] != first; }, &s))
        << s.dump();
    EXPECT_TRUE(matches_scan(s)) << s.dump();
    const Json second = s["mic_device"];

    pactl({"set-source-volume", "tulmo_test_mic2", "30%"});
    ASSERT_TRUE(status_until(
        [&](const Json& st) {
            return st["mic_level"].is_number() && st["mic_level"].get<double>() < 0.31 &&
                   st["mic_level"].get<double>() > 0.29;
        },
        &s))
        << s.dump();
    EXPECT_EQ(s["mic_device"], second);

    pactl({"unload-module", module});
    ASSERT_TRUE(status_until([&](const Json& st) { return st["mic_device"] != second; }, &s))
        << s.dump();
    EXPECT_TRUE(matches_scan(s)) << s.dump();
}

}  // namespace
}  // namespace tulmo::e2e
