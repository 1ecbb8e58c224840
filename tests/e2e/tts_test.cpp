// The speech synthesis methods over the socket, with the real espeak-ng: the
// preview reaches the speaker alone, a created sound is named after its text,
// refusals leave nothing behind, and a missing voice data folder is reported.

#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "support/controller_core.h"

namespace tulmo::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::Json;

// A folder that does not exist counts as empty, so the check holds both before the first synthesis
// and after one that cleaned up. The existence test has to come first: is_empty throws on a
// missing path.
bool tts_tmp_empty(ControllerCore& core) {
    const fs::path dir = core.core.data_dir() / "tts-tmp";
    return !fs::exists(dir) || fs::is_empty(dir);
}

TEST(Tts, PreviewPlaysOnTheSpeakerOnlyAndLeavesNoFile) {
    ControllerCore core({});
    RpcClient client = core.connect();
    (void)call(client, "test.rendered", R"({"device":"spk"})");
    (void)call(client, "test.rendered", R"({"device":"vmic"})");
    const Json reply =
        call(client, "tts.preview", R"({"text":"  merhaba dünya  ","voice":"trk/tr"})");
    ASSERT_TRUE(reply["result"].contains("voice")) << reply.dump();
    EXPECT_TRUE(reply["result"]["voice"].is_number_unsigned());
    // The reply does not mark the end of playback, so the sound gets 1.5 s to be rendered before
    // the counters are read. The speaker is read first: its count above 1000 shows that sound
    // really played, which gives the 0 on the other device its meaning.
    std::this_thread::sleep_for(1500ms);
    EXPECT_GT(call(client, "test.rendered", R"({"device":"spk"})")["result"]["loud_frames"], 1000);
    EXPECT_EQ(call(client, "test.rendered", R"({"device":"vmic"})")["result"]["loud_frames"], 0);
    EXPECT_TRUE(tts_tmp_empty(core));
    EXPECT_EQ(call(client, "sounds.list")["result"], Json::array());
}

TEST(Tts, CreateNamesTheSoundAfterItsTextAndMarksItsOrigin) {
    ControllerCore core({});
    // Subscribed before any sound is created, so that the events of the first create are not
    // missed.
    RpcClient sub = core.subscriber();
    RpcClient client = core.connect();
    const std::int64_t category =
        call(client, "categories.create", R"({"name":"Konuşma"})")["result"]["id"];
    struct Case {
        Json params;
        std::string name;
        Json category_id;
    };
    // 39 + 1 + 10 = 50 characters. The expected name is 39 letters plus the ellipsis, 40
    // characters in all, with no space left before the ellipsis.
    const std::string long_text = std::string(39, 'a') + " " + std::string(10, 'b');
    // In order: a long text is shortened, a blank name falls back to the trimmed text, and a given
    // name wins over the text. Without a category the reply carries null.
    for (const Case& k : {
             Case{Json{{"text", long_text}}, std::string(39, 'a') + "…", nullptr},
             Case{Json{{"text", "  kelime  "}, {"name", "   "}}, "kelime", nullptr},
             Case{Json{{"text", "ses"}, {"name", "Adı"}, {"category_id", category}}, "Adı",
                  category},
         }) {
        const Json reply = call(client, "tts.create", k.params.dump());
        const Json& sound = reply["result"];
        ASSERT_TRUE(sound.is_object()) << reply.dump();
        EXPECT_EQ(sound["name"], k.name);
        EXPECT_EQ(sound["origin"], "tts");
        EXPECT_EQ(sound["category_id"], k.category_id);
        bool changed = false;
        // Reads on until 2 s pass without an event instead of stopping at the first match.
        // Leftover events would otherwise count for the next case.
        for (Json e; !(e = next_event(sub, 2000)).is_null();) {
            if (e["type"] == "library_changed") changed = true;
        }
        EXPECT_TRUE(changed);
        EXPECT_TRUE(tts_tmp_empty(core));
        const std::string probe = run_command(fmt::format(
            "ffprobe -v error -show_entries stream=sample_rate,channels,sample_fmt:format=duration "
            "-of default=nw=1 '{}'",
            sound["path"].get<std::string>()));
        EXPECT_NE(probe.find("sample_rate=22050"), std::string::npos) << probe;
        EXPECT_NE(probe.find("channels=1"), std::string::npos) << probe;
        EXPECT_NE(probe.find("sample_fmt=s16"), std::string::npos) << probe;
        // This check alone would also pass on empty output; the three finds above rule that out.
        EXPECT_EQ(probe.find("duration=0.000000"), std::string::npos) << probe;
    }
}

