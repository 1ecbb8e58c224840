// The voice changer's methods from outside: the presets table, the two
// parameter errors, the state record, the meter events, their request and
// its lapse,
// and the running chain's latency once the voice changer is on.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "support/controller_core.h"

namespace tulmo::e2e {
namespace {

using base::Json;

Json voice_state(RpcClient& c) { return call(c, "voice.state")["result"]; }

TEST(ControllerVoice, PresetsErrorsAndState) {
    ControllerCore core({});
    RpcClient client = core.connect();
    const Json p = call(client, "voice.presets")["result"];
    ASSERT_EQ(p["presets"].size(), 22u) << p.dump();
    EXPECT_EQ(p["presets"][0]["id"], "radio_host");  // table order
    EXPECT_EQ(p["clean_profiles"].size(), 4u);
    EXPECT_EQ(p["clean_profiles"][0]["id"], "studio");
    EXPECT_EQ(p["clean_recommended"], p["clean_profiles"][0]["params"]);
    EXPECT_EQ(p["eq_freqs"], (Json{100, 350, 1200, 3500, 9000}));
    EXPECT_EQ(p["defaults"]["echo_ms"], 260);

    EXPECT_EQ(call(client, "voice.meter", R"({"on": 1})")["error"],
              (Json{{"code", -32602}, {"message", "on (bool) gerekli"}}));
    EXPECT_EQ(call(client, "voice.analyze", R"({"start": "x"})")["error"],
              (Json{{"code", -32602}, {"message", "start (bool) gerekli"}}));
    EXPECT_EQ(call(client, "voice.analyze_status")["result"], (Json{{"state", "idle"}}));

    const Json s = voice_state(client);
    for (const char* key :
         {"status", "meter", "rate", "denoise_available", "ai_denoise_available", "cable", "ai"})
        EXPECT_TRUE(s.contains(key)) << key << " " << s.dump();
    EXPECT_EQ(s["cable"], false);
    EXPECT_EQ(s["ai"], "idle");
    // This platform has no ai noise engine: the light one runs in its place.
    EXPECT_EQ(s["ai_denoise_available"], false);
    EXPECT_EQ(s["denoise_available"], s["rate"].is_null() || s["rate"] == 48000);
    // The chain's eleven values and the route's count of silent blocks.
    EXPECT_EQ(s["meter"].size(), 12u);
    EXPECT_TRUE(s["meter"]["route_gaps"].is_number_unsigned()) << s.dump();
}

TEST(ControllerVoice, MeterEventsFollowTheRequest) {
    ControllerCore core({});
    RpcClient sub = core.subscriber();
    RpcClient client = core.connect();
    EXPECT_EQ(call(client, "voice.meter", R"({"on": true})")["result"], (Json{{"ok", true}}));
    int meters = 0;
    const auto start = std::chrono::steady_clock::now();
    while (meters < 5) {
        const Json e = next_event(sub, 1000);
        ASSERT_FALSE(e.is_null()) << "no voice_meter event";
        if (e["type"] != "voice_meter") continue;
        EXPECT_TRUE(e.contains("meter") && e.contains("status")) << e.dump();
        ++meters;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_EQ(call(client, "voice.meter", R"({"on": false})")["result"], (Json{{"ok", true}}));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    for (;;) {  // drain what was already on its way
        const Json e = next_event(sub, 300);
        if (e.is_null()) break;
        EXPECT_NE(e["type"], "voice_meter") << "still metering";
    }
}

TEST(ControllerVoice, MeterRequestLapsesAfterFiveSeconds) {
    ControllerCore core({});
    RpcClient sub = core.subscriber();
    RpcClient client = core.connect();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(call(client, "voice.meter", R"({"on": true})")["result"], (Json{{"ok", true}}));
    auto last = start;
    int meters = 0;
    for (;;) {
        const Json e = next_event(sub, 1500);
        if (e.is_null()) break;
        if (e["type"] != "voice_meter") continue;
        ++meters;
        last = std::chrono::steady_clock::now();
        ASSERT_LT(last - start, std::chrono::seconds(8)) << "never stopped";
    }
    EXPECT_GT(meters, 100);  // about 30 a second
    EXPECT_GT(last - start, std::chrono::milliseconds(4700));
    EXPECT_LT(last - start, std::chrono::milliseconds(6000));
}

TEST(ControllerVoice, TheChainRunsWithTheVoiceChangerOn) {
    ControllerCore core({});
    RpcClient client = core.connect();
    Json settings = call(client, "settings.get")["result"];
    settings["voice"]["enabled"] = true;
    settings["voice"]["effect"] = "builtin:chipmunk";
    ASSERT_TRUE(call(client, "settings.set", settings.dump()).contains("result"));
    // The default clean-up asks for the ai engine: the light one stands in.
    EXPECT_TRUE(core.core.wait_for_log_line(
        "^ses değiştirici: yapay zekâ gürültü giderici bu platformda yok; hafif motor "
        "kullanılıyor$"));
    Json s;
    for (int i = 0; i < 100; ++i) {
        s = voice_state(client);
        if (s["meter"]["latency_ms"] != 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // 1551 samples of shifter, plus the light engine's 960 at 48000 Hz only.
    if (s["rate"] == 48000)
        EXPECT_EQ(s["meter"]["latency_ms"], 52.3125) << s.dump();
    else
        EXPECT_GT(s["meter"]["latency_ms"].get<double>(), 30.0) << s.dump();
    EXPECT_EQ(s["meter"]["ai_active"], false);
    EXPECT_EQ(s["meter"]["ai_misses"], 0);
    settings["voice"]["enabled"] = false;
    ASSERT_TRUE(call(client, "settings.set", settings.dump()).contains("result"));
    int said = 0;
    for (const auto& line : core.core.stderr_lines())
        said += line.find("hafif motor kullanılıyor") != std::string::npos;
    EXPECT_EQ(said, 1);
}

}  // namespace
}  // namespace tulmo::e2e
