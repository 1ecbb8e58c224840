/*
 * Tests the hold from the key press to the handed-over capture, on a real Controller with a fake
 * clock, an idle capture thread and placeholder model files. Most cases call the hold functions
 * directly under the Controller lock and read the outcome from its fields, the published card
 * events and `take_hold_result`. The last two go through the hotkey callback, so real turn threads
 * run and fail on the placeholder engine. Event helpers drain the receiver, so an event read by
 * one call is gone for the next.
 */
#include "controller/translator_hold.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/testing/captured_log.h"

#include "controller/hotkey_actions.h"
#include "controller/settings_apply.h"
#include "controller/testing/controller_testing.h"
#include "controller/translator_turns.h"
#include "controller/voices.h"
#include "input/hotkey_dispatch.h"
#include "speech/stt_engine.h"
#include "testing/shell_fixture.h"
#include "translator/translation_models.h"

namespace tulmo::core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A capture thread that opens at once at 48 kHz and idles until stopped; the
// test writes what was "said" into the recorder's shared state itself.
struct IdleCapture {
    // Counts the running capture threads. It is shared and copied into the thread's closure, so a
    // thread can still lower it after this struct is gone.
    std::shared_ptr<std::atomic<int>> live = std::make_shared<std::atomic<int>>(0);
    CaptureRuntime runtime() {
        return CaptureRuntime{
            [] { return std::chrono::steady_clock::now().time_since_epoch().count(); },
            [live = live](CaptureThreadArgs a) {
                ++*live;
                // The same rate that `speak` passes with its samples.
                a.shared->capture_rate.store(48000);
                while (!a.stop->load()) std::this_thread::sleep_for(1ms);
                // Lowering `live` comes last: once the count reads zero, the thread no longer
                // touches the recorder's shared state.
                a.shared->running.store(false);
                --*live;
            }};
    }
};

// Makes a file of the given length without writing its contents, so a model of full size costs
// almost no time. The file is created first because `resize_file` needs an existing one.
void sparse(const fs::path& p, std::uint64_t bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p).close();
    fs::resize_file(p, bytes);
}

// The speech parts, the engine and the base model as placeholders.
void install_placeholders(bool engine) {
    fs::create_directories(whisper_cpu_dir());
    for (auto name : whisper_cpu_archive().files) std::ofstream(whisper_cpu_dir() / name) << "x";
    sparse(whisper_model_path(SttQuality::Fast), stt_model(SttQuality::Fast).size);
    // Stopping here leaves the speech parts alone: enough for a Lite hold, while a Cpu hold is
    // still refused for missing files.
    if (!engine) return;
    sparse(fast_translation_model_path(), base_translation_model().bytes);
    fs::create_directories(llama_dir());
    std::ofstream(llama_server_path()) << "x";
    std::ofstream(llama_dir() / "libllama.so");
}

