/*
 * Runs settings records through a TestCore and looks at what they leave behind: the live settings,
 * the stored row, the hotkey map, the mixers and shared records, the tray language and the
 * published events. Each test holds the Controller lock while it calls in, as those functions take
 * a ControllerGuard. Refusals are compared by their full message, so the tests also pin the
 * wording and the number format.
 */
#include "controller/settings_apply.h"

#include <gtest/gtest.h>

#include "controller/play.h"
#include "controller/testing/controller_testing.h"
#include "input/foreground.h"
#include "store/settings_rows.h"
#include "tray/tray.h"

namespace tulmo::core {
namespace {

using base::Json;
using testing::TestCore;

// Success gives the empty string, so one comparison covers accepted and refused cases.
std::string error_text(const auto& r) { return r ? "" : format_command_error(r.error()); }

// Reads the row straight from the library, past the "ui." key check. The read itself must succeed;
// a key never stored gives an empty optional.
std::optional<Json> stored(ControllerGuard& c, std::string_view key) {
    auto v = get_setting(c->library, key);
    EXPECT_TRUE(v);
    return *v;
}

// The accepted cases sit exactly on a bound, such as 2.0 or 2000, and the refused ones just past
// it, such as 2.0001 or 2001.
TEST(SettingsApply, RangesAreCheckedAndARefusalChangesNothing) {
    TestCore core;
    ControllerGuard c = lock_controller(core.state);
    struct Case {
        void (*change)(Settings&);
        std::string error;  // empty: accepted
    };
    const Case cases[] = {
        {[](Settings& s) { s.mic_volume = 2.0; }, ""},
        {[](Settings& s) { s.ptt_delay_ms = 2000; }, ""},
        {[](Settings& s) { s.target_lufs = -40.0; }, ""},
        {[](Settings& s) { s.target_lufs = -6.0; }, ""},
        {[](Settings& s) { s.mic_volume = 2.0001; }, "mic_volume 0–2 arası olmalı (2.0001)"},
        {[](Settings& s) { s.speaker_volume = -1; }, "speaker_volume 0–2 arası olmalı (-1)"},
        {[](Settings& s) { s.ptt_delay_ms = 2001; }, "ptt_delay_ms 0–2000 arası olmalı (2001)"},
        {[](Settings& s) { s.target_lufs = -40.5; }, "target_lufs −40…−6 arası olmalı (-40.5)"},
        {[](Settings& s) { s.target_lufs = -5.9; }, "target_lufs −40…−6 arası olmalı (-5.9)"},
        {[](Settings& s) {
             s.stop_all_hotkey = "F9";
             s.pause_play_hotkey = "F9";
         },
         "F9 \"tümünü durdur\" kısayolu olarak kullanılıyor"},
        {[](Settings& s) { s.random_hotkey = "Ctrl+Nope"; }, "bilinmeyen tuş: Nope"},
    };
    for (const auto& k : cases) {
        // Each record starts from the defaults, so no change carries over from the case before.
        Settings next = default_settings();
        k.change(next);
        // Not the defaults but whatever the last accepted case left live; a refusal has to keep
        // exactly that.
        const Settings before = c->settings;
        auto saved = apply_settings_and_save(c, next);
        EXPECT_EQ(error_text(saved), k.error);
        if (k.error.empty()) {
            // The saved record equals the input because no case sets a grab hotkey, which could
            // have changed the buffer length.
            EXPECT_EQ(c->settings, next);
            EXPECT_EQ(stored(c, "core.settings"), settings_to_json(next));
        } else {
            EXPECT_EQ(c->settings, before);
        }
    }
}

TEST(SettingsApply, HotkeysClashWithSoundsAndAreBoundWithThem) {
    TestCore core;
    testing::TestSound s;
    s.id = 4;
    s.name = "dört";
    s.path = core.dirs.data() / "s.wav";
    s.hotkey = "F9";
    ControllerGuard c = lock_controller(core.state);
    testing::add_sound(c->library, s);
    Settings next = default_settings();
    next.menu_hotkey = "F9";
    EXPECT_EQ(error_text(apply_settings(c, next)), "F9 zaten #4 sesine atanmış");
    // A translator hotkey is neither checked nor bound while it is off.
    next = default_settings();
    next.translator.hotkey = "F9";
    next.stop_all_hotkey = "Ctrl+K";
    ASSERT_TRUE(apply_settings(c, next));
    // Built by hand from key codes instead of parsed, so the lookups below also pin what the
    // parser makes of "F9" and "Ctrl+K".
    const Hotkey f9{false, false, false, false, HotkeyTrigger::key(0x78)};
    const Hotkey ctrl_k{true, false, false, false, HotkeyTrigger::key('K')};
    // Two entries: the sound's F9 and the stop-all Ctrl+K. The translator's F9 is not among them
    // and has not replaced the sound's action.
    ASSERT_EQ(c->hotkeys.size(), 2u);
    EXPECT_EQ(c->hotkeys.at(f9), HotkeyAction::play_sound(4));
    EXPECT_EQ(c->hotkeys.at(ctrl_k).kind, HotkeyActionKind::StopAll);
    // A voice-effect hotkey equal to the menu's names the menu's label.
    next = default_settings();
    next.menu_hotkey = "F7";
    next.voice.hotkeys["builtin:deep"] = "F7";
    EXPECT_EQ(error_text(apply_settings(c, next)),
              "F7 \"oyun içi menü\" kısayolu olarak kullanılıyor");
}

TEST(SettingsApply, AFirstGrabHotkeyTurnsOnTheReplayBuffer) {
    TestCore core;
    ControllerGuard c = lock_controller(core.state);
    Settings next = default_settings();
    next.grab_hotkey = "F10";
    ASSERT_TRUE(apply_settings_and_save(c, next));
    // The live record had no grab hotkey and the new one asks for 0 seconds, so the save raises it
    // to 30.
    EXPECT_EQ(c->settings.capture_buffer_secs, 30u);
    // The live record now has F10, so F11 is a change and not a first hotkey: a buffer switched
    // off on purpose stays at 0.
    next.capture_buffer_secs = 0;
    next.grab_hotkey = "F11";
    ASSERT_TRUE(apply_settings_and_save(c, next));
    EXPECT_EQ(c->settings.capture_buffer_secs, 0u);
}

TEST(SettingsApply, ThePushesReachTheMixersAndTheSharedRecords) {
    TestCore core;
    core.use_fake_clock();
    testing::TestSound s;
    s.id = 1;
    s.name = "bir";
    s.path = core.dirs.data() / "s.wav";
    // A peak of 0.5 is the base for the two bus levels measured at the end.
    testing::write_sine_wav(s.path, 0.5);
    {
        ControllerGuard c = lock_controller(core.state);
        testing::add_sound(c->library, s);
        Settings next = default_settings();
        next.speaker_volume = 0.25;
        next.mic_volume = 0.5;
        next.output_device = "dev-2";
        next.block_voice = true;
        next.voice_boost_db = 20.0f;
        next.mic_output = MicRoute::Cable;
        next.spam_guard = false;
        next.pause_while_typing = false;
        ASSERT_TRUE(apply_settings(c, next));
        EXPECT_EQ(speaker_device_id(*core.speaker_shared), "dev-2");
        EXPECT_TRUE(core.mic_shared->route.block_voice.load());
        // 20 dB is a gain of 10^(20/20) = 10.
        EXPECT_NEAR(core.mic_shared->route.mic_gain.load(), 10.0f, 1e-4f);
        EXPECT_TRUE(core.mic_shared->route.use_cable.load());
        EXPECT_FALSE(c->spam_guard.enabled);
        EXPECT_FALSE(focus_watch_wanted().load());
        // Played to both targets, so a single sound shows both bus gains.
        ASSERT_TRUE(play_sound(c, 1, PlayTarget::Both, 0));
    }
    // The scope above has ended, so the Controller lock is free while the blocks are rendered.
    const auto block = core.render(4800);
    // Peak times bus gain: 0.5 × 0.5 = 0.25 on the microphone side and 0.5 × 0.25 = 0.125 on the
    // speaker side. The tenfold microphone boost does not touch the clip.
    EXPECT_NEAR(testing::peak(block.mic), 0.25f, 0.01f);
    EXPECT_NEAR(testing::peak(block.speaker), 0.125f, 0.01f);
    // The flag is shared beyond this TestCore, so it is put back to true for the tests that
    // follow.
    focus_watch_wanted().store(true);
}

TEST(SettingsApply, UiKeysAreTheUisAndUiLangRelabelsTheTray) {
    TestCore core;
    ControllerGuard c = lock_controller(core.state);
    // 3 + 62 = 65 bytes, one over the limit; its first 64 bytes serve below as the longest key
    // allowed.
    const std::string long_key = "ui." + std::string(62, 'k');
    // In turn: a prefix in the wrong case, a key shorter than the prefix, one without it, and one
    // too long.
    for (const std::string& bad :
         {std::string("UI.x"), std::string("u"), std::string("settings"), long_key}) {
        EXPECT_EQ(error_text(get_ui_setting(c, bad)),
                  fmt::format("arayüz ayar anahtarı \"ui.\" ile başlamalı: {}", bad));
        EXPECT_FALSE(set_ui_setting(c, bad, 1));
    }
    // The bare prefix is a valid key of 3 bytes, so it reads as absent and not as an error.
    EXPECT_EQ(get_ui_setting(c, "ui.").value(), std::optional<Json>());
    EXPECT_EQ(get_ui_setting(c, "ui.never").value(), std::optional<Json>());
    ASSERT_TRUE(set_ui_setting(c, long_key.substr(0, 64), Json{{"a", 1}}));
    EXPECT_EQ(get_ui_setting(c, long_key.substr(0, 64)).value(),
              std::optional<Json>(Json{{"a", 1}}));
    ASSERT_TRUE(set_ui_setting(c, "ui.lang", "en"));
    EXPECT_TRUE(tray_language_english());
    // A number is stored like any other value, but as it is not the text "en" the tray goes back
    // to Turkish.
    ASSERT_TRUE(set_ui_setting(c, "ui.lang", 5));
    EXPECT_FALSE(tray_language_english());
}

TEST(SettingsApply, ARestoredRecordThatIsRefusedGivesTheDefaults) {
    TestCore core;
    // Subscribed before the load, so that its events are there to drain.
    auto rx = core.state->event_sender().subscribe();
    auto restored = open_memory_library();
    ASSERT_TRUE(restored);
    Json bad = settings_to_json(default_settings());
    // Outside 0–2, so this record cannot become the live one.
    bad["speaker_volume"] = 9.0;
    ASSERT_TRUE(put_setting(*restored, "core.settings", bad));
    ControllerGuard c = lock_controller(core.state);
    // State left from before the restore, a live volume and a cached clip; neither may outlast the
    // load.
    c->settings.speaker_volume = 1.5;
    c->clip_cache.insert(1, engine::Clip(std::vector<float>(8)));
    load_saved_settings(c, std::move(*restored));
    EXPECT_EQ(c->settings, default_settings());
    EXPECT_EQ(c->clip_cache.size(), 0u);
    // Nothing is written back: the restored record stays as stored.
    EXPECT_EQ(stored(c, "core.settings"), bad);
    const auto events = testing::drain_events(rx);
    // The exact list: the refused first attempt adds no event of its own, and the library is
    // announced before the settings.
    EXPECT_EQ(testing::event_types(events),
              (std::vector<std::string>{"library_changed", "settings_changed"}));
}

}  // namespace
}  // namespace tulmo::core
