// The translator over the core's socket: its set-up from the fake maker
// service (the engine archive and a small base model through the test
// overrides), then typed-text turns on the stand-in llama-server, and the
// engine's end with the core.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/json.h"
#include "platform/testing/fake_maker.h"
#ifdef TULMO_CLIPBOARD_PEER
#include "platform/input/foreground.h"
#include "platform/input/testing/desktop_session.h"
#endif

#include "support/controller_core.h"
#include "support/stt_served.h"

namespace tulmo::e2e {
namespace {

namespace fs = std::filesystem;
using base::Json;
using platform::testing::FakeMaker;
using platform::testing::run_quiet;
using namespace std::chrono_literals;

constexpr std::uint64_t kSmallModel = 1'048'576;
constexpr const char* kBaseModel = "translategemma-4b-it.Q4_K_M.gguf";

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The maker service with the engine's zip (the stand-in as llama-server) and
// a 1 MiB base model; the overrides that point the core at them.
struct TranslatorServed {
    std::unique_ptr<FakeMaker> fake;
    Json overrides;

    static std::optional<TranslatorServed> make(const fs::path& scratch, std::string* why) {
        TranslatorServed s;
        s.fake = FakeMaker::start(why);
        if (!s.fake) return std::nullopt;
        auto src = scratch / "llama-src";
        fs::create_directories(src);
        fs::copy_file(TULMO_FAKE_LLAMA_SERVER, src / "llama-server");
        auto zip = s.fake->tools_dir() / "llama.zip";
        std::string script =
            "import sys, zipfile\n"
            "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
            "    z.write(sys.argv[2], 'build/bin/llama-server')\n"
            "    for n in ['libllama.so', 'libggml-base.so', 'libggml-vulkan.so', 'llama-cli']:\n"
            "        z.writestr('build/bin/' + n, 'placeholder ' + n)\n"
            "    z.writestr('LICENSE', 'MIT')\n";
        EXPECT_EQ(
            run_quiet({"python3", "-c", script, zip.string(), (src / "llama-server").string()}), 0);
        auto model = s.fake->tools_dir() / kBaseModel;
        std::ofstream(model) << std::string(kSmallModel, 'm');
        s.overrides = {{"llama_archive_url", s.fake->url("/tools/llama.zip")},
                       {"llama_archive_bytes", fs::file_size(zip)},
                       {"mt_models_base", s.fake->url("/tools")},
                       {"mt_model_bytes", {{"fast", kSmallModel}}},
                       {"pins", {{"llama.zip", sha256_of(zip)}, {kBaseModel, sha256_of(model)}}}};
        return s;
    }
};

class TranslatorCore {
  public:
    explicit TranslatorCore(std::optional<Json> overrides, std::string display = {})
        : m_core({}, [&](CoreProcess& p) {
              if (!display.empty()) p.set_env("DISPLAY", display);
              if (!overrides) return;
              auto file = p.root() / "overrides.json";
              std::ofstream(file) << overrides->dump();
              p.set_env("TULMO_TEST_OVERRIDES", file.string());
          }) {
        // The speech parts are in place.
        auto whisper = tools() / "whisper";
        fs::create_directories(whisper);
        for (const auto& name : kCpuFiles) std::ofstream(whisper / name) << "placeholder";
        auto model = tools() / "models" / "ggml-base-q5_1.bin";
        fs::create_directories(model.parent_path());
        std::ofstream(model).put('m');
        fs::resize_file(model, kFastModelSize);
    }

    fs::path tools() const { return m_core.core.root() / "tools"; }
    fs::path llama() const { return tools() / "llama"; }
    ControllerCore& core() { return m_core; }

