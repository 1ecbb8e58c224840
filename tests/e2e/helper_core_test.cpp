// tulmo-helper and a real tulmo-core on one private PulseAudio daemon,
// sharing the registry stand-in (XDG_DATA_HOME): what the helper installs is
// what the core reports, and the core's sounds reach the virtual microphone.

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "base/json.h"
#include "platform/virtual_mic.h"

#include "support/controller_core.h"
#include "support/core_process.h"
#include "support/pulse_daemon.h"
#include "support/rpc_client.h"

namespace tulmo::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::Json;
using testsupport::core_audio_env;
using testsupport::PulseDaemon;

// The strongest frequency of mono 16-bit samples (10 Hz steps, 100 Hz to
// 4 kHz), by a plain DFT at each step.
double strongest_hz(const std::string& raw, int rate) {
    const std::size_t n = raw.size() / 2;
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::int16_t v;
        std::memcpy(&v, raw.data() + 2 * i, 2);
        x[i] = v;
    }
    double best = 0, best_hz = 0;
    for (int hz = 100; hz <= 4000; hz += 10) {
        double re = 0, im = 0;
        const double w = 2 * M_PI * hz / rate;
        for (std::size_t i = 0; i < n; ++i) {
            re += x[i] * std::cos(w * double(i));
            im += x[i] * std::sin(w * double(i));
        }
        if (re * re + im * im > best) {
            best = re * re + im * im;
            best_hz = hz;
        }
    }
    return best_hz;
}

class HelperCore : public ::testing::Test {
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
        fs::create_directories(core.root() / "helper-home");
    }

    // The helper with the core's data home (the registry) and folders of its own.
    PulseDaemon::Run helper(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {TULMO_HELPER_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        const fs::path r = core.root();
        return PulseDaemon::run(
            argv,
            {"PULSE_SERVER=" + daemon->server(), "XDG_DATA_HOME=" + (r / "xdg-data").string(),
             "XDG_CONFIG_HOME=" + (r / "xdg-config").string(),
             "TULMO_HELPER_DATA=" + (r / "helper-state").string(),
             "TMPDIR=" + core.temp_dir().string(), "HOME=" + (r / "helper-home").string()},
            20000);
    }

    Json capture(RpcClient& c) { return call(c, "devices.capture")["result"]; }

    // Polls "status" until its "mic" is `want` (the route notices devices at
    // its own pace).
    Json status_with_mic(RpcClient& c, const std::string& want) {
        Json s;
        for (int i = 0; i < 50; ++i) {
            s = call(c, "status")["result"];
            if (s.value("mic", "") == want) break;
            std::this_thread::sleep_for(200ms);
        }
        return s;
    }

    std::unique_ptr<PulseDaemon> daemon;
    CoreProcess core;
};

TEST_F(HelperCore, TheCoreSeesWhatTheHelperInstalledAndFeedsIt) {
    if (!daemon) return;
    auto r = helper({"install", "--device", "default", "--consent"});
    ASSERT_EQ(r.status, 0);
    ASSERT_TRUE(core.start());
    ASSERT_TRUE(core.wait_for_log_line("^hazır$"));
    auto client = RpcClient::connect(core.pipe_path());
    ASSERT_TRUE(client) << client.error().text();

    Json cap = capture(*client);
    EXPECT_EQ(cap["apo_registered"], true) << cap.dump();
    EXPECT_EQ(cap["apo_file_missing"], false);
    int ours = 0;
    for (const Json& d : cap["devices"]) {
        const bool is_ours = d["id"] == platform::virtual_mic_source_id();
        ours += is_ours;
        EXPECT_EQ(d["apo"], is_ours) << d.dump();
    }
    EXPECT_EQ(ours, 1) << cap.dump();

    Json s = status_with_mic(*client, "live");
    EXPECT_EQ(s["mic"], "live") << s.dump();
    EXPECT_EQ(s["mic_device"], platform::virtual_mic_source_id());

    // A 1 kHz tone for the microphone is heard on the virtual microphone.
    const fs::path tone = make_tone(core.root() / "tone.wav", 2.0, 1000);
    PulseDaemon::Run rec;
    std::thread recorder([&] {
        rec = daemon->tool({"parec", "--raw", "--format=s16le", "--rate=48000", "--channels=1",
                            "--latency-msec=20", "--device=tulmo_mic"},
                           2500);
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(
        call(*client, "play_file", fmt::format(R"({{"path":"{}","target":"mic"}})", tone.string()))
            .contains("result"));
    recorder.join();
    ASSERT_GT(rec.out.size(), 48000u) << "parec recorded " << rec.out.size() << " bytes";
    EXPECT_NEAR(strongest_hz(rec.out, 48000), 1000.0, 20.0);

    // The component file deleted by hand.
    fs::remove(core.root() / "xdg-config" / "pulse" / "tulmo-mic.pa");
    cap = capture(*client);
    EXPECT_EQ(cap["apo_registered"], false);
    EXPECT_EQ(cap["apo_file_missing"], true);

    r = helper({"uninstall"});
    EXPECT_EQ(r.status, 0);
    cap = capture(*client);
    EXPECT_EQ(cap["apo_registered"], false);
    EXPECT_EQ(cap["apo_file_missing"], false);
    for (const Json& d : cap["devices"]) EXPECT_EQ(d["apo"], false) << d.dump();
    s = status_with_mic(*client, "no_apo");
    EXPECT_EQ(s["mic"], "no_apo") << s.dump();
}

}  // namespace
}  // namespace tulmo::e2e
