#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/unicode.h"

#include "controller/settings_apply.h"
#include "controller/testing/controller_testing.h"
#include "ipc/dispatch.h"
#include "speech/stt_engine.h"
#include "testing/shell_fixture.h"
#include "translator/text_translation.h"
#include "translator/translation_engine.h"
#include "translator/translation_models.h"

namespace tulmo::core {
namespace {

namespace fs = std::filesystem;

// Without a Controller (the scan never takes its lock), on an empty tools
// folder: the plan counts every part of its tier.
TEST(TranslatorMethods, ScanAnswersTheProbeAndThePlan) {
    testing::ShellFolders folders;
    testing::ScopedEnv tools("TULMO_TOOLS_DIR", (folders.root() / "tools").string());
    // No loader: the probe starts no child (the test program is no probe).
    testing::ScopedEnv loader("TULMO_TEST_VULKAN_LOADER", "libtulmo-no-such-vulkan.so.1");
    // An empty handle: the scan has to answer without touching a Controller.
    ControllerHandle none;
    auto out = dispatch_method(none, "translator.scan", base::Json::object());
    ASSERT_TRUE(out) << out.error().message;
    ASSERT_TRUE(out->is_object());
    const auto& hw = (*out)["hardware"];
    for (const char* key : {"cpu", "gpus", "ram_gb", "threads", "vulkan"})
        EXPECT_TRUE(hw.contains(key)) << key;
    EXPECT_GT(hw["threads"].get<std::uint64_t>(), 0u);
    const auto& plan = (*out)["plan"];
    // The plan has exactly these four keys: tier, stt, gpu and download_bytes.
    ASSERT_EQ(plan.size(), 4u);
    auto tier = plan["tier"].get<std::string>();
    auto stt = plan["stt"].get<std::string>();
    // No Vulkan: no card tier.
    EXPECT_TRUE(tier == "cpu" || tier == "lite") << tier;
    EXPECT_TRUE(plan["gpu"].is_null());
    // Which speech model is planned depends on the machine, so the expected sum follows the plan's
    // own stt: 8573270 + 59707625 = 68280895 bytes for "fast", 198658757 otherwise.
    std::uint64_t speech = 8'573'270u + (stt == "fast" ? 59'707'625u : 190'085'487u);
    // Any tier but lite adds 2522038418 bytes for translation, so cpu with "fast" comes to
    // 2590319313. That is more than a signed 32-bit integer holds, hence the unsigned literals and
    // the 64-bit sum.
    EXPECT_EQ(plan["download_bytes"].get<std::uint64_t>(),
              tier == "lite" ? speech : speech + 2'489'909'760u + 32'128'658u);
}

// A real Controller, the stand-in engine and sparse files in the tools folder.
class TranslatorTurnMethods : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(core.state);
        // Beside the core's data folder rather than inside it. SetUp does not create it, so each
        // test starts with nothing installed.
        m_tools.emplace("TULMO_TOOLS_DIR", (core.dirs.data().parent_path() / "tools").string());
        m_display.emplace("DISPLAY", std::nullopt);  // no clipboard: nothing leaves the test
        // Unset so that a proxy from the surrounding environment plays no part in HTTP requests
        // made during the tests.
        m_proxy.emplace("http_proxy", std::nullopt);
        // No loader: the hardware probe starts no child.
        m_loader.emplace("TULMO_TEST_VULKAN_LOADER", "libtulmo-no-such-vulkan.so.1");
        // The tuning is shared by the whole process, so each test starts again from the defaults.
        translator_engine_tuning() = EngineTuning{};
        // No thread opens the real microphone ahead of the first hold.
        lock_controller(core.state)->translator_primed = true;
    }
    void TearDown() override {
        // The engine goes first, then the recorder, then the wait for capture threads, all before
        // the members and their folders are destroyed.
        stop_translator_engine();
        // The guard is a temporary that ends with this statement, so the wait below runs without
        // the lock.
        lock_controller(core.state)->hold_recorder.reset();
        // Waits for the captures counted in m_capture_live to leave their loop, up to 10000 naps
        // of at least 1 ms, so about ten seconds before giving up.
        for (int i = 0; i < 10000 && m_capture_live->load() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // The hold records through a capture that opens at once and idles; the
    // test puts what was "said" into it.
    void use_idle_capture() {
        ControllerGuard c = lock_controller(core.state);
        // Swaps in a recorder with a plain steady clock and a capture body that opens no device.
        // It has to be in place before the hold starts, or the hold would use the core's own
        // recorder.
        c->hold_recorder = std::make_unique<Recorder>(
            core.dirs.data() / "recordings",
            CaptureRuntime{
                [] { return std::chrono::steady_clock::now().time_since_epoch().count(); },
                [live = m_capture_live](CaptureThreadArgs a) {
                    // Raised on entry and lowered as the last step, so a count of zero means that
                    // each body that got this far has finished. The lambda holds its own
                    // shared_ptr, which keeps the counter alive for the thread.
                    ++*live;
                    // The same rate that speak_tone() passes for its samples.
                    a.shared->capture_rate.store(48000);
                    while (!a.stop->load())
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    a.shared->running.store(false);
                    --*live;
                }});
    }
    void speak_tone() {
        ControllerGuard c = lock_controller(core.state);
        // Taken as stereo pairs, 96000 samples are 48000 frames, one second at 48000 Hz.
        std::vector<float> tone(96000);
        // i / 2 gives both samples of a pair the same value. Out of every 48 frames 24 are high
        // and 24 low, which makes a 1000 Hz square wave, loud enough not to be silence.
        for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = (i / 2) % 48 < 24 ? 0.3f : -0.3f;
        append_recording(*c->hold_recorder->shared(), tone, 48000);
    }
    // The stand-in whisper-cli in place of the placeholder, hearing `text`.
    void use_fake_whisper(const std::string& text) {
        // copy_file fails if the target exists, so the placeholder from install() has to go first.
        // install() also creates the folder that the copy needs.
        fs::remove(whisper_cpu_dir() / "whisper-cli");
        fs::copy_file(TULMO_FAKE_WHISPER_CLI, whisper_cpu_dir() / "whisper-cli");
        // The text goes in raw, with a leading space. What the tests expect has been tidied by the
        // code under test: "merhaba nasılsın" comes out as "Merhaba nasılsın."
        base::Json control = {
            {"mode", "ok"},
            {"language", "tr"},
            {"segments", {{{"from", 0}, {"to", 900}, {"text", " " + text}, {"tokens", {}}}}}};
        std::ofstream(whisper_cpu_dir() / "control.json") << control.dump();
    }
    std::vector<base::Json> whisper_runs() {
        std::vector<base::Json> out;
        std::ifstream in(whisper_cpu_dir() / "runs.log");
        // One JSON object per line. Lines that do not parse or have no argv are skipped, and a
        // missing log gives an empty list.
        for (std::string line; std::getline(in, line);)
            if (auto j = base::parse_json(line); j && j->contains("argv")) out.push_back(*j);
        return out;
    }

    // Creates an empty file and stretches it, so a model of more than 2 GB has its full size
    // without its bytes being written. An existing file is emptied first.
    static void sparse(const fs::path& p, std::uint64_t bytes) {
        fs::create_directories(p.parent_path());
        std::ofstream(p).close();
        fs::resize_file(p, bytes);
    }
    void install(bool engine) {
        fs::create_directories(whisper_cpu_dir());
        // One byte for each name in the archive's list, so that the speech engine counts as
        // installed.
        for (auto name : whisper_cpu_archive().files)
            std::ofstream(whisper_cpu_dir() / name) << "x";
        sparse(whisper_model_path(SttQuality::Fast), stt_model(SttQuality::Fast).size);
        sparse(fast_translation_model_path(), base_translation_model().bytes);
        if (!engine) return;
        fs::create_directories(llama_dir());
        // Fails if the server is already there, so a test can call install(true) once.
        fs::copy_file(TULMO_FAKE_LLAMA_SERVER, llama_server_path());
        std::ofstream(llama_dir() / "libllama.so");
        // The key is the sentence as it reaches the engine, with capital letter and full stop, not
        // the raw text given to whisper.
        std::ofstream(llama_dir() / "control.json")
            << R"({"answers": {"Merhaba nasılsın.": "Hello, how are you?"}})";
    }
    // Uses apply_settings, without the save step of the methods. An empty tier is allowed.
    void configure(std::optional<TranslatorTier> tier) {
        ControllerGuard c = lock_controller(core.state);
        Settings next = c->settings;
        next.translator.enabled = true;
        next.translator.tier = tier;
        next.translator.stt = SttQuality::Fast;
        // A failed ASSERT leaves just this helper; the calling test carries on.
        ASSERT_TRUE(apply_settings(c, std::move(next)));
    }
    MethodOutcome call(const char* method, base::Json params = base::Json::object()) {
        return dispatch_method(core.state, method, std::move(params));
    }

    // Declared first and so destroyed last, after the environment overrides below have gone.
    testing::TestCore core;
    std::optional<testing::ScopedEnv> m_tools;
    std::optional<testing::ScopedEnv> m_display;
    std::optional<testing::ScopedEnv> m_proxy;
    std::optional<testing::ScopedEnv> m_loader;
    // Shared with the capture threads, which may still be finishing when the fixture goes away.
    std::shared_ptr<std::atomic<int>> m_capture_live = std::make_shared<std::atomic<int>>(0);
};

// A hold from the user interface through both stand-ins: listening, the
// engine warmed up meanwhile, then the turn as the end's reply.
TEST_F(TranslatorTurnMethods, HoldFromTheUserInterfaceGivesATurn) {
    install(true);
    use_fake_whisper("merhaba nasılsın");
    use_idle_capture();
    // The files are there but the translator is not switched on yet, so the start is refused as an
    // RPC error and no hold begins.
    auto refused = call("translator.hold", {{"on", true}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, 3);
    EXPECT_EQ(refused.error().message, "sesli çevirmen kapalı");
    configure(TranslatorTier::Cpu);
    // Subscribed after the refusal and the settings change, so the phases checked below come from
    // this hold alone.
    auto rx = core.state->event_sender().subscribe();

    auto on = call("translator.hold", {{"on", true}});
    ASSERT_TRUE(on) << on.error().message;
    EXPECT_TRUE(on->is_null());
    // The tone has to go in while the hold is listening; the end takes what was recorded up to
    // then.
    speak_tone();
    // The warm-up started the engine for the pair while the hold listened.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The warm-up runs on its own thread, so the state is polled every 20 ms. If ten seconds run
    // out, the check after the loop reports it.
    while (translator_engine_state() != TranslatorEngine::Warm &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(translator_engine_state(), TranslatorEngine::Warm);

    auto off = call("translator.hold", {{"on", false}});
    ASSERT_TRUE(off) << off.error().message;
    EXPECT_EQ((*off)["phase"], "done") << off->dump();
    EXPECT_EQ((*off)["text"], "Hello, how are you?");
    EXPECT_EQ((*off)["heard"], "Merhaba nasılsın.");
    EXPECT_EQ((*off)["source"], "tr");
    EXPECT_EQ((*off)["stay_ms"], 4800);
    EXPECT_EQ((*off)["typed"], false);
    // The timings differ from run to run, so only their presence is checked.
    EXPECT_TRUE((*off)["stt_ms"].is_number() && (*off)["mt_ms"].is_number());
    auto runs = whisper_runs();
    ASSERT_EQ(runs.size(), 1u);
    const auto argv = runs[0]["argv"].dump();
    // Whisper is told the language outright. The --prompt argument belongs to dictation and must
    // be missing here.
    EXPECT_NE(argv.find(R"("-l","tr")"), std::string::npos) << argv;
    EXPECT_EQ(argv.find("--prompt"), std::string::npos) << argv;
    std::vector<std::string> phases;
    for (const auto& e : testing::drain_events(rx))
        if (e["type"] == "translator") phases.push_back(e["turn"]["phase"].get<std::string>());
    // "listening" comes from the start, "working" and "done" from the end. The warm-up adds no
    // phase of its own.
    EXPECT_EQ(phases, (std::vector<std::string>{"listening", "working", "done"}));
    // An end with no hold listening answers null.
    auto again = call("translator.hold", {{"on", false}});
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->is_null());
}

// A cancel while the hold's turn waits for the engine: the turn answers
// "cancelled", and nothing is kept or delivered.
TEST_F(TranslatorTurnMethods, CancelDuringAHoldsTurnSuppressesIt) {
    install(true);
    use_fake_whisper("merhaba nasılsın");
    use_idle_capture();
    configure(TranslatorTier::Cpu);
    ASSERT_TRUE(call("translator.hold", {{"on", true}}));
    speak_tone();
    // Warm first, so that only the translation itself is slow.
    const auto warm_until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (translator_engine_state() != TranslatorEngine::Warm &&
           std::chrono::steady_clock::now() < warm_until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ofstream(llama_dir() / "control.json")
        << R"({"delay_ms": 1500, "answers": {"Merhaba nasılsın.": "Hello, how are you?"}})";
    // Subscribed once the hold is listening, so "listening" is not among the events below.
    auto rx = core.state->event_sender().subscribe();
    MethodOutcome off;
    // The end blocks until its turn is over, so it needs a thread of its own while this one
    // cancels.
    std::thread ender([&] { off = call("translator.hold", {{"on", false}}); });
    // The hold has ended ("working") before the cancel comes.
    bool working = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!working && std::chrono::steady_clock::now() < until) {
        // Draining removes the events it reads, "working" included. That is why the last check
        // finds just "cancelled".
        for (const auto& e : testing::drain_events(rx))
            working = working || (e["type"] == "translator" && e["turn"]["phase"] == "working");
        if (!working) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(working);
    auto cancelled = call("translator.cancel_turn");
    ASSERT_TRUE(cancelled);
    EXPECT_EQ((*cancelled)["cancelled"], true);
    // off is written by the other thread and may be read only after this join.
    ender.join();
    ASSERT_TRUE(off) << off.error().message;
    EXPECT_EQ((*off)["phase"], "cancelled");
    EXPECT_TRUE((*off)["text"].is_null());
    auto history = call("translator.history");
    ASSERT_TRUE(history);
    // A cancelled turn is not kept in the history.
    EXPECT_TRUE(history->empty());
    std::vector<std::string> phases;
    for (const auto& e : testing::drain_events(rx))
        if (e["type"] == "translator") phases.push_back(e["turn"]["phase"].get<std::string>());
    EXPECT_EQ(phases, (std::vector<std::string>{"cancelled"}));
}

// A dictation hold from the user interface: the Turkish primer reaches
// whisper, the clean-up runs, nothing is typed or copied.
TEST_F(TranslatorTurnMethods, DictationHoldCleansUpWithoutTyping) {
    install(true);
    use_fake_whisper("ben geliyormusun");
    use_idle_capture();
    configure(TranslatorTier::Cpu);
    // configure() switches on the translator but not dictation, which has a setting of its own and
    // its own refusal.
    auto dictation_off = call("translator.hold", {{"on", true}, {"dictate", true}});
    ASSERT_FALSE(dictation_off);
    EXPECT_EQ(dictation_off.error().message, "sesle yaz kapalı");
    {
        ControllerGuard c = lock_controller(core.state);
        Settings next = c->settings;
        next.translator.dictate = true;
        // With dictate_fix off the clean-up has to work by itself: the prepared answers hold
        // nothing for this sentence.
        next.translator.dictate_fix = false;
        ASSERT_TRUE(apply_settings(c, std::move(next)));
    }
    ASSERT_TRUE(call("translator.hold", {{"on", true}, {"dictate", true}}));
    speak_tone();
    // The end does not say dictate again; the hold remembers its kind, as the mode in the reply
    // shows.
    auto off = call("translator.hold", {{"on", false}});
    ASSERT_TRUE(off) << off.error().message;
    EXPECT_EQ((*off)["mode"], "dictate");
    EXPECT_EQ((*off)["phase"], "done") << off->dump();
    // The clean-up turns "ben geliyormusun" into this: capital letter, the question particle split
    // off and a question mark added.
    EXPECT_EQ((*off)["text"], "Ben geliyor musun?");
    EXPECT_TRUE((*off)["heard"].is_null());
    EXPECT_EQ((*off)["stay_ms"], 4490);
    EXPECT_EQ((*off)["copied"], false);
    EXPECT_EQ((*off)["typed"], false);
    auto runs = whisper_runs();
    ASSERT_EQ(runs.size(), 1u);
    const auto& argv = runs[0]["argv"];
    auto at = std::find(argv.begin(), argv.end(), "--prompt");
    // Has to stop the test, because the next check reads the argument after --prompt.
    ASSERT_NE(at, argv.end());
    // size() counts bytes, so each Turkish letter outside ASCII in the primer adds two to the 132.
    EXPECT_EQ((at + 1)->get<std::string>().size(), 132u);
}

TEST_F(TranslatorTurnMethods, StatusWithNothingInstalled) {
    auto out = call("translator.status");
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ((*out)["engine"], "off");
    EXPECT_EQ((*out)["state"], "idle");
    EXPECT_EQ((*out)["ready"], false);
    EXPECT_EQ((*out)["received"], 0);
    EXPECT_TRUE((*out)["stage"].is_null());
    // With no install begun the total is unknown and therefore null, while received is a plain 0.
    EXPECT_TRUE((*out)["total"].is_null());
    // The order is part of the reply: "fast" leads the list and "smart" closes it.
    ASSERT_EQ((*out)["models"].size(), 3u);
    EXPECT_EQ((*out)["models"][0]["id"], "fast");
    EXPECT_EQ((*out)["models"][0]["recommended"], true);
    EXPECT_EQ((*out)["models"][2]["id"], "smart");
}

TEST_F(TranslatorTurnMethods, TypedTextTurnsAndTheirRefusals) {
    install(true);
    configure(TranslatorTier::Cpu);
    // Blank text, one letter too many, and 1000 letters with a trailing space. The last shows that
    // white space at the end counts towards the limit.
    for (std::string bad :
         {std::string("   "), std::string(1001, 'a'), std::string(1000, 'a') + " "}) {
        auto out = call("translator.text", {{"text", bad}});
        ASSERT_FALSE(out);
        // The JSON-RPC code for invalid params, unlike the 3 used for refused commands.
        EXPECT_EQ(out.error().code, -32602);
        EXPECT_EQ(out.error().message, "metin 1–1000 karakter olmalı");
    }
    // Matches the prepared answer letter by letter, so a changed sentence would miss it.
    auto out = call("translator.text", {{"text", "Merhaba nasılsın."}});
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ((*out)["phase"], "done");
    EXPECT_EQ((*out)["text"], "Hello, how are you?");
    EXPECT_EQ((*out)["heard"], "Merhaba nasılsın.");
    EXPECT_EQ((*out)["source"], "tr");
    EXPECT_EQ((*out)["target"], "en");
    EXPECT_TRUE((*out)["mt_ms"].is_number());
    EXPECT_TRUE((*out)["stay_ms"].is_number());
    EXPECT_EQ((*out)["typed"], false);
    auto status = call("translator.status");
    ASSERT_TRUE(status);
    // No hold came before, so it was the typed turn that started the engine and left it running.
    EXPECT_EQ((*status)["engine"], "warm");
    EXPECT_EQ((*status)["ready"], true);

    auto history = call("translator.history");
    ASSERT_TRUE(history);
    // The three refused texts left no turn behind.
    ASSERT_EQ(history->size(), 1u);
    EXPECT_TRUE((*history)[0]["at_ms"].is_number());
    // The card of that turn still shows: a cancel takes it.
    auto cancelled = call("translator.cancel_turn");
    ASSERT_TRUE(cancelled);
    EXPECT_EQ((*cancelled)["cancelled"], true);
    // The first cancel took the card, so there is nothing left to cancel.
    cancelled = call("translator.cancel_turn");
    EXPECT_EQ((*cancelled)["cancelled"], false);

    // On this tier the call still succeeds and the refusal is inside the turn, not an RPC error.
    configure(TranslatorTier::Lite);
    out = call("translator.text", {{"text", "Merhaba"}});
    ASSERT_TRUE(out);
    EXPECT_EQ((*out)["phase"], "error");
    EXPECT_EQ((*out)["error"],
              "hafif kurulumda yazı çevirisi yok (çeviri yalnız konuşmada, whisper ile)");
}

// Without a display the clipboard cannot be read: an error turn with the
// reason, shown on the card, and no kept turn.
TEST_F(TranslatorTurnMethods, ClipboardTranslationWithoutAClipboard) {
    // Asked before configure(), so the switched-off translator is the reason and the clipboard is
    // not reached.
    auto off = call("translator.read_clipboard");
    ASSERT_TRUE(off) << off.error().message;
    EXPECT_EQ((*off)["phase"], "error");
    EXPECT_EQ((*off)["error"], "sesli çevirmen kapalı");
    configure(TranslatorTier::Cpu);
    auto out = call("translator.read_clipboard");
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ((*out)["phase"], "error");
    EXPECT_EQ((*out)["mode"], "read");
    // Only that a reason is given; its wording is left open.
    EXPECT_FALSE((*out)["error"].get<std::string>().empty());
    EXPECT_TRUE((*out)["stay_ms"].is_number());
    ControllerGuard c = lock_controller(core.state);
    // A failed read must leave no cached text and no mark of a read under way.
    EXPECT_FALSE(c->clipboard_cache);
    EXPECT_FALSE(c->clipboard_in_flight);
    EXPECT_TRUE(c->turn_history.empty());
}

TEST_F(TranslatorTurnMethods, RemovalOfModelsAndOfTheTranslator) {
    install(false);
    configure(TranslatorTier::Cpu);
    const TranslationModel* smart = find_translation_model("smart");
    // Given its full size, so that freed_bytes can be compared with the model's listed size below.
    sparse(translation_model_path(*smart), smart->bytes);
    // The base model is refused by name even though its file is there and could be deleted.
    auto fast = call("translator.remove_model", {{"id", "fast"}});
    ASSERT_FALSE(fast);
    EXPECT_EQ(fast.error().code, 3);
    EXPECT_EQ(fast.error().message, "temel model silinmez (çevirmeni kaldırmak için Kaldır)");
    auto unknown = call("translator.remove_model", {{"id", "xyz"}});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message, "bilinmeyen model");
    auto removed = call("translator.remove_model", {{"id", "smart"}});
    ASSERT_TRUE(removed) << removed.error().message;
    EXPECT_EQ((*removed)["freed_bytes"], smart->bytes);
    EXPECT_FALSE(fs::exists(translation_model_path(*smart)));

    fs::create_directories(llama_dir() / "sub");
    // Five bytes, the extra 5 in the sum below. The smart model is already gone by then and adds
    // nothing.
    std::ofstream(llama_dir() / "llama-server") << "12345";
    auto all = call("translator.remove");
    ASSERT_TRUE(all) << all.error().message;
    EXPECT_EQ((*all)["freed_bytes"], base_translation_model().bytes + 5);
    EXPECT_FALSE(fs::exists(fast_translation_model_path()));
    EXPECT_TRUE(fs::exists(llama_dir() / "sub"));  // folders are left
    // Removing the translator leaves the speech engine installed.
    EXPECT_TRUE(whisper_cpu_engine_installed());
    ControllerGuard c = lock_controller(core.state);
    // The settings are cleared along with the files, so nothing still points at a removed tier.
    EXPECT_FALSE(c->settings.translator.enabled);
    EXPECT_FALSE(c->settings.translator.tier);
}

TEST_F(TranslatorTurnMethods, NextLanguageCyclesTheKnownFavourites) {
    install(false);
    configure(TranslatorTier::Cpu);
    // Sets the favourites, the current target and the tier in one step. The default tier can
    // translate into more than one language.
    auto set = [&](std::vector<std::string> favorites, std::string target,
                   std::optional<TranslatorTier> tier = TranslatorTier::Cpu) {
        ControllerGuard c = lock_controller(core.state);
        Settings next = c->settings;
        next.translator.favorites = std::move(favorites);
        next.translator.target = std::move(target);
        next.translator.tier = tier;
        ASSERT_TRUE(apply_settings(c, std::move(next)));
    };
    auto target = [&] {
        ControllerGuard c = lock_controller(core.state);
        return c->settings.translator.target;
    };
    set({"en", "de", "tr"}, "tr");
    // "tr" is last of the three, so the step wraps round to "en"; the next one moves on to "de".
    ASSERT_TRUE(call("translator.next_lang"));
    EXPECT_EQ(target(), "en");
    ASSERT_TRUE(call("translator.next_lang"));
    EXPECT_EQ(target(), "de");
    set({"en", "de", "tr"}, "fr");
    // "fr" is not among the favourites, so the cycle begins at the first of them.
    ASSERT_TRUE(call("translator.next_lang"));
    EXPECT_EQ(target(), "en");
    set({"en", "xx"}, "en");
    // "xx" is no known language and does not count, which leaves one favourite and nothing to
    // cycle through.
    auto few = call("translator.next_lang");
    ASSERT_FALSE(few);
    EXPECT_EQ(few.error().message, "sık kullanılan en az iki dil seç (Ayarlar > Sesli çevirmen)");
    set({"en", "de"}, "en", TranslatorTier::Lite);
    // Two good favourites do not help here: the lite tier is refused with its own message.
    auto lite = call("translator.next_lang");
    ASSERT_FALSE(lite);
    EXPECT_EQ(
        lite.error().message,
        "hafif kurulumda yalnız İngilizceye çevrilir; dil değiştirmek için kademeyi değiştir");
}

TEST_F(TranslatorTurnMethods, ClipboardTextStep) {
    install(true);
    // Settings built by hand and passed in directly, so this test needs neither the Controller's
    // settings nor a clipboard.
    TranslatorSettings s;
    s.tier = TranslatorTier::Cpu;
    s.stt = SttQuality::Fast;
    s.source = "auto";
    s.dictate_lang = "de";
    s.target = "de";
    // With the source on "auto" the reader's own language comes from dictate_lang, here "de". The
    // target is "de" as well, so the foreign side falls back to "en".
    auto langs = clipboard_languages(s);
    EXPECT_EQ(langs.own, "de");
    EXPECT_EQ(langs.foreign, "en");
    s.source = "tr";
    s.target = "en";
    // The key has no link in it, so the answer is found only if the address was cut from the text
    // first.
    std::ofstream(llama_dir() / "control.json")
        << R"({"answers": {"Hey, how are you?": "Selam, nasılsın?"}})";
    auto turn = translate_clipboard_text("Hey, how are you? https://example.com/x", s);
    ASSERT_TRUE(turn) << turn.error().text();
    EXPECT_EQ(turn->mode, "read");
    EXPECT_EQ(turn->heard, "Hey, how are you?");
    EXPECT_EQ(turn->text, "Selam, nasılsın?");
    // The direction is turned round against the settings: foreign text in "en" is read in the
    // user's own "tr".
    EXPECT_EQ(turn->source, "en");
    EXPECT_EQ(turn->target, "tr");
    struct Case {
        std::string text;
        std::string error;
    };
    // Blank text and text with nothing left to translate are told apart by their messages.
    for (const Case& c : std::vector<Case>{
             {"  ", "panoda metin yok — önce mesajı kopyala (Ctrl+C)"},
             {"C:\\Users\\x",
              "panoda çevrilecek yazı yok (bağlantı, dosya yolu ya da kod çevrilmez)"}}) {
        auto r = translate_clipboard_text(c.text, s);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().text(), c.error);
    }
    // Only the first 1000 characters are translated.
    std::string long_text;
    while (long_text.size() < 1500) long_text += "kelime ";
    // The loop stops at 215 repeats of 7 bytes, 1505 in all, cut here to 1500. The text is plain
    // ASCII, so bytes equal characters and the cut cannot split one.
    long_text.resize(1500);
    auto cut = translate_clipboard_text(long_text, s);
    ASSERT_TRUE(cut);
    // At most, not exactly, since the cut may fall on a space that is then trimmed away.
    EXPECT_LE(base::utf8_scalar_count(*cut->heard), 1000u);
    s.tier = TranslatorTier::Lite;
    auto lite = translate_clipboard_text("Hello there", s);
    ASSERT_FALSE(lite);
    EXPECT_EQ(lite.error().text(),
              "hafif kurulumda çeviri modeli yok (panodakini çevirmek için kademeyi değiştir)");
}

TEST_F(TranslatorTurnMethods, InstallRefusesAnUnknownModel) {
    // The slot holds no Controller in these tests, yet the answer names the model: that check
    // comes first, and nothing is started.
    auto out = call("translator.install", {{"tier", "cpu"}, {"stt", "fast"}, {"model", "xyz"}});
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().code, 3);
    EXPECT_EQ(out.error().message, "bilinmeyen model");
}

}  // namespace
}  // namespace tulmo::core
