/*
 * Tests the record checks with plain values, with no Controller or library behind them. A table of
 * single faults pins each refusal's message, and further tests cover the accepted bounds and
 * corrections, the order of the checks and the replay buffer default. Inputs start from the
 * default settings, which must themselves pass, so a refusal comes from what the test changed.
 */
#include "controller/settings_check.h"

#include <cmath>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace tulmo::core {
namespace {

// Two sounds on the same key: a clash names the first in the list, hence #12 and never #13 in the
// messages.
std::vector<SoundHotkey> sounds() { return {{*parse_hotkey("F9"), 12}, {*parse_hotkey("F9"), 13}}; }

// A custom voice in which only the id varies, so a bad id is its one fault.
CustomVoice saved(std::string id) { return {std::move(id), "Ses", "teal", "robot", {}}; }

TEST(CheckSettings, Refusals) {
    struct Case {
        const char* what;
        std::function<void(Settings&)> setup;
        const char* error;
    };
    // The NaN case matters because every comparison with NaN is false: a test written as "below 0
    // or above 2" would let it through.
    const Case cases[] = {
        {"mic volume", [](Settings& s) { s.mic_volume = 2.0001; },
         "mic_volume 0–2 arası olmalı (2.0001)"},
        {"mic volume NaN", [](Settings& s) { s.mic_volume = NAN; },
         "mic_volume 0–2 arası olmalı (NaN)"},
        {"speaker volume", [](Settings& s) { s.speaker_volume = -0.5; },
         "speaker_volume 0–2 arası olmalı (-0.5)"},
        {"speaker volume whole", [](Settings& s) { s.speaker_volume = 3; },
         "speaker_volume 0–2 arası olmalı (3)"},
        {"ptt", [](Settings& s) { s.ptt_delay_ms = 2001; },
         "ptt_delay_ms 0–2000 arası olmalı (2001)"},
        {"lufs low", [](Settings& s) { s.target_lufs = -40.5; },
         "target_lufs −40…−6 arası olmalı (-40.5)"},
        {"lufs high", [](Settings& s) { s.target_lufs = -5.9; },
         "target_lufs −40…−6 arası olmalı (-5.9)"},
        {"empty hotkey", [](Settings& s) { s.stop_all_hotkey = ""; }, "geçersiz kısayol: "},
        {"unknown key", [](Settings& s) { s.grab_hotkey = "Ctrl+Nope"; }, "bilinmeyen tuş: Nope"},
        {"sound clash", [](Settings& s) { s.menu_hotkey = "f9"; }, "F9 zaten #12 sesine atanmış"},
        {"earlier clash",
         [](Settings& s) {
             // Different letter case on purpose: parsed hotkeys are compared, not texts. The
             // message prints the normal form and the label of the key accepted first.
             s.stop_all_hotkey = "F1";
             s.pause_play_hotkey = "f1";
         },
         "F1 \"tümünü durdur\" kısayolu olarak kullanılıyor"},
        {"translator clash",
         [](Settings& s) {
             // Needed for the clash, as the translator's hotkeys are left out while it is off.
             s.translator.enabled = true;
             s.random_hotkey = "Ctrl+T";
             s.translator.read_hotkey = "ctrl+t";
         },
         "Ctrl+T \"rastgele ses\" kısayolu olarak kullanılıyor"},
        {"voice clash with menu",
         [](Settings& s) {
             s.menu_hotkey = "F7";
             s.voice.hotkeys = {{"builtin:robot", "F7"}};
         },
         "F7 \"oyun içi menü\" kısayolu olarak kullanılıyor"},
        {"voice clash with toggle",
         [](Settings& s) {
             // The toggle key is accepted ahead of the keys of single voices, so its label is the
             // one reported.
             s.voice.toggle_hotkey = "Alt+V";
             s.voice.hotkeys = {{"builtin:robot", "alt+v"}};
         },
         "Alt+V \"ses değiştiriciyi aç/kapa\" kısayolu olarak kullanılıyor"},
        {"voice hotkey on a sound", [](Settings& s) { s.voice.toggle_hotkey = "F9"; },
         "F9 zaten #12 sesine atanmış"},
        {"voice hotkey text",
         [](Settings& s) {
             // This voice's entry survives the validation and so reaches the parser, unlike the
             // "custom:gone" entry in the next test.
             s.voice.hotkeys = {{"ai:3", "Mouse9"}};
         },
         "desteklenen fare düğmeleri: Mouse3, Mouse4, Mouse5 (Mouse9)"},
        {"voice validation", [](Settings& s) { s.voice.custom = {saved("a b")}; },
         "geçersiz ses kimliği"},
        {"speech language", [](Settings& s) { s.translator.source = "TR"; },
         "çevirmen: geçersiz konuşma dili (TR)"},
        {"speech language 3", [](Settings& s) { s.translator.source = "tur"; },
         "çevirmen: geçersiz konuşma dili (tur)"},
        {"speech language digit", [](Settings& s) { s.translator.source = "t1"; },
         "çevirmen: geçersiz konuşma dili (t1)"},
        {"target language", [](Settings& s) { s.translator.target = "xx"; },
         "çevirmen: desteklenmeyen hedef dil (xx)"},
        {"dictation language", [](Settings& s) { s.translator.dictate_lang = "auto"; },
         "sesle yaz: desteklenmeyen dil (auto)"},
        {"dictation target", [](Settings& s) { s.translator.dictate_target = "EN"; },
         "sesle yaz: desteklenmeyen yazılacak dil (EN)"},
    };
    // Kept in a variable because check_settings takes a span, which only views the list.
    const auto hotkeys = sounds();
    for (const auto& c : cases) {
        // Fresh defaults for each case, so faults do not add up and hide one another.
        Settings s = default_settings();
        c.setup(s);
        auto r = check_settings(s, hotkeys);
        // Stops the test here if the record was accepted, since there would be no error to read
        // below.
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().text(), c.error) << c.what;
    }
}

