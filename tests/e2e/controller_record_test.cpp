// Recording from outside on the virtual audio backend: a save without a
// recording or with the replay buffer off answers the recorder's refusal, a
// "both" recording becomes a sound with origin "record" and its two tracks as
// layers; a name that cannot be had leaves the recording running; and the
// device methods over the virtual devices.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/controller_core.h"

namespace tulmo::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::Json;

Json error(int code, const std::string& message) {
    return Json{{"code", code}, {"message", message}};
}

TEST(ControllerRecord, ABothRecordingIsSavedWithItsTwoTracksAsLayers) {
    ControllerCore core({});
    RpcClient client = core.connect();
    EXPECT_EQ(call(client, "record.save")["error"], error(3, "kayıt yok"));
    EXPECT_EQ(call(client, "record.save", R"({"grab_secs": 5})")["error"],
              error(3, "son saniyeleri yakalama kapalı (Ayarlar > Kaydedici)"));
    EXPECT_EQ(call(client, "record.cancel")["result"]["recording"], false);

    Json s = call(client, "settings.get")["result"];
    s["record_source"] = "both";
    ASSERT_TRUE(call(client, "settings.set", s.dump()).contains("result"));
    RpcClient sub = core.subscriber();
    const Json started = call(client, "record.start")["result"];
    ASSERT_EQ(started["recording"], true) << started.dump();
    EXPECT_EQ(call(client, "record.start")["error"], error(3, "kayıt zaten sürüyor"));
    std::this_thread::sleep_for(500ms);
    const Json saved = call(client, "record.save", R"({"name": "Deneme"})")["result"];
    ASSERT_TRUE(saved.is_object()) << saved.dump();
    EXPECT_EQ(saved["name"], "Deneme");
    EXPECT_EQ(saved["origin"], "record");
    EXPECT_EQ(saved["layers"], 2);
    EXPECT_GT(saved["duration_ms"].get<double>(), 300.0);
    EXPECT_TRUE(fs::exists(core.core.data_dir() / "recordings" / "Deneme.wav"));
    EXPECT_EQ(core.sql("SELECT idx, kind FROM sound_layers WHERE sound_id = " +
                       std::to_string(saved["id"].get<std::int64_t>()) + " ORDER BY idx;"),
              "0|output\n1|mic");
    EXPECT_EQ(call(client, "record.state")["result"]["recording"], false);
    // The start's and the save's "record" events, and the hook's
    // library_changed after the save.
    std::vector<std::string> types;
    for (Json e = next_event(sub); !e.is_null(); e = next_event(sub, 300)) {
        types.push_back(e.value("type", ""));
    }
    ASSERT_GE(types.size(), 3u);
    EXPECT_EQ(types.front(), "record");
    EXPECT_EQ(std::vector<std::string>(types.end() - 2, types.end()),
              (std::vector<std::string>{"record", "library_changed"}));
}

// A name whose every numbered form is taken is refused before the recording
// ends: it goes on, and is saved under another name.
TEST(ControllerRecord, ARefusedNameLeavesTheRecordingToSaveUnderAnother) {
    ControllerCore core({});
    RpcClient client = core.connect();
    const fs::path folder = core.core.data_dir() / "recordings";
    fs::create_directories(folder);
    std::ofstream(folder / "Dolu.wav");
    for (int i = 1; i < 1000; ++i) std::ofstream(folder / ("Dolu (" + std::to_string(i) + ").wav"));
    ASSERT_EQ(call(client, "record.start")["result"]["recording"], true);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(call(client, "record.save", R"({"name": "Dolu"})")["error"],
              error(3, "aynı adda çok fazla kayıt var"));
    EXPECT_EQ(call(client, "record.state")["result"]["recording"], true);
    const Json saved = call(client, "record.save", R"({"name": "Boş"})")["result"];
    ASSERT_TRUE(saved.is_object()) << saved.dump();
    EXPECT_EQ(saved["name"], "Boş");
    EXPECT_GT(saved["duration_ms"].get<double>(), 200.0);
}

TEST(ControllerRecord, DevicesAreListedAndALevelNeedsAnEndpoint) {
    ControllerCore core({});
    RpcClient client = core.connect();
    const Json render = call(client, "devices.render")["result"];
    ASSERT_TRUE(render.is_array()) << render.dump();
    ASSERT_EQ(render.size(), 2u);
    EXPECT_EQ(render[0], (Json{{"id", "spk"}, {"name", "Test Hoparlör"}, {"is_default", true}}));
    const Json capture = call(client, "devices.capture")["result"];
    ASSERT_TRUE(capture["devices"].is_array()) << capture.dump();
    EXPECT_EQ(capture["devices"][0]["id"], "mic");
    EXPECT_TRUE(capture["apo_registered"].is_boolean());
    EXPECT_EQ(call(client, "devices.mic_level", R"({"id": "mic", "level": 1.5})")["result"],
              (Json{{"level", 1.0}}));
    EXPECT_EQ(call(client, "devices.mic_level", R"({"id": "mic"})")["error"]["code"], -32602);
    // The sentence alone: no Windows error code rides along.
    EXPECT_EQ(call(client, "devices.mic_level", R"({"id": "yok", "level": 0.5})")["error"],
              (Json{{"code", 3}, {"message", "öğe bulunamadı"}}));
    EXPECT_TRUE(call(client, "devices.diagnose")["result"]["verdict"].is_object());
    EXPECT_TRUE(call(client, "record.apps")["result"].is_array());
}

}  // namespace
}  // namespace tulmo::e2e