    std::vector<std::string> log_texts() const {
        std::vector<std::string> out;
        for (const auto& l : m_core.core.log_lines()) out.push_back(CoreProcess::text_of(l));
        return out;
    }
    bool logged(const std::string& text) const {
        auto lines = log_texts();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    std::size_t completions() const {
        std::size_t n = 0;
        std::ifstream in(llama() / "server.log");
        for (std::string line; std::getline(in, line);) {
            auto j = base::parse_json(line);
            if (j && (*j)["event"] == "request" && (*j)["path"] == "/completion") ++n;
        }
        return n;
    }
    std::vector<Json> server_starts() const {
        std::vector<Json> out;
        std::ifstream in(llama() / "server.log");
        for (std::string line; std::getline(in, line);) {
            auto j = base::parse_json(line);
            if (j && (*j)["event"] == "start") out.push_back(*j);
        }
        return out;
    }

    // "translator_setup" events until one that is not "downloading".
    Json until_setup_ends(RpcClient& sub, std::vector<Json>& seen) {
        auto until = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < until) {
            Json e = next_event(sub, 1000);
            if (e.is_null()) continue;
            seen.push_back(e);
            if (e["type"] == "translator_setup" && e["setup"]["state"] != "downloading")
                return e["setup"];
        }
        return nullptr;
    }

  private:
    ControllerCore m_core;
};

TEST(TranslatorE2e, SetUpThenTypedTurnsOnTheEngine) {
    std::string why;
    fs::path scratch = fs::temp_directory_path() / fmt::format("tulmo-mt-e2e-{}", ::getpid());
    fs::create_directories(scratch);
    auto served = TranslatorServed::make(scratch, &why);
    if (!served) GTEST_SKIP() << why;
    TranslatorCore t(served->overrides);
    RpcClient sub = t.core().subscriber();
    RpcClient c = t.core().connect();

    auto reply = call(c, "translator.install", R"({"tier":"cpu","stt":"fast","model":"fast"})");
    ASSERT_TRUE(reply.contains("result")) << reply.dump();
    std::vector<Json> seen;
    Json last = t.until_setup_ends(sub, seen);
    ASSERT_FALSE(last.is_null());
    EXPECT_EQ(last["state"], "idle") << last.dump();
    EXPECT_EQ(last["ready"], true);
    bool enabled = std::any_of(seen.begin(), seen.end(), [](const Json& e) {
        return e["type"] == "settings_changed" && e["settings"]["translator"]["enabled"] == true &&
               e["settings"]["translator"]["tier"] == "cpu";
    });
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(t.logged("çevirmen: motor hazır (4 dosya)"));
    EXPECT_TRUE(t.logged("çevirmen: model indiriliyor (1 MB)"));
    EXPECT_TRUE(t.logged("çevirmen: model hazır"));
    EXPECT_TRUE(t.logged("çevirmen: kurulum tamam (Cpu, Fast)"));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(t.llama())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"libggml-base.so", "libggml-vulkan.so",
                                               "libllama.so", "llama-server"}));

    std::ofstream(t.llama() / "control.json")
        << R"({"answers": {"Merhaba nasılsın.": "Hello, how are you?"}})";
    reply = call(c, "translator.text", R"({"text":"Merhaba nasılsın."})");
    ASSERT_TRUE(reply.contains("result")) << reply.dump();
    EXPECT_EQ(reply["result"]["phase"], "done") << reply.dump();
    EXPECT_EQ(reply["result"]["text"], "Hello, how are you?");
    EXPECT_EQ(call(c, "translator.status")["result"]["engine"], "warm");
    auto starts = t.server_starts();
    ASSERT_EQ(starts.size(), 1u);
    auto argv = starts[0]["argv"];
    EXPECT_EQ(argv[1], (t.tools() / "models" / kBaseModel).string());

    // Switching the translator off stops the engine on a thread of its own.
    int first = starts[0]["pid"].get<int>();
    auto set_enabled = [&](bool on) {
        Json s = call(c, "settings.get")["result"];
        s["translator"]["enabled"] = on;
        ASSERT_TRUE(call(c, "settings.set", s.dump()).contains("result"));
    };
    set_enabled(false);
    EXPECT_TRUE(eventually([&] { return ::kill(first, 0) != 0; }, 4s));
    EXPECT_TRUE(
        eventually([&] { return call(c, "translator.status")["result"]["engine"] == "off"; }));
    set_enabled(true);
    reply = call(c, "translator.text", R"({"text":"Merhaba nasılsın."})");
    EXPECT_EQ(reply["result"]["phase"], "done") << reply.dump();
    starts = t.server_starts();
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_NE(starts[0]["key"], starts[1]["key"]);

    // The engine ends with the core, also on a kill.
    int pid = starts[1]["pid"].get<int>();
    ASSERT_TRUE(t.core().core.signal(SIGKILL));
    t.core().core.wait_exit();
    EXPECT_TRUE(eventually([&] { return ::kill(pid, 0) != 0; }, 5s));
    fs::remove_all(scratch);
}