class TranslatorHold : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(core.state);
        // `core.advance` then moves the time that holds are measured with, so the 30-second limit
        // is tested without waiting.
        core.use_fake_clock();
        // Points the tools directory next to this test's own data, which keeps the placeholders
        // out of a real installation.
        m_tools.emplace("TULMO_TOOLS_DIR", (core.dirs.data().parent_path() / "tools").string());
        ControllerGuard c = lock_controller(core.state);
        c->hold_recorder =
            std::make_unique<Recorder>(core.dirs.data() / "recordings", capture.runtime());
        c->overlay_process = [](bool) { return false; };
        // Primed already: no thread opens the real microphone.
        c->translator_primed = true;
        rx.emplace(core.state->event_sender().subscribe());
    }
    // Dropping the recorder ends its capture, and the loop then waits up to about 10 s for the
    // threads to leave. The lock can be taken here because guards local to a test body are gone by
    // the time TearDown runs.
    void TearDown() override {
        lock_controller(core.state)->hold_recorder.reset();
        for (int i = 0; i < 10000 && capture.live->load() > 0; ++i)
            std::this_thread::sleep_for(1ms);
    }

    // Sets a working Cpu baseline, lets `change` override it, and applies the result as a real
    // settings change. The baseline fields are reset on each call, so a Lite tier from one call is
    // Cpu again after the next; other fields, such as `dictate`, keep their earlier value. It
    // takes the lock itself, so the caller must not hold a guard.
    void configure(const std::function<void(TranslatorSettings&)>& change) {
        ControllerGuard c = lock_controller(core.state);
        Settings next = c->settings;
        next.translator.enabled = true;
        next.translator.tier = TranslatorTier::Cpu;
        next.translator.stt = SttQuality::Fast;
        next.translator.overlay = false;
        change(next.translator);
        ASSERT_TRUE(apply_settings(c, std::move(next)));
    }
    // One second of a tone on what the hold records.
    void speak() {
        ControllerGuard c = lock_controller(core.state);
        std::vector<float> tone(96000);
        // The samples are interleaved stereo: 96000 values are 48000 frames, one second at 48 kHz.
        // `i / 2` gives both channels of a frame the same value. The wave repeats every 48 frames,
        // so values 0 to 47 are 0.3 and 48 to 95 are -0.3, a 1 kHz square wave.
        for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = (i / 2) % 48 < 24 ? 0.3f : -0.3f;
        append_recording(*c->hold_recorder->shared(), tone, 48000);
    }
    // Takes everything waiting in the receiver and keeps the translator events; the other types
    // are discarded with the drain.
    std::vector<base::Json> translator_events() {
        std::vector<base::Json> out;
        for (auto& e : testing::drain_events(*rx))
            if (e["type"] == "translator") out.push_back(std::move(e));
        return out;
    }
    std::vector<std::string> phases() {
        std::vector<std::string> out;
        for (const auto& e : translator_events())
            out.push_back(e["turn"]["phase"].get<std::string>());
        return out;
    }

    // Polls the card's events until one of `phase` came.
    bool wait_for_phase(const std::string& phase) {
        // Uses the real clock, since the turn runs on a real thread and the fake clock moves only
        // when a test advances it.
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            // A match returns at once and drops the rest of the drained batch, so this suits a
            // test that needs no later events.
            for (const auto& e : translator_events())
                if (e["turn"]["phase"] == phase) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // `count` is a total over the captured log, not an increase. A caller reads the count before
    // its action and waits for that number plus one.
    static bool wait_for_warmups(int count) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (base::testing::captured_log_count("çevirmen: motor ısınamadı: ") < count) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    IdleCapture capture;
    testing::TestCore core;
    // Optional because its path comes from `core`, which is ready only by the time SetUp runs.
    std::optional<testing::ScopedEnv> m_tools;
    std::optional<EventReceiver> rx;
};

const HoldKey kF8 = HoldKey::of(HotkeyTrigger::key(0x77));
const HoldKey kF9 = HoldKey::of(HotkeyTrigger::key(0x78));
const HoldKey kMouse4 = HoldKey::of(HotkeyTrigger::mouse(4));

// UI keys are equal whatever their code, as the 7 shows. For the others the kind counts as well as
// the code: mouse button 4 is not key 4.
TEST(HoldKeys, EqualityByKind) {
    EXPECT_EQ(HoldKey::ui(), (HoldKey{HoldKey::Kind::Ui, 7}));
    EXPECT_EQ(kF8, HoldKey::of(HotkeyTrigger::key(0x77)));
    EXPECT_FALSE(kF8 == kF9);
    EXPECT_FALSE(kMouse4 == HoldKey::of(HotkeyTrigger::key(4)));
    EXPECT_FALSE(kF8 == HoldKey::ui());
}