TEST(CheckSettings, AcceptsBoundsAndCorrects) {
    Settings s = default_settings();
    // The volumes, the delay and the loudness each sit on a bound, which counts as inside; the
    // upper loudness bound follows at the end.
    s.mic_volume = 2.0;
    s.speaker_volume = 0;
    s.ptt_delay_ms = 2000;
    s.target_lufs = -40;
    s.translator.source = "auto";
    s.translator.dictate_target = "de";
    // The translator is off: its keys are neither parsed nor compared.
    s.translator.hotkey = "not a hotkey";
    // F9 belongs to a sound, so this would be refused if the translator were on.
    s.translator.lang_hotkey = "F9";
    // An unknown effect is cleared instead of refusing the record.
    s.voice.effect = "builtin:nosuch";
    s.voice.custom = {saved("abc")};
    // Three values that are corrected and not refused: the tint falls back to teal, the pitch goes
    // from 40 to 12 and the monitor volume from 2 to 1.5.
    s.voice.custom[0].tint = "pink";
    s.voice.custom[0].params.pitch = 40;
    s.voice.monitor_volume = 2;
    // A voice hotkey of a voice that does not exist is dropped before it is
    // parsed, so its bad text refuses nothing.
    s.voice.hotkeys = {{"custom:gone", "bad+text"}, {"custom:abc", "Ctrl+1"}};
    // Works on a copy: `s` keeps its uncorrected values and is used again below.
    Settings c = check_settings(s, sounds()).value();
    EXPECT_FALSE(c.voice.effect);
    EXPECT_EQ(c.voice.custom[0].tint, "teal");
    EXPECT_EQ(c.voice.custom[0].params.pitch, 12);
    EXPECT_EQ(c.voice.monitor_volume, 1.5f);
    EXPECT_EQ(c.voice.hotkeys.size(), 1u);
    EXPECT_EQ(c.mic_volume, 2.0);
    s.target_lufs = -6;
    EXPECT_TRUE(check_settings(s, sounds()));
    EXPECT_TRUE(check_settings(default_settings(), {}));
}

TEST(CheckSettings, CheckOrder) {
    // Languages are checked after the voice settings and their hotkeys: a
    // record wrong in all three reports the voice settings first, then the
    // voice hotkey.
    Settings s = default_settings();
    // Three faults at once; each step below removes the one just reported, so that the next check
    // in line shows.
    s.translator.target = "xx";
    s.menu_hotkey = "F7";
    s.voice.hotkeys = {{"builtin:robot", "F7"}};
    s.voice.custom = {saved("")};
    EXPECT_EQ(check_settings(s, {}).error().text(), "geçersiz ses kimliği");
    s.voice.custom.clear();
    EXPECT_EQ(check_settings(s, {}).error().text(),
              "F7 \"oyun içi menü\" kısayolu olarak kullanılıyor");
    // With the voice key gone F7 has a single holder, and only the language is left to refuse.
    s.voice.hotkeys.clear();
    EXPECT_EQ(check_settings(s, {}).error().text(), "çevirmen: desteklenmeyen hedef dil (xx)");
    // The fixed hotkeys come before the voice settings.
    s.voice.custom = {saved("")};
    // Now the other way round: an earlier fault is added while the later ones stay, and it must
    // take over the message.
    s.grab_hotkey = "";
    EXPECT_EQ(check_settings(s, {}).error().text(), "geçersiz kısayol: ");
    // The ranges come first of all.
    s.ptt_delay_ms = 5000;
    EXPECT_EQ(check_settings(s, {}).error().text(), "ptt_delay_ms 0–2000 arası olmalı (5000)");
}

// Goes through the three conditions one at a time; when one of them fails, the buffer length stays
// as given.
TEST(CheckSettings, GrabBufferDefault) {
    Settings current = default_settings();
    Settings next = current;
    next.grab_hotkey = "F6";
    EXPECT_EQ(with_grab_buffer_default(current, next).capture_buffer_secs, 30u);
    // A length the user chose is kept, even with a first grab hotkey.
    next.capture_buffer_secs = 10;
    EXPECT_EQ(with_grab_buffer_default(current, next).capture_buffer_secs, 10u);
    // F5 is already set, so F6 replaces a hotkey and the 0 stays.
    current.grab_hotkey = "F5";
    next.capture_buffer_secs = 0;
    EXPECT_EQ(with_grab_buffer_default(current, next).capture_buffer_secs, 0u);
    // Without a grab hotkey in the new record there is nothing to turn the buffer on for.
    next.grab_hotkey.reset();
    EXPECT_EQ(with_grab_buffer_default(default_settings(), next).capture_buffer_secs, 0u);
}

}  // namespace
}  // namespace tulmo::core