TEST(TranslatorE2e, UnconfiguredBuildRequestsNothing) {
    TranslatorCore t(std::nullopt);
    RpcClient sub = t.core().subscriber();
    RpcClient c = t.core().connect();
    auto reply = call(c, "translator.install", R"({"tier":"cpu","stt":"fast","model":"fast"})");
    ASSERT_TRUE(reply.contains("result")) << reply.dump();
    std::vector<Json> seen;
    Json last = t.until_setup_ends(sub, seen);
    ASSERT_FALSE(last.is_null());
    EXPECT_EQ(last["state"], "error");
    EXPECT_EQ(last["error"], "çeviri motoru bu derlemede yapılandırılmamış (adres ya da özet yok)");
    EXPECT_TRUE(
        t.logged("çevirmen: kurulum düştü: çeviri motoru bu derlemede yapılandırılmamış (adres ya "
                 "da özet yok)"));
}

// The engine, the stand-in whisper-cli and the base model put in place by
// hand, and the translator switched on without a set-up.
void install_stand_ins(TranslatorCore& t, const std::string& heard, const std::string& answers) {
    auto whisper = t.tools() / "whisper";
    fs::remove(whisper / "whisper-cli");
    fs::copy_file(TULMO_FAKE_WHISPER_CLI, whisper / "whisper-cli");
    Json control = {
        {"mode", "ok"},
        {"language", "tr"},
        {"segments",
         {{{"from", 0}, {"to", 900}, {"text", " " + heard}, {"tokens", Json::array()}}}}};
    std::ofstream(whisper / "control.json") << control.dump();
    fs::create_directories(t.llama());
    fs::copy_file(TULMO_FAKE_LLAMA_SERVER, t.llama() / "llama-server");
    std::ofstream(t.llama() / "libllama.so");
    std::ofstream(t.llama() / "control.json") << answers;
    auto model = t.tools() / "models" / kBaseModel;
    std::ofstream(model).close();
    fs::resize_file(model, 2'489'909'760u);
}

void switch_on(RpcClient& c, const std::function<void(Json&)>& edit = {}) {
    Json s = call(c, "settings.get")["result"];
    auto& tr = s["translator"];
    tr["enabled"] = true;
    tr["tier"] = "cpu";
    tr["stt"] = "fast";
    tr["source"] = "tr";
    tr["target"] = "en";
    tr["overlay"] = false;
    if (edit) edit(tr);
    Json reply = call(c, "settings.set", s.dump());
    ASSERT_TRUE(reply.contains("result")) << reply.dump();
}

// A tone of peak 0.3 on the virtual microphone, one second long.
void speak_into_microphone(TranslatorCore& t, RpcClient& c) {
    auto wav = t.core().core.root() / "speech.wav";
    if (!fs::exists(wav)) {
        ASSERT_EQ(run_command(fmt::format(
                      "sox -n -r 48000 -c 1 -b 16 '{}' synth 1 sine 300 vol 0.3", wav.string())),
                  "");
    }
    Json pushed =
        call(c, "test.capture_wav", Json{{"device", "mic"}, {"path", wav.string()}}.dump());
    ASSERT_TRUE(pushed.contains("result")) << pushed.dump();
}

// The user interface's hold over the socket, through both stand-ins: the
// card's events, the level while listening, the engine warmed up during the
// hold, and the turn as the end's reply.
TEST(TranslatorE2e, HoldFromTheUserInterfaceGivesATurn) {
    TranslatorCore t(std::nullopt);
    install_stand_ins(t, "merhaba nasılsın",
                      R"({"answers": {"Merhaba nasılsın.": "Hello, how are you?"}})");
    RpcClient c = t.core().connect();
    switch_on(c);
    RpcClient sub = t.core().subscriber();

    Json on = call(c, "translator.hold", R"({"on":true})");
    ASSERT_TRUE(on.contains("result")) << on.dump();
    EXPECT_TRUE(on["result"].is_null());
    speak_into_microphone(t, c);
    // Listening, then levels above 0 while the tone comes in.
    bool listening = false;
    int loud = 0;
    auto until = std::chrono::steady_clock::now() + 10s;
    while (loud < 4 && std::chrono::steady_clock::now() < until) {
        Json e = next_event(sub, 500);
        if (e["type"] == "translator" && e["turn"]["phase"] == "listening") listening = true;
        if (e["type"] == "translator_level" && e["level"].is_number() && e["level"] > 0.0) ++loud;
    }
    EXPECT_TRUE(listening);
    EXPECT_EQ(loud, 4);

    Json off = call(c, "translator.hold", R"({"on":false})");
    ASSERT_TRUE(off.contains("result")) << off.dump();
    const Json& turn = off["result"];
    EXPECT_EQ(turn["phase"], "done") << turn.dump();
    EXPECT_EQ(turn["text"], "Hello, how are you?");
    EXPECT_EQ(turn["heard"], "Merhaba nasılsın.");
    EXPECT_EQ(turn["stay_ms"], 4800);
    EXPECT_TRUE(turn["at_ms"].is_null());
    EXPECT_TRUE(t.logged("çevirmen: tr→en 19 karakter, yazıya dökme " +
                         std::to_string(turn["stt_ms"].get<std::uint64_t>()) + " ms, çeviri " +
                         std::to_string(turn["mt_ms"].get<std::uint64_t>()) + " ms"));
    // One start, primed during the hold for the pair, then the translation.
    auto starts = t.server_starts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(t.completions(), 2u);
    auto history = call(c, "translator.history")["result"];
    ASSERT_EQ(history.size(), 1u);
    EXPECT_TRUE(history[0]["at_ms"].is_number());

    // A press, the tone until the level has been heard four times, the
    // release's reply.
    auto hold_while_speaking = [&]() -> Json {
        if (!call(c, "translator.hold", R"({"on":true})").contains("result")) return Json();
        speak_into_microphone(t, c);
        const auto by = std::chrono::steady_clock::now() + 10s;
        for (int heard = 0; heard < 4 && std::chrono::steady_clock::now() < by;) {
            Json e = next_event(sub, 500);
            if (e["type"] == "translator_level" && e["level"].is_number() && e["level"] > 0.0)
                ++heard;
        }
        return call(c, "translator.hold", R"({"on":false})");
    };

    // A second hold of the same pair starts and primes nothing.
    off = hold_while_speaking();
    EXPECT_EQ(off["result"]["phase"], "done") << off.dump();
    EXPECT_EQ(t.server_starts().size(), 1u);
    EXPECT_EQ(t.completions(), 3u);

    // Another target primes the warm engine once more and starts nothing.
    switch_on(c, [](Json& tr) { tr["target"] = "de"; });
    off = hold_while_speaking();
    EXPECT_EQ(off["result"]["phase"], "done") << off.dump();
    EXPECT_EQ(off["result"]["target"], "de");
    EXPECT_EQ(t.server_starts().size(), 1u);
    EXPECT_EQ(t.completions(), 5u);
}

#ifdef TULMO_CLIPBOARD_PEER
// The clipboard's text translated into the user's own language and shown:
// the same text again comes from the kept turn, the same text while it is
// being translated is dropped, and an off translator reads nothing.
TEST(TranslatorE2e, ClipboardTranslationKeepsAndDropsRepeats) {
    std::string why;
    auto desktop = platform::testing::DesktopSession::start({false, false}, why);
    if (!desktop) GTEST_SKIP() << why;
    fs::path scratch = fs::temp_directory_path() / fmt::format("tulmo-mt-clip-{}", ::getpid());
    fs::create_directories(scratch);
    auto served = TranslatorServed::make(scratch, &why);
    if (!served) GTEST_SKIP() << why;
    TranslatorCore t(served->overrides, desktop->display());
    RpcClient sub = t.core().subscriber();
    RpcClient c = t.core().connect();
    ASSERT_TRUE(call(c, "translator.install", R"({"tier":"cpu","stt":"fast","model":"fast"})")
                    .contains("result"));
    std::vector<Json> seen;
    Json last = t.until_setup_ends(sub, seen);
    ASSERT_EQ(last["state"], "idle") << last.dump();
    std::ofstream(t.llama() / "control.json")
        << R"({"answers": {"good morning my friend": "Günaydın dostum."}})";

    ASSERT_TRUE(call(c, "test.clipboard_write", R"({"text":"  good morning my friend\n"})")
                    .contains("result"));
    Json reply = call(c, "translator.read_clipboard");
    ASSERT_TRUE(reply.contains("result")) << reply.dump();
    EXPECT_EQ(reply["result"]["phase"], "done") << reply.dump();
    EXPECT_EQ(reply["result"]["mode"], "read");
    EXPECT_EQ(reply["result"]["text"], "Günaydın dostum.");
    EXPECT_EQ(reply["result"]["copied"], false);
    const std::size_t asked = t.completions();
    Json again = call(c, "translator.read_clipboard")["result"];
    EXPECT_EQ(again["text"], "Günaydın dostum.") << again.dump();
    EXPECT_EQ(t.completions(), asked);
    // Nothing was copied over the clipboard's own text.
    EXPECT_EQ(desktop->run({"xclip", "-o", "-selection", "clipboard"}).output,
              "  good morning my friend\n");
    // The kept turn is shown again, not kept twice.
    EXPECT_EQ(call(c, "translator.history")["result"].size(), 1u);

    // A slow translation of a new text; the same text asked meanwhile is dropped.
    std::ofstream(t.llama() / "control.json") << R"({"delay_ms": 1500})";
    ASSERT_TRUE(call(c, "test.clipboard_write", R"({"text":"see you later"})").contains("result"));
    Json first;
    std::thread slow([&] {
        RpcClient other = t.core().connect();
        first = call(other, "translator.read_clipboard");
    });
    // The first translation's "working" is still queued; the slow one's is
    // the second.
    int working = 0;
    auto until = std::chrono::steady_clock::now() + 10s;
    while (working < 2 && std::chrono::steady_clock::now() < until) {
        Json e = next_event(sub, 500);
        if (e.is_null()) continue;
        if (e["type"] == "translator" && e["turn"]["phase"] == "working" &&
            e["turn"]["mode"] == "read")
            ++working;
    }
    EXPECT_EQ(working, 2);
    EXPECT_EQ(call(c, "translator.read_clipboard")["result"]["phase"], "cancelled");
    slow.join();
    EXPECT_EQ(first["result"]["phase"], "done") << first.dump();

    Json s = call(c, "settings.get")["result"];
    s["translator"]["enabled"] = false;
    ASSERT_TRUE(call(c, "settings.set", s.dump()).contains("result"));
    reply = call(c, "translator.read_clipboard")["result"];
    EXPECT_EQ(reply["phase"], "error");
    EXPECT_EQ(reply["error"], "sesli çevirmen kapalı");
    fs::remove_all(scratch);
}

// The dictation hotkey held down and let go on a private desktop: with no
// text field in focus the cleaned-up text cannot be typed and goes to the
// clipboard.
TEST(TranslatorE2e, DictationHotkeyCopiesWhenNothingTakesTyping) {
    std::string why;
    auto desktop = platform::testing::DesktopSession::start({false, false}, why);
    if (!desktop) GTEST_SKIP() << why;
    TranslatorCore t(std::nullopt, desktop->display());
    install_stand_ins(t, "ben geliyormusun", R"({"answers": {}})");
    RpcClient c = t.core().connect();
    switch_on(c, [](Json& tr) {
        tr["dictate"] = true;
        tr["dictate_fix"] = false;
        tr["dictate_hotkey"] = "F8";
    });
    RpcClient sub = t.core().subscriber();
    // Raw input reaches the core asynchronously: wait for each step's event.
    auto until_turn = [&](const std::string& phase, std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            Json e = next_event(sub, 200);
            if (e["type"] == "translator" && e["turn"]["phase"] == phase) return e["turn"];
        }
        return Json();
    };
    ASSERT_EQ(desktop->run({"xdotool", "keydown", "F8"}).status, 0);
    Json listening = until_turn("listening", 10s);
    ASSERT_FALSE(listening.is_null());
    EXPECT_EQ(listening["mode"], "dictate");
    speak_into_microphone(t, c);
    int loud = 0;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (loud < 4 && std::chrono::steady_clock::now() < until) {
        Json e = next_event(sub, 500);
        if (e["type"] == "translator_level" && e["level"].is_number() && e["level"] > 0.0) ++loud;
    }
    ASSERT_EQ(desktop->run({"xdotool", "keyup", "F8"}).status, 0);
    Json done = until_turn("done", 20s);
    ASSERT_FALSE(done.is_null());
    EXPECT_EQ(done["mode"], "dictate");
    EXPECT_EQ(done["text"], "Ben geliyor musun?");
    EXPECT_EQ(done["typed"], false);
    EXPECT_EQ(done["copied"], true);
    EXPECT_EQ(desktop->run({"xclip", "-o", "-selection", "clipboard"}).output,
              "Ben geliyor musun?");
    auto lines = t.log_texts();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.starts_with("sesle yaz: yazılamadı (") && l.ends_with("), panoya kondu");
    }));
}