TEST(HoldPlans, ByKindTierAndLanguages) {
    struct Row {
        const char* name;
        std::function<void(TranslatorSettings&)> change;
        bool dictation;
        std::optional<HoldPlan> plan;
    };
    const auto cpu = TranslatorTier::Cpu;
    const Row rows[] = {
        {"translator", [](auto&) {}, false, HoldPlan{"tr", cpu, "en"}},
        {"auto speaks Turkish", [](auto& s) { s.source = "auto"; }, false,
         HoldPlan{"tr", cpu, "en"}},
        {"lite", [](auto& s) { s.tier = TranslatorTier::Lite; }, false, std::nullopt},
        {"dictation fix", [](auto&) {}, true, HoldPlan{"tr", cpu, "fix"}},
        {"dictation target equal", [](auto& s) { s.dictate_target = "tr"; }, true,
         HoldPlan{"tr", cpu, "fix"}},
        {"dictation translated", [](auto& s) { s.dictate_target = "de"; }, true,
         HoldPlan{"tr", cpu, "de"}},
        {"dictation without fix", [](auto& s) { s.dictate_fix = false; }, true, std::nullopt},
        {"lite dictation", [](auto& s) { s.tier = TranslatorTier::Lite; }, true, std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row starts from fresh settings with proofreading on, and `change` runs last. The
        // "de" row therefore has both a target and `dictate_fix`, and shows that the target wins.
        TranslatorSettings s;
        s.tier = cpu;
        s.source = "tr";
        s.target = "en";
        s.dictate_lang = "tr";
        s.dictate_fix = true;
        r.change(s);
        EXPECT_EQ(hold_plan_for(s, r.dictation), r.plan);
    }
}

// Walks the checks in the order the start makes them: each step removes the cause of the previous
// refusal and expects the next one.
TEST_F(TranslatorHold, StartRefusals) {
    auto refusal = [&](HoldKey key, bool dictation) {
        ControllerGuard c = lock_controller(core.state);
        auto r = dictation ? start_dictation_hold(*c, key) : start_translator_hold(*c, key, false);
        // An empty string stands for success. The guard ends with the lambda, so `configure` can
        // lock between two calls.
        return r ? std::string() : format_command_error(r.error());
    };
    EXPECT_EQ(refusal(kF8, false), "sesli çevirmen kapalı");
    configure([](auto& s) { s.tier.reset(); });
    EXPECT_EQ(refusal(kF8, false), "sesli çevirmen kurulu değil — Ayarlar > Çevirmen");
    configure([](auto&) {});
    EXPECT_EQ(refusal(kF8, false), "çevirmen dosyaları eksik — Ayarlar > Çevirmen'den yeniden kur");
    install_placeholders(false);
    // The lite tier needs only the speech parts; the others the engine too.
    EXPECT_EQ(refusal(kF8, false), "çevirmen dosyaları eksik — Ayarlar > Çevirmen'den yeniden kur");
    configure([](auto& s) { s.tier = TranslatorTier::Lite; });
    // Dictation is refused before the shared start runs, although the Lite set-up is complete. No
    // hold is open afterwards, so the next call really starts one.
    EXPECT_EQ(refusal(kF8, true), "sesle yaz kapalı");
    EXPECT_EQ(refusal(kF8, false), "");
    EXPECT_TRUE(lock_controller(core.state)->hold_started);
    // A single event shows that none of the refused starts reached the card.
    EXPECT_EQ(phases(), (std::vector<std::string>{"listening"}));
}

TEST_F(TranslatorHold, HoldModeEndsOnTheHeldKeyOnly) {
    install_placeholders(true);
    configure([](auto&) {});
    {
        // The scope releases the lock before `speak`, which takes it itself.
        ControllerGuard c = lock_controller(core.state);
        ASSERT_TRUE(start_translator_hold(*c, kF8, false));
        // The plan is there for the warm-up at once.
        EXPECT_EQ(c->hold_plan, (HoldPlan{"tr", TranslatorTier::Cpu, "en"}));
        // Another key's press, a repeated press and another key's release change nothing.
        ASSERT_TRUE(start_translator_hold(*c, kF9, false));
        // Ignored presses return success too, hence the asserts; only the unchanged hold below
        // shows that they did nothing.
        ASSERT_TRUE(start_translator_hold(*c, kF8, false));
        end_translator_hold(*c, kF9);
        end_translator_hold(*c, HoldKey::ui());
        EXPECT_TRUE(c->hold_started);
        EXPECT_EQ(c->hold_key, kF8);
    }
    speak();
    ControllerGuard c = lock_controller(core.state);
    end_translator_hold(*c, kF8);
    EXPECT_FALSE(c->hold_started);
    // Two events in all: the ignored presses and releases published nothing.
    EXPECT_EQ(phases(), (std::vector<std::string>{"listening", "working"}));
    TakenHoldWork work = take_hold_result(*c);
    ASSERT_TRUE(work.plan && work.ended);
    // Equals the number of values `speak` appended, so the capture arrives whole.
    EXPECT_EQ(work.ended->audio.samples.size(), 96000u);
    EXPECT_TRUE(work.ended->result.from_hotkey);
    EXPECT_FALSE(work.ended->result.dictation);
    EXPECT_EQ(work.ended->result.generation, turn_generation.load());
    // Each ended hold is handed over once.
    EXPECT_TRUE(take_hold_result(*c).empty());
}

TEST_F(TranslatorHold, ToggleModeEndsOnASecondPressOfTheSameKey) {
    install_placeholders(true);
    configure([](auto& s) {
        s.hold_mode = HoldMode::Toggle;
        s.dictate = true;
    });
    ControllerGuard c = lock_controller(core.state);
    // Nothing is spoken in this test. The stopped recorder still gives audio, so the hold becomes
    // work all the same.
    ASSERT_TRUE(start_dictation_hold(*c, kMouse4));
    ASSERT_TRUE(start_translator_hold(*c, kF8, false));  // another key: ignored
    EXPECT_TRUE(c->hold_started);
    ASSERT_TRUE(start_dictation_hold(*c, kMouse4));
    EXPECT_FALSE(c->hold_started);
    auto work = take_hold_result(*c);
    ASSERT_TRUE(work.ended);
    EXPECT_TRUE(work.ended->result.dictation);
    // The dictation's card events carry its languages.
    auto events = translator_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1]["turn"]["phase"], "working");
    EXPECT_EQ(events[1]["turn"]["mode"], "dictate");
    EXPECT_EQ(events[1]["turn"]["source"], "tr");
    // With no `dictate_target` set, the card's target falls back to the dictation language, so
    // both sides read "tr".
    EXPECT_EQ(events[1]["turn"]["target"], "tr");
}

