/*
 * Drives the hotkey actions against a real controller core on a fake clock and checks them from
 * outside, through the outcome text, the settings and the events a subscriber receives. Each
 * fixture applies its settings first and the tests subscribe afterwards, so the events of the
 * setup stay out of the expected lists. Most presses go straight to run_hotkey_action; the first
 * and last tests come in through the input callback instead. Every press takes the controller lock
 * itself, so a guard held by a test must end before the next press.
 */
#include "controller/hotkey_actions.h"

#include <thread>

#include <glib.h>
#include <gtest/gtest.h>

#include "platform/input/input_source.h"
#include "platform/main_loop.h"

#include "controller/settings_apply.h"
#include "controller/testing/controller_testing.h"
#include "controller/translator_turns.h"
#include "input/raw_input.h"
#include "store/settings_rows.h"
#include "testing/shell_fixture.h"

namespace tulmo::core {
namespace {

using namespace std::chrono_literals;
using base::Json;
using testing::TestCore;

constexpr std::uint16_t kCtrl = 0xA2;
constexpr std::uint16_t kUp = 0x26;

// The codes are Windows virtual keys: letters are their upper-case ASCII code and the function
// keys count up from F1 at 0x70, so 0x74 is F5 and 0x78 is F9.
Hotkey key(std::uint16_t vk, bool ctrl = false, bool shift = false, bool alt = false) {
    return Hotkey{ctrl, shift, alt, false, HotkeyTrigger::key(vk)};
}

// Folds both layers of the result into one string, so a refused action shows its full error text
// in a failed comparison.
std::string outcome(const CommandResult<HotkeyOutcome>& r) {
    if (!r) return format_command_error(r.error());
    return *r == HotkeyOutcome::Done ? "done" : "unhandled";
}

// A core on the fake clock whose settings get `change`.
struct HotkeyFixture {
    // A plain function pointer accepts only lambdas without captures; values that vary per case
    // have to reach `change` through a static.
    explicit HotkeyFixture(void (*change)(Settings&)) {
        core.use_fake_clock();
        ControllerGuard c = lock();
        Settings next = default_settings();
        change(next);
        auto applied = apply_settings(c, std::move(next));
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(applied) << format_command_error(applied.error());
        // Reads the member at call time, so a test changes the answer by assigning `focus`. The
        // captured `this` ties the probe to this object's address: the fixture must not be copied
        // or moved.
        c->focus_probe = [this] { return focus; };
    }
    ControllerGuard lock() { return lock_controller(core.state); }
    std::string press(const Hotkey& h) {
        ControllerGuard c = lock();
        return outcome(run_hotkey_action(c, h));
    }
    TestCore core;
    FocusAnswer focus = FocusAnswer::NoTextInput;
};

TEST(HotkeyActions, AHeldCtrlAndARepeatedUpRaiseTheVolumeOnce) {
    HotkeyFixture f([](Settings& s) { s.volume_up_hotkey = "Ctrl+Up"; });
    auto rx = f.core.state->event_sender().subscribe();
    GMainContext* context = g_main_context_new();
    auto loop = platform::MainLoop::create(context);
    g_main_context_unref(context);
    ASSERT_TRUE(loop);
    // Borrowed from the unique_ptr the factory hands over: null until the factory has run, and
    // valid only while the source's new owner lives. The check on `window` therefore comes before
    // its first use.
    platform::FakeInputSource* fake = nullptr;
    auto hotkeys = controller_hotkeys(f.core.state);
    auto window = create_raw_input_window(
        **loop, [hotkeys](const HotkeyEvent& e) { hotkey_event_callback(hotkeys, e); },
        [&](platform::InputHandlers handlers)
            -> base::Result<std::unique_ptr<platform::InputSource>> {
            auto source = std::make_unique<platform::FakeInputSource>(std::move(handlers));
            fake = source.get();
            return std::unique_ptr<platform::InputSource>(std::move(source));
        });
    ASSERT_TRUE(window) << window.error().text();
    fake->key(kCtrl, true);
    // Three downs without an up must count as one press. If each repeat fired, the volume would
    // climb from 0.7 to 1.0 instead of stopping at 0.8.
    for (int i = 0; i < 3; ++i) fake->key(kUp, true);  // the keyboard's auto-repeat
    fake->key(kUp, false);
    fake->key(kCtrl, false);
    ControllerGuard c = f.lock();
    EXPECT_EQ(c->settings.speaker_volume, 0.8);
    auto stored = get_setting(c->library, "core.settings");
    // Two layers: the read itself succeeded, and the row exists.
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((**stored)["speaker_volume"], 0.8);
    const auto events = testing::drain_events(rx);
    EXPECT_EQ(testing::event_types(events),
              (std::vector<std::string>{"settings_changed", "hotkey_info"}));
    EXPECT_EQ(events[1], (Json{{"type", "hotkey_info"}, {"what", "volume"}, {"detail", "80"}}));
}

// The three hotkeys are bound without modifiers, so every row except the last depends on the
// fallback to the bare key. Smart lets function keys through with Shift or Ctrl and letters with
// Shift, but refuses Ctrl+K, Alt+K and Alt+F4.
TEST(HotkeyActions, TheModifierGuardDecidesWhenTheBareKeyStandsIn) {
    struct Case {
        ModifierGuard guard;
        Hotkey pressed;
        bool fires;
    };
    const auto smart = ModifierGuard::Smart;
    const auto off = ModifierGuard::Off;
    const auto strict = ModifierGuard::Strict;
    const Case cases[] = {
        {smart, key(0x74, false, true), true},          // Shift+F5
        {smart, key(0x74, true), true},                 // Ctrl+F5
        {smart, key('K', false, true), true},           // Shift+K
        {smart, key('K', true), false},                 // Ctrl+K
        {smart, key('K', false, false, true), false},   // Alt+K
        {smart, key(0x73, false, false, true), false},  // Alt+F4
        {off, key('K', true), true},
        {off, key(0x73, false, false, true), true},
        {strict, key(0x74, false, true), false},
        {strict, key(0x74), true},  // the exact key always
    };
    for (const auto& k : cases) {
        // Static so that the captureless lambda below can read it. There is one object for all
        // rounds, hence the separate assignment before each fixture is built.
        static ModifierGuard guard;
        guard = k.guard;
        HotkeyFixture f([](Settings& s) {
            s.modifier_guard = guard;
            s.stop_all_hotkey = "F5";
            s.replay_hotkey = "K";
            s.random_hotkey = "F4";
        });
        EXPECT_EQ(f.press(k.pressed), k.fires ? "done" : "unhandled")
            << format_hotkey(k.pressed) << " guard " << int(k.guard);
    }
}

TEST(HotkeyActions, TypingPausesBareTypingKeys) {
    HotkeyFixture f([](Settings& s) {
        s.replay_hotkey = "K";
        s.stop_all_hotkey = "Ctrl+K";
    });
    // A bare K is held back by the text field, while the same key with Ctrl is a different binding
    // and still fires.
    f.focus = FocusAnswer::TextInput;
    EXPECT_EQ(f.press(key('K')), "unhandled");
    EXPECT_EQ(f.press(key('K', true)), "done");  // Ctrl never meets the guard
    f.focus = FocusAnswer::NoTextInput;
    EXPECT_EQ(f.press(key('K')), "done");
    // Without the watch: 1500 ms after an unbound letter.
    f.focus = FocusAnswer::Unknown;
    // J is bound to nothing, so the press only leaves the time mark that the pause is measured
    // from.
    EXPECT_EQ(f.press(key('J')), "unhandled");
    f.core.advance(1500ms);
    // The pause includes its last millisecond: K is refused at 1500 and fires at 1501. That also
    // shows that a refused bound key does not renew the mark, or the next press would be blocked
    // as well.
    EXPECT_EQ(f.press(key('K')), "unhandled");
    f.core.advance(1ms);
    EXPECT_EQ(f.press(key('K')), "done");
    EXPECT_EQ(f.press(key('J')), "unhandled");
    // The clock stands still between J and K here, so only Enter can explain why K fires again.
    EXPECT_EQ(f.press(key(0x0D)), "unhandled");  // Enter clears the mark
    EXPECT_EQ(f.press(key('K')), "done");
    // Off: no guard at all.
    f.lock()->settings.pause_while_typing = false;
    f.focus = FocusAnswer::TextInput;
    EXPECT_EQ(f.press(key('K')), "done");
}

TEST(HotkeyActions, PausedHotkeysAndSessionHolds) {
    HotkeyFixture f([](Settings& s) {
        s.stop_all_hotkey = "F5";
        s.pause_hotkeys_hotkey = "F12";
    });
    auto rx = f.core.state->event_sender().subscribe();
    // The pause key has to work while everything else is paused, otherwise a second press could
    // not resume the hotkeys.
    EXPECT_EQ(f.press(key(0x7B)), "done");
    EXPECT_EQ(f.press(key(0x74)), "unhandled");
    EXPECT_EQ(f.press(key(0x7B)), "done");
    const auto events = testing::drain_events(rx);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (Json{{"type", "hotkey_info"}, {"what", "paused"}, {"detail", nullptr}}));
    EXPECT_EQ(events[1]["what"], "resumed");
    EXPECT_EQ(f.press(key(0x74)), "done");