// Both hotkeys with a text field in focus: the dictation is typed into it
// and copies nothing; the translator's turn goes to the clipboard, as its
// output says.
TEST(TranslatorE2e, HotkeyHoldsTypeADictationAndCopyATranslation) {
    std::string why;
    auto desktop = platform::testing::DesktopSession::start({true, true}, why);
    if (!desktop) GTEST_SKIP() << why;
    auto target = platform::testing::LineChild::start({platform::testing::typing_target_path()});
    ASSERT_TRUE(target.has_value());
    ASSERT_FALSE(target->wait_for("focus ", 20000).empty());
    // The field shows in the accessibility tree a moment after the window.
    auto inspector = platform::open_atspi_inspector();
    ASSERT_TRUE(inspector.has_value()) << inspector.error().text();
    ASSERT_TRUE(eventually(
        [&] {
            auto e = (*inspector)->focused_element();
            return e && *e && (*e)->type == platform::FocusedElement::Type::Edit;
        },
        10s));

    TranslatorCore t(std::nullopt, desktop->display());
    install_stand_ins(t, "ben geliyormusun",
                      R"({"answers": {"Ben geliyor musun?": "Am I coming?"}})");
    RpcClient c = t.core().connect();
    switch_on(c, [](Json& tr) {
        tr["hotkey"] = "F7";
        tr["dictate"] = true;
        tr["dictate_fix"] = false;
        tr["dictate_hotkey"] = "F8";
    });
    RpcClient sub = t.core().subscriber();
    auto hold_key = [&](const char* key) -> Json {
        if (desktop->run({"xdotool", "keydown", key}).status != 0) return Json();
        int loud = 0;
        bool spoken = false;
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (loud < 4 && std::chrono::steady_clock::now() < until) {
            Json e = next_event(sub, 200);
            if (!spoken && e["type"] == "translator" && e["turn"]["phase"] == "listening") {
                speak_into_microphone(t, c);
                spoken = true;
            }
            if (e["type"] == "translator_level" && e["level"].is_number() && e["level"] > 0.0)
                ++loud;
        }
        if (desktop->run({"xdotool", "keyup", key}).status != 0) return Json();
        const auto done_by = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < done_by) {
            Json e = next_event(sub, 200);
            if (e["type"] == "translator" && e["turn"]["phase"] == "done") return e["turn"];
        }
        return Json();
    };
    Json dictated = hold_key("F8");
    ASSERT_FALSE(dictated.is_null());
    EXPECT_EQ(dictated["typed"], true) << dictated.dump();
    EXPECT_EQ(dictated["copied"], false);
    // The keys are in the server's queue once the turn says "typed"; a
    // starved window can take its time to take them all.
    EXPECT_EQ(target->wait_for("text Ben geliyor musun?", 20000), "text Ben geliyor musun?");

    // The same words through the translator key: "ben geliyormusun" is
    // finished as a sentence, not cleaned up, before it is translated.
    std::ofstream(t.llama() / "control.json")
        << R"({"answers": {"Ben geliyormusun.": "Am I coming?"}})";
    Json translated = hold_key("F7");
    ASSERT_FALSE(translated.is_null());
    EXPECT_EQ(translated["text"], "Am I coming?") << translated.dump();
    EXPECT_EQ(translated["copied"], true);
    EXPECT_EQ(translated["typed"], false);
    EXPECT_EQ(desktop->run({"xclip", "-o", "-selection", "clipboard"}).output, "Am I coming?");
}
#endif