TEST_F(TranslatorHold, AHoldOpenOverThirtySecondsEndsAtTheNextPass) {
    install_placeholders(true);
    configure([](auto&) {});
    {
        ControllerGuard c = lock_controller(core.state);
        ASSERT_TRUE(start_translator_hold(*c, HoldKey::ui(), false));
    }
    // Exactly at the limit the hold must survive, as it ends only when more than 30 s have passed.
    // The further second makes it 31 s, and the next pass ends it.
    core.advance(30s);
    {
        ControllerGuard c = lock_controller(core.state);
        reap_voices(c);
        EXPECT_TRUE(c->hold_started);
    }
    core.advance(1s);
    ControllerGuard c = lock_controller(core.state);
    reap_voices(c);
    EXPECT_FALSE(c->hold_started);
    auto work = take_hold_result(*c);
    ASSERT_TRUE(work.ended);
    // A hold started by the UI is marked as not from a hotkey, and its turn is then run with
    // `may_type` false.
    EXPECT_FALSE(work.ended->result.from_hotkey);
    EXPECT_EQ(phases(), (std::vector<std::string>{"listening", "working"}));
}

TEST_F(TranslatorHold, CancelDropsTheCaptureAndRaisesTheGeneration) {
    install_placeholders(true);
    configure([](auto& s) { s.dictate = true; });
    ControllerGuard c = lock_controller(core.state);
    // Nothing listening, no card: nothing to cancel.
    EXPECT_FALSE(cancel_translator(*c));
    EXPECT_TRUE(phases().empty());
    ASSERT_TRUE(start_dictation_hold(*c, kF8));
    // Read after the start, so the difference of one belongs to the cancel alone.
    const auto before = turn_generation.load();
    EXPECT_TRUE(cancel_translator(*c));
    EXPECT_EQ(turn_generation.load(), before + 1);
    EXPECT_FALSE(c->hold_started);
    EXPECT_FALSE(c->hold_recorder->is_recording());
    EXPECT_FALSE(c->card_deadline);
    auto events = translator_events();
    // "listening" is followed directly by "cancelled": a cancelled hold never passes through
    // "working".
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1]["turn"]["phase"], "cancelled");
    EXPECT_EQ(events[1]["turn"]["mode"], "dictate");
    // An ended hold not yet taken is dropped too.
    ASSERT_TRUE(start_dictation_hold(*c, kF8));
    // The hold is already closed when the cancel comes, yet the cancel must report true and remove
    // the capture waiting for hand-over.
    end_translator_hold(*c, kF8);
    EXPECT_TRUE(cancel_translator(*c));
    EXPECT_FALSE(take_hold_result(*c).ended);
}