TEST(Tts, RefusalsLeaveNothingAndConcurrentCreatesEachGetTheirSound) {
    ControllerCore core({});
    RpcClient client = core.connect();
    // Each "ğ" is two bytes in UTF-8: 1001 letters are 2002 bytes, one character over the limit.
    // Erasing two bytes further down therefore removes exactly one whole letter.
    std::string many_g;
    for (int i = 0; i < 1001; ++i) many_g += "ğ";
    struct Case {
        Json params;
        std::string message;
    };
    // The last voice differs from the preview test's "trk/tr" only in case, so voice names must
    // match exactly.
    for (const Case& k : {
             Case{Json{{"text", " \n\t "}}, "seslendirilecek yazı boş"},
             Case{Json{{"text", many_g}}, "yazı en çok 1000 karakter olabilir"},
             Case{Json{{"text", "merhaba"}, {"voice", "TRK/tr"}},
                  "seçilen ses bu bilgisayarda yok"},
         }) {
        // Both methods must refuse the same input with the same code and message.
        for (const char* method : {"tts.preview", "tts.create"}) {
            const Json reply = call(client, method, k.params.dump());
            EXPECT_EQ(reply["error"]["code"], 3) << reply.dump();
            EXPECT_EQ(reply["error"]["message"], k.message);
            EXPECT_TRUE(tts_tmp_empty(core));
        }
    }
    // A value of the wrong type is a JSON-RPC "invalid params" error, unlike the code 3 for a
    // well-typed value that is refused.
    EXPECT_EQ(call(client, "tts.preview", R"({"text":42})")["error"]["code"], -32602);
    // 1000 characters (2000 bytes) are spoken.
    many_g.erase(0, 2);
    EXPECT_TRUE(call(client, "tts.preview", Json{{"text", many_g}}.dump())["result"].is_object());

    // Each call opens its own connection, so the two requests do not share a socket. The lambda
    // holds the core by reference; both futures are finished before the core goes away.
    auto create = [&](std::string text) {
        RpcClient own = core.connect();
        return call(own, "tts.create", Json{{"text", text}}.dump());
    };
    // The async policy forces real threads. With the default policy the calls could be deferred to
    // get() and run one after the other.
    auto a = std::async(std::launch::async, create, "birinci ses");
    auto b = std::async(std::launch::async, create, "ikinci ses");
    const Json ra = a.get(), rb = b.get();
    EXPECT_EQ(ra["result"]["name"], "birinci ses") << ra.dump();
    EXPECT_EQ(rb["result"]["name"], "ikinci ses") << rb.dump();
    // The names follow from each request's text and would look right even if both replies pointed
    // at one sound; the differing id and hash show that there are two.
    EXPECT_NE(ra["result"]["id"], rb["result"]["id"]);
    EXPECT_NE(ra["result"]["hash"], rb["result"]["hash"]);
    EXPECT_TRUE(tts_tmp_empty(core));
}

TEST(Tts, AnEmptyVoiceDataFolderIsReported) {
    // A writable array, because mkdtemp replaces the X's in place with the name of the folder it
    // creates.
    char dir[] = "/tmp/tulmo-espeak-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const fs::path empty = dir;
    // A process receives its environment when it starts, so the variable is set in the callback
    // and not on the finished core.
    ControllerCore core({}, [&](CoreProcess& p) { p.set_env("ESPEAK_DATA_PATH", empty.string()); });
    RpcClient client = core.connect();
    const Json voices = call(client, "tts.voices");
    EXPECT_EQ(voices["error"]["code"], 5) << voices.dump();
    EXPECT_TRUE(voices["error"]["message"].get<std::string>().starts_with(
        "espeak-ng konuşma sesleri okunamadı: "));
    // The same empty folder gives code 5 when listing voices but code 3 when creating. Only the
    // start of each message is compared; the detail after the colon is left open.
    const Json created = call(client, "tts.create", R"({"text":"merhaba"})");
    EXPECT_EQ(created["error"]["code"], 3) << created.dump();
    EXPECT_TRUE(created["error"]["message"].get<std::string>().starts_with(
        "espeak-ng konuşma motoru açılamadı: "));
    fs::remove_all(empty);
}

}  // namespace
}  // namespace tulmo::e2e