// The real llama-server, when the test run built one: served as the engine
// archive with its real file names, it takes the core's command line, loads
// a tiny generated model, reports healthy and answers a completion with the
// core's key. Every other translator test runs the stand-in.
TEST(TranslatorE2e, RealEngineTakesTheCommandLineAndAnswers) {
    const char* real = std::getenv("TULMO_REAL_LLAMA_DIR");
    if (!real || !*real) GTEST_SKIP() << "TULMO_REAL_LLAMA_DIR is not set";
    std::string why;
    auto fake = FakeMaker::start(&why);
    if (!fake) GTEST_SKIP() << why;
    auto zip = fake->tools_dir() / "llama.zip";
    std::string script =
        "import os, sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    for n in sorted(os.listdir(sys.argv[2])):\n"
        "        if not n.startswith('.'):\n"
        "            z.write(os.path.join(sys.argv[2], n), 'build/bin/' + n)\n";
    ASSERT_EQ(run_quiet({"python3", "-c", script, zip.string(), real}), 0);
    auto model = fake->tools_dir() / kBaseModel;
    ASSERT_EQ(run_quiet({"python3", TULMO_MAKE_TINY_GGUF, model.string()}), 0);
    Json overrides = {{"llama_archive_url", fake->url("/tools/llama.zip")},
                      {"llama_archive_bytes", fs::file_size(zip)},
                      {"mt_models_base", fake->url("/tools")},
                      {"mt_model_bytes", {{"fast", fs::file_size(model)}}},
                      {"pins", {{"llama.zip", sha256_of(zip)}, {kBaseModel, sha256_of(model)}}}};
    TranslatorCore t(overrides);
    RpcClient sub = t.core().subscriber();
    RpcClient c = t.core().connect();

    auto reply = call(c, "translator.install", R"({"tier":"cpu","stt":"fast","model":"fast"})");
    ASSERT_TRUE(reply.contains("result")) << reply.dump();
    std::vector<Json> seen;
    Json last = t.until_setup_ends(sub, seen);
    ASSERT_FALSE(last.is_null());
    ASSERT_EQ(last["state"], "idle") << last.dump();
    EXPECT_TRUE(fs::is_regular_file(t.llama() / "llama-server"));
    EXPECT_TRUE(fs::is_regular_file(t.llama() / "libllama.so"));

    // The tiny model's answer is nonsense; what matters is that the engine
    // started, was healthy, and answered the completion it was sent. Its
    // nonsense runs to the whole 384 tokens, which on a machine busy with
    // other tests takes the engine's threads far longer than an RPC's usual
    // wait: the call waits as the core itself waits for a completion.
    auto answered = c.call_json("translator.text", R"({"text":"Merhaba nasılsın."})", 240'000);
    ASSERT_TRUE(answered) << answered.error().text();
    reply = *answered;
    ASSERT_TRUE(reply.contains("result")) << reply.dump();
    auto texts = t.log_texts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& l) {
        return l.starts_with("çevirmen: istem ") && l.find("null") == std::string::npos;
    })) << reply.dump();
    EXPECT_EQ(call(c, "translator.status")["result"]["engine"], "warm");
}

}  // namespace
}  // namespace tulmo::e2e