TEST_F(TranslatorHold, SettingsThatNoLongerAllowTheHoldDropIt) {
    install_placeholders(true);
    configure([](auto& s) { s.dictate = true; });
    // An ASSERT in a lambda returns from the lambda only, so a failed start is reported but the
    // test body goes on.
    auto start = [&](bool dictation) {
        ControllerGuard c = lock_controller(core.state);
        ASSERT_TRUE(dictation ? start_dictation_hold(*c, kF8)
                              : start_translator_hold(*c, kF8, false));
    };
    auto listening = [&] { return lock_controller(core.state)->hold_started.has_value(); };
    // Dictation off ends a dictation hold, not a translator hold.
    start(false);
    configure([](auto& s) { s.dictate = false; });
    EXPECT_TRUE(listening());
    (void)cancel_translator(*lock_controller(core.state));
    // The cancel just above had to close the translator hold first. With it still open, the
    // dictation press would be ignored yet succeed, and the next check would look at the wrong
    // kind of hold.
    configure([](auto& s) { s.dictate = true; });
    start(true);
    configure([](auto& s) { s.dictate = false; });
    EXPECT_FALSE(listening());
    // The translator off ends any hold, without a turn.
    start(false);
    configure([](auto& s) { s.enabled = false; });
    EXPECT_FALSE(listening());
    // No ended hold is waiting, so the capture was dropped and not turned into a turn.
    EXPECT_FALSE(take_hold_result(*lock_controller(core.state)).ended);
}

// The hotkey path: a press starts the hold, the release of the same key
// ends it, and the callback hands the capture to a turn thread, whose turn
// (an error here: the speech engine is a placeholder) reaches the card.
TEST_F(TranslatorHold, HotkeyPressAndReleaseHandTheCaptureToATurn) {
    base::testing::install_captured_log();
    // The log may already hold such lines from elsewhere, so the test waits for one more than this
    // count.
    const int warmups = base::testing::captured_log_count("çevirmen: motor ısınamadı: ");
    install_placeholders(true);
    configure([](auto& s) { s.hotkey = "F8"; });
    auto hotkeys = controller_hotkeys(core.state);
    const Hotkey f8{false, false, false, false, HotkeyTrigger::key(0x77)};
    // Called without a guard, as the callback works on the Controller behind the same lock.
    hotkey_event_callback(hotkeys, HotkeyPress{f8});
    ASSERT_TRUE(lock_controller(core.state)->hold_started);
    // The callback took the plan for the warm-up at once.
    EXPECT_FALSE(lock_controller(core.state)->hold_plan);
    speak();
    // The release of a different key must leave the hold open.
    hotkey_event_callback(hotkeys, HotkeyRelease{HotkeyTrigger::key(0x78)});
    EXPECT_TRUE(lock_controller(core.state)->hold_started);
    hotkey_event_callback(hotkeys, HotkeyRelease{HotkeyTrigger::key(0x77)});
    EXPECT_FALSE(lock_controller(core.state)->hold_started);
    // Collected across polls, because each drain empties the receiver and the three phases can
    // arrive in separate batches.
    std::vector<base::Json> seen;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
        for (auto& e : translator_events()) seen.push_back(std::move(e));
        if (!seen.empty() && seen.back()["turn"]["phase"] == "error") break;
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0]["turn"]["phase"], "listening");
    EXPECT_EQ(seen[1]["turn"]["phase"], "working");
    EXPECT_EQ(seen[2]["turn"]["phase"], "error");
    EXPECT_FALSE(seen[2]["turn"]["error"].get<std::string>().empty());
    // The callback has already taken the plan on the press and the capture on the release.
    EXPECT_TRUE(take_hold_result(*lock_controller(core.state)).empty());
    // The warm-up thread the press started fails on the placeholder engine.
    EXPECT_TRUE(wait_for_warmups(warmups + 1));
}

// In "toggle" mode a release changes nothing; the second press ends it.
TEST_F(TranslatorHold, ToggleHotkeyIgnoresTheRelease) {
    install_placeholders(true);
    // The lite tier: no warm-up thread.
    configure([](auto& s) {
        s.hotkey = "F8";
        s.hold_mode = HoldMode::Toggle;
        // `hold_plan_for` gives no plan for this tier, so the press has nothing to warm up.
        s.tier = TranslatorTier::Lite;
    });
    auto hotkeys = controller_hotkeys(core.state);
    const Hotkey f8{false, false, false, false, HotkeyTrigger::key(0x77)};
    hotkey_event_callback(hotkeys, HotkeyPress{f8});
    hotkey_event_callback(hotkeys, HotkeyRelease{HotkeyTrigger::key(0x77)});
    EXPECT_TRUE(lock_controller(core.state)->hold_started);
    hotkey_event_callback(hotkeys, HotkeyPress{f8});
    // Here the press, not a release, closes the hold and hands over its capture.
    EXPECT_FALSE(lock_controller(core.state)->hold_started);
    // The turn thread ends with its event (an error: the engine is a placeholder).
    EXPECT_TRUE(wait_for_phase("error"));
}

}  // namespace
}  // namespace tulmo::core