    {
        ControllerGuard c = f.lock();
        // The number orders the requests of one session. After 5 has switched the hold on, the
        // "off" numbered 4 is stale and must not end it.
        hold_hotkeys(c, true, std::pair<std::string, std::uint64_t>("s", 5), false);
        // An older request that arrives late changes nothing.
        hold_hotkeys(c, false, std::pair<std::string, std::uint64_t>("s", 4), false);
    }
    EXPECT_EQ(f.press(key(0x74)), "unhandled");
    // Exactly 2500 ms is already past the hold, unlike the typing pause, which still applies at
    // its limit.
    f.core.advance(2500ms);  // not repeated: the hold ends
    EXPECT_EQ(f.press(key(0x74)), "done");
    {
        ControllerGuard c = f.lock();
        // Without a session there is no number to compare, so the "off" takes effect at once. The
        // clock does not move, so the press below cannot succeed through expiry.
        hold_hotkeys(c, true, std::nullopt, false);
        hold_hotkeys(c, false, std::nullopt, false);
    }
    EXPECT_EQ(f.press(key(0x74)), "done");
}

TEST(HotkeyActions, VolumeStepsInTenthsWithinZeroAndTwo) {
    // The doubles are compared exactly, so the step has to round: 0.7 + 0.1 alone gives
    // 0.7999999999999999, not 0.8. 0.05 - 0.1 is negative and ends at 0, and a step at the 2.0
    // limit is still done and announced.
    const std::tuple<double, bool, double, std::string> cases[] = {
        {0.7, true, 0.8, "80"},
        {2.0, true, 2.0, "200"},
        {0.05, false, 0.0, "0"},
        {1.0, false, 0.9, "90"},
    };
    for (const auto& [from, up, to, detail] : cases) {
        HotkeyFixture f([](Settings& s) {
            s.volume_up_hotkey = "F7";
            s.volume_down_hotkey = "F8";
        });
        // The temporary guard is released at the end of this statement, before `press` takes the
        // lock again.
        f.lock()->settings.speaker_volume = from;
        auto rx = f.core.state->event_sender().subscribe();
        EXPECT_EQ(f.press(key(up ? 0x76 : 0x77)), "done");
        EXPECT_EQ(f.lock()->settings.speaker_volume, to) << from;
        EXPECT_EQ(testing::drain_events(rx).back()["detail"], detail);
    }
}

TEST(HotkeyActions, SwitchTargetCyclesAndIsSaved) {
    HotkeyFixture f([](Settings& s) { s.target_hotkey = "F9"; });
    auto rx = f.core.state->event_sender().subscribe();
    // Three presses make a full round, from both through mic and speaker and back to both.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f.press(key(0x78)), "done");
    std::vector<std::string> details;
    for (const auto& e : testing::drain_events(rx)) {
        if (e["type"] == "hotkey_info") details.push_back(e["detail"]);
    }
    EXPECT_EQ(details, (std::vector<std::string>{"mic", "speaker", "both"}));
    EXPECT_EQ(f.lock()->settings.target, PlayTarget::Both);
}

TEST(HotkeyActions, ASoundsHotkeyStopsItsLoopOrPlaysIt) {
    TestCore core;
    core.use_fake_clock();
    testing::TestSound s;
    s.id = 3;
    s.name = "döngü";
    s.path = core.dirs.data() / "loop.wav";
    // The file lasts only 0.2 s; looping keeps the voice alive, so the second press finds
    // something to stop.
    s.looped = true;
    s.hotkey = "F3";
    testing::write_sine_wav(s.path, 0.2);
    {
        ControllerGuard c = lock_controller(core.state);
        testing::add_sound(c->library, s);
        // The sound was written straight into the library, so the bindings must be reloaded before
        // F3 leads to it.
        ASSERT_TRUE(reload_hotkeys(c));
        // All three presses happen at the same fake time, which the spam guard could take for a
        // burst.
        c->spam_guard.enabled = false;
    }
    auto press = [&] {
        ControllerGuard c = lock_controller(core.state);
        return outcome(run_hotkey_action(c, key(0x72)));
    };
    auto rx = core.state->event_sender().subscribe();
    EXPECT_EQ(press(), "done");
    EXPECT_EQ(press(), "done");
    EXPECT_EQ(press(), "done");
    EXPECT_EQ(testing::event_types(testing::drain_events(rx)),
              (std::vector<std::string>{"voice_started", "voice_stopped", "voice_started"}));
}

TEST(HotkeyActions, VoiceEffectHotkeysSelectOrSwitchTheChangerOff) {
    HotkeyFixture f([](Settings& s) {
        // All three bindings share F6, so the exact match has to come before any fallback to the
        // bare key; otherwise Shift+F6 could select the deep effect.
        s.voice.hotkeys["builtin:deep"] = "F6";
        s.voice.hotkeys["builtin:giant"] = "Shift+F6";
        s.voice.toggle_hotkey = "Ctrl+F6";
    });
    auto rx = f.core.state->event_sender().subscribe();
    EXPECT_EQ(f.press(key(0x75)), "done");
    EXPECT_TRUE(f.lock()->settings.voice.enabled);
    EXPECT_EQ(f.press(key(0x75, false, true)), "done");
    EXPECT_EQ(f.lock()->settings.voice.effect, "builtin:giant");
    // The key of the effect that is already active switches the changer off instead of selecting
    // it again. Ctrl+F6 then only turns it back on.
    EXPECT_EQ(f.press(key(0x75, false, true)), "done");
    EXPECT_FALSE(f.lock()->settings.voice.enabled);
    EXPECT_EQ(f.press(key(0x75, true)), "done");
    std::vector<std::string> details;
    for (const auto& e : testing::drain_events(rx)) {
        if (e["type"] == "hotkey_info") details.push_back(e["detail"]);
    }
    EXPECT_EQ(details, (std::vector<std::string>{"builtin:deep", "builtin:giant", "off", "on"}));
}

// The overlay as a stand-in: `running` says whether a start is needed.
struct MenuFixture {
    MenuFixture() {
        core.use_fake_clock();
        ControllerGuard c = lock();
        // Returns true only when this call started a process, which is how toggle_menu tells a
        // fresh overlay from a running one. It is installed before the settings are applied
        // because the apply already starts the overlay.
        c->overlay_process = [this](bool on) {
            if (!on) {
                running = false;
                return false;
            }
            if (running) return false;
            running = true;
            ++starts;
            return true;
        };
        Settings next = default_settings();
        next.menu_hotkey = "F9";
        next.stop_all_hotkey = "F5";
        auto applied = apply_settings(c, std::move(next));
        EXPECT_TRUE(applied) << format_command_error(applied.error());
        c->focus_probe = [] { return FocusAnswer::NoTextInput; };
    }
    ControllerGuard lock() { return lock_controller(core.state); }
    std::string press(const Hotkey& h) {
        ControllerGuard c = lock();
        return outcome(run_hotkey_action(c, h));
    }
    void toggle() {
        ControllerGuard c = lock();
        toggle_menu(c);
    }
    bool take() {
        ControllerGuard c = lock();
        return take_pending_menu(c);
    }
    TestCore core;
    bool running = false;
    int starts = 0;
};

TEST(HotkeyActions, AMenuRequestWaitsTenSecondsForAFreshOverlay) {
    MenuFixture f;
    // The settings wish the overlay: started by the apply, nothing waits.
    EXPECT_EQ(f.starts, 1);
    EXPECT_FALSE(f.take());
    f.running = false;  // it died
    auto rx = f.core.state->event_sender().subscribe();
    f.toggle();
    EXPECT_EQ(f.starts, 2);
    // Nothing is sent to a fresh process, which could miss the event while starting; it collects
    // the request itself, and taking it clears it.
    EXPECT_TRUE(testing::drain_events(rx).empty());
    EXPECT_TRUE(f.take());
    EXPECT_FALSE(f.take());

    // A second toggle within 10 s of a fresh start leaves the request waiting.
    f.running = false;
    f.toggle();
    f.core.advance(9999ms);
    // At 9999 ms the request still waits and its stamp is not renewed. One millisecond later it is
    // 10 s old, so the next toggle sends the event.
    f.toggle();
    EXPECT_TRUE(testing::drain_events(rx).empty());
    f.core.advance(1ms);
    f.toggle();
    EXPECT_EQ(testing::event_types(testing::drain_events(rx)),
              std::vector<std::string>{"menu_toggle"});
    EXPECT_FALSE(f.take());  // cleared by that toggle
    f.toggle();
    EXPECT_EQ(testing::drain_events(rx).size(), 1u);

    // A stamp in the future (the clock went back) still waits, and is taken.
    f.running = false;
    f.toggle();
    *f.core.now -= 5000ms;
    f.toggle();
    EXPECT_TRUE(testing::drain_events(rx).empty());
    // A request older than 10 s is not taken.
    f.core.advance(15000ms);
    // The clock went back 5 s and then forward 15 s, which puts it exactly 10 s after the stamp:
    // already too old.
    EXPECT_FALSE(f.take());
}

TEST(HotkeyActions, TheMenuHotkeyPassesAMenuHoldOnly) {
    MenuFixture f;
    auto rx = f.core.state->event_sender().subscribe();
    EXPECT_EQ(f.press(key(0x78)), "done");
    {
        ControllerGuard c = f.lock();
        hold_hotkeys(c, true, std::pair<std::string, std::uint64_t>("menu", 0), true);
    }
    // A hold made with the menu flag lets the menu key through, so the open menu can be closed
    // with it, but still blocks F5.
    EXPECT_EQ(f.press(key(0x78)), "done");
    EXPECT_EQ(f.press(key(0x74)), "unhandled");
    {
        ControllerGuard c = f.lock();
        // The holds of both sessions now run side by side, and one without the menu flag is enough
        // to block the menu key.
        hold_hotkeys(c, true, std::pair<std::string, std::uint64_t>("main", 0), false);
    }
    EXPECT_EQ(f.press(key(0x78)), "unhandled");
    EXPECT_EQ(testing::event_types(testing::drain_events(rx)),
              (std::vector<std::string>{"menu_toggle", "menu_toggle"}));
}

// The language key moves the target along the favourites; the clipboard key
// leaves a request that the hotkey callback takes and reads on a thread of
// its own (here without a display: an error turn on the card).
TEST(HotkeyActions, TranslatorLanguageAndClipboardKeys) {
    // With DISPLAY unset the clipboard read fails the same way on every machine, whether or not it
    // has a desktop.
    testing::ScopedEnv display("DISPLAY", std::nullopt);
    HotkeyFixture f([](Settings& s) {
        s.translator.enabled = true;
        s.translator.tier = TranslatorTier::Cpu;
        s.translator.lang_hotkey = "F9";
        s.translator.read_hotkey = "F10";
    });
    auto rx = f.core.state->event_sender().subscribe();
    EXPECT_EQ(f.press(key(0x78)), "done");
    EXPECT_EQ(f.lock()->settings.translator.target, "ru");
    {
        ControllerGuard c = f.lock();
        Settings next = c->settings;
        next.translator.tier = TranslatorTier::Lite;
        ASSERT_TRUE(apply_settings(c, std::move(next)));
    }
    // The lite tier refuses the language change with an error, so `outcome` returns the message
    // itself, compared word for word.
    EXPECT_EQ(f.press(key(0x78)),
              "hafif kurulumda yalnız İngilizceye çevrilir; dil değiştirmek için kademeyi "
              "değiştir");

    // Escape cancels a showing card (that of the refused key shows none).
    {
        ControllerGuard c = f.lock();
        c->card_deadline = c->now() + 5s;
    }
    // The counter is global and earlier tests may have raised it, so only the difference is
    // checked.
    const auto generation = turn_generation.load();
    // Cancelling the card is a side effect: Escape has no binding here and is still reported as
    // unhandled.
    EXPECT_EQ(f.press(key(0x1B, true)), "unhandled");
    EXPECT_EQ(turn_generation.load(), generation + 1);
    EXPECT_FALSE(f.lock()->card_deadline);

    auto hotkeys = controller_hotkeys(f.core.state);
    hotkey_event_callback(hotkeys, HotkeyPress{key(0x79)});
    EXPECT_FALSE(f.lock()->read_request);  // taken by the callback
    std::vector<std::string> phases;
    // Real time, because the read runs on its own thread and the fake clock would never reach a
    // limit. The loop does not hold the controller lock, and it ends early at the first "error".
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until &&
           (phases.empty() || phases.back() != "error")) {
        for (const auto& e : testing::drain_events(rx)) {
            if (e["type"] == "translator" && e["turn"]["mode"] == "read")
                phases.push_back(e["turn"]["phase"]);
        }
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(phases, (std::vector<std::string>{"working", "error"}));
}

}  // namespace
}  // namespace tulmo::core
