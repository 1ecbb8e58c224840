// Playing sounds from outside: a "play" over the socket reaches the speaker
// and the microphone route of the virtual audio backend, is announced to subscribers before its
// reply, is refused by the play-rate guard when repeated to the microphone, and voices can be
// paused, refused once ended and stopped all at once.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "support/controller_core.h"

namespace tulmo::e2e {
namespace {

using namespace std::chrono_literals;
using base::Json;

TEST(ControllerPlay, APlayIsAnnouncedBeforeItsReplyAndReachesTheSpeaker) {
    ControllerCore core({{1, 1.0}});
    RpcClient sub = core.subscriber();
    RpcClient client = core.connect();
    // Forget what the devices rendered so far (silence).
    (void)call(client, "test.rendered", R"({"device":"spk"})");
    (void)call(client, "test.rendered", R"({"device":"vmic"})");

    EXPECT_EQ(call(client, "play", R"({"id":1})")["result"], (Json{{"voice", 1}}));
    // The event was written to the subscriber before the reply was written to
    // the caller: it is already there.
    EXPECT_EQ(next_event(sub, 20), (Json{{"type", "voice_started"},
                                         {"voice", 1},
                                         {"sound_id", 1},
                                         {"target", "both"},
                                         {"offset_ms", 0},
                                         {"length_ms", 1000},
                                         {"duration_ms", 1000},
                                         {"looped", false}}));

    // A second of 440 Hz at the speaker volume 0.7: about 880 sign changes.
    std::this_thread::sleep_for(1300ms);
    const Json rendered = call(client, "test.rendered", R"({"device":"spk"})")["result"];
    EXPECT_NEAR(rendered["peak"].get<double>(), 0.35, 0.03) << rendered.dump();
    EXPECT_NEAR(rendered["loud_frames"].get<double>(), 48000.0, 1500.0) << rendered.dump();
    EXPECT_NEAR(rendered["crossings"].get<double>(), 880.0, 30.0) << rendered.dump();
    // The microphone route carries it too, at mic_volume 1 (its own device
    // format, stereo 48 kHz here).
    const Json routed = call(client, "test.rendered", R"({"device":"vmic"})")["result"];
    EXPECT_NEAR(routed["peak"].get<double>(), 0.5, 0.04) << routed.dump();
    EXPECT_NEAR(routed["loud_frames"].get<double>(), 48000.0, 2500.0) << routed.dump();
    EXPECT_NEAR(routed["crossings"].get<double>(), 880.0, 30.0) << routed.dump();
}

TEST(ControllerPlay, RepeatsToTheMicrophoneAreRefusedAndToTheSpeakerNever) {
    ControllerCore core({{1, 0.3}});
    RpcClient sub = core.subscriber();
    RpcClient client = core.connect();
    EXPECT_EQ(call(client, "play", R"({"id":1,"target":"both"})")["result"], (Json{{"voice", 1}}));
    const Json refused = call(client, "play", R"({"id":1,"target":"both"})");
    ASSERT_TRUE(refused.contains("error")) << refused.dump();
    EXPECT_EQ(refused["error"]["code"], 2);
    const auto wait = refused["error"]["data"]["retry_after_ms"].get<std::int64_t>();
    EXPECT_GT(wait, 0);
    EXPECT_LE(wait, 1200);
    EXPECT_EQ(refused["error"]["message"].get<std::string>().rfind("spam koruması: ", 0), 0u);
    EXPECT_EQ(next_event(sub)["type"], "voice_started");
    EXPECT_EQ(next_event(sub),
              (Json{{"type", "spam_blocked"}, {"sound_id", 1}, {"retry_after_ms", wait}}));
    for (int i = 0; i < 5; ++i) {
        const Json played = call(client, "play", R"({"id":1,"target":"speaker"})");
        EXPECT_TRUE(played.contains("result")) << played.dump();
    }
    // [id, null] is the shortest array form.
    EXPECT_TRUE(call(client, "play", R"([1, "speaker"])").contains("result"));
}

TEST(ControllerPlay, BadParamsGetTheirCodeAndText) {
    ControllerCore core({{1, 0.3}});
    RpcClient client = core.connect();
    struct Case {
        std::string params;
        std::int64_t code;
        std::string message;
    };
    const Case cases[] = {
        {"[1]", -32602, "geçersiz parametre: invalid length 1, expected struct P with 3 elements"},
        {R"({"id":1,"start_ms":-5})", -32602,
         "geçersiz parametre: invalid value: integer `-5`, expected u64"},
        {R"({"target":"both"})", -32602, "geçersiz parametre: missing field `id`"},
        {R"({"id":1.5})", -32602,
         "geçersiz parametre: invalid type: floating point `1.5`, expected i64"},
        {R"({"id":99})", 1, "ses bulunamadı: #99"},
    };
    for (const auto& c : cases) {
        const Json reply = call(client, "play", c.params);
        EXPECT_EQ(reply["error"]["code"], c.code) << c.params << " " << reply.dump();
        EXPECT_EQ(reply["error"]["message"], c.message) << c.params;
    }
    // A file: only a local path; one that does not decode is the decoder's
    // failure; a real one plays without being a library sound.
    EXPECT_EQ(
        call(client, "play_file", R"({"path":"//server/share/a.wav","target":null})")["error"],
        (Json{{"code", 3},
              {"message",
               "yalnız bu bilgisayardaki sürücülerden dosya kullanılabilir (ağ "
               "yolu değil): //server/share/a.wav"}}));
    const auto missing = (core.core.root() / "missing.wav").string();
    EXPECT_EQ(
        call(client, "play_file", fmt::format(R"({{"path":"{}"}})", missing))["error"]["code"], 3);
    const auto tone = (core.core.root() / "tone1.wav").string();
    EXPECT_TRUE(
        call(client, "play_file", fmt::format(R"(["{}", "speaker"])", tone)).contains("result"));
}

TEST(ControllerPlay, AnEndedVoiceCannotBePausedAndStopAllIsAnnouncedOnce) {
    ControllerCore core({{1, 0.1}, {2, 5.0}});
    RpcClient sub = core.subscriber();
    RpcClient client = core.connect();
    const auto short_voice =
        call(client, "play", R"({"id":1,"target":"speaker"})")["result"]["voice"].get<int>();
    std::this_thread::sleep_for(300ms);
    const Json ended =
        call(client, "pause", fmt::format(R"({{"voice":{},"paused":true}})", short_voice));
    EXPECT_EQ(ended["error"], (Json{{"code", 3}, {"message", "bu ses artık çalmıyor"}}));

    const auto long_voice =
        call(client, "play", R"({"id":2,"target":"speaker"})")["result"]["voice"].get<int>();
    EXPECT_EQ(
        call(client, "pause", fmt::format(R"({{"voice":{},"paused":true}})", long_voice))["result"],
        (Json{{"paused", true}}));
    EXPECT_EQ(call(client, "stop_all")["result"], nullptr);
    std::vector<std::string> types;
    for (Json e = next_event(sub, 1000); !e.is_null(); e = next_event(sub, 300)) {
        types.push_back(e["type"]);
    }
    EXPECT_EQ(types, (std::vector<std::string>{"voice_started", "voice_started", "voice_paused",
                                               "all_stopped"}));
}

// A play whose clip must be decoded by the (slowed) decoder child builds it
// without the Controller lock: a "status" sent meanwhile is answered at once,
// and the play's voice_started still comes before its reply.
TEST(ControllerPlay, AnUncachedPlayDoesNotHoldUpOtherRequests) {
    ControllerCore core({{1, 0.5}});
    core.stop();
    core.core.set_env("TULMO_MF_TEST_FAULT", "slow:1500");
    core.start();
    // Ogg Opus is left to the decoder child; the sound goes in after the
    // start's preload, so its clip is not cached.
    const auto opus = core.core.root() / "slow.opus";
    ASSERT_EQ(run_command(fmt::format("ffmpeg -v error -f lavfi -i sine=frequency=440:duration=0.5 "
                                      "-ac 2 -ar 48000 -c:a libopus '{}'",
                                      opus.string())),
              "");
    ASSERT_EQ(core.sql(fmt::format("INSERT INTO sounds (id, path, name, hash, file_size, "
                                   "duration_ms, source_rate, source_channels, true_peak, "
                                   "added_ms) VALUES (2, '{}', 'yavaş', 'h2', 1, 500, 48000, 2, "
                                   "0.5, 1);",
                                   opus.string())),
              "");
    RpcClient player = core.connect();
    RpcClient other = core.connect();
    // Sound 1 played once is in memory: its next play is answered at once.
    EXPECT_EQ(call(player, "play", R"({"id":1,"target":"speaker"})")["result"],
              (Json{{"voice", 1}}));
    RpcClient sub = core.subscriber();

    const auto sent = std::chrono::steady_clock::now();
    // Behind the slow play on the same connection: a play answered from
    // memory and a ping, which still wait for it and reply in order.
    ASSERT_TRUE(player.send_raw(
        R"({"jsonrpc":"2.0","id":7,"method":"play","params":{"id":2}})"
        "\n"
        R"({"jsonrpc":"2.0","id":8,"method":"play","params":{"id":1,"target":"speaker"}})"
        "\n"
        R"({"jsonrpc":"2.0","id":9,"method":"ping"})"
        "\n"));
    // Let the play reach its decoding before the status goes out.
    std::this_thread::sleep_for(300ms);
    const auto asked = std::chrono::steady_clock::now();
    const Json status = call(other, "status");
    const auto answered = std::chrono::steady_clock::now();
    EXPECT_TRUE(status.contains("result")) << status.dump();
    EXPECT_LT(answered - asked, 500ms) << "the status waited for the play's decoding";

    auto reply = player.read_json(10'000);
    ASSERT_TRUE(reply) << reply.error().text();
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 1500ms)
        << "the decoder child was not slowed";
    EXPECT_EQ((*reply)["id"], 7);
    EXPECT_EQ((*reply)["result"], (Json{{"voice", 2}})) << reply->dump();
    EXPECT_EQ(next_event(sub, 20)["voice"], 2);
    reply = player.read_json();
    ASSERT_TRUE(reply) << reply.error().text();
    EXPECT_EQ((*reply)["id"], 8);
    EXPECT_EQ((*reply)["result"], (Json{{"voice", 3}})) << reply->dump();
    EXPECT_EQ(next_event(sub, 20)["voice"], 3);
    reply = player.read_json();
    ASSERT_TRUE(reply) << reply.error().text();
    EXPECT_EQ((*reply)["id"], 9);
    EXPECT_TRUE((*reply).contains("result")) << reply->dump();
}

TEST(ControllerPlay, PlaysJustBeforeAShutdownAreCounted) {
    ControllerCore core({{1, 0.2}, {2, 0.2}});
    RpcClient client = core.connect();
    for (const char* params : {R"({"id":1,"target":"speaker"})", R"({"id":2,"target":"speaker"})",
                               R"({"id":1,"target":"speaker"})"}) {
        ASSERT_TRUE(call(client, "play", params).contains("result")) << params;
    }
    // Stopped at once: whatever was not written behind the replies is
    // written by the shutdown.
    core.stop();
    EXPECT_EQ(core.sql("SELECT id, play_count, last_played_ms > 0 FROM sounds ORDER BY id"),
              "1|2|1\n2|1|1");
}

}  // namespace
}  // namespace tulmo::e2e
