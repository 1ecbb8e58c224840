/*
 * Checks hotkey text in both directions. Fixed tables pin the accepted spellings, the exact
 * refusal messages and the fallback for unnamed codes; a seeded random test then checks that
 * formatting and parsing again gives an equal hotkey.
 */
#include "settings/hotkey.h"

#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

namespace tulmo::core {
namespace {

// Flags follow the code in the order Ctrl, Shift, Alt, Win, so key(0x4B, true, true) is
// Ctrl+Shift+K.
Hotkey key(std::uint16_t vk, bool ctrl = false, bool shift = false, bool alt = false,
           bool win = false) {
    return {ctrl, shift, alt, win, HotkeyTrigger::key(vk)};
}

TEST(Hotkey, ParsesAndNormalises) {
    struct Case {
        const char* text;
        Hotkey hotkey;
        const char* canonical;
    };
    // Each row gives the input, the parsed hotkey and the text written back. "f05" and "Numpad007"
    // show that leading zeros are dropped, and "f" that a single letter is not taken for a
    // function key.
    const Case cases[] = {
        {"shift+ctrl+k", key(0x4B, true, true), "Ctrl+Shift+K"},
        {"Ctrl+Shift+K", key(0x4B, true, true), "Ctrl+Shift+K"},
        {"CONTROL+alt+WIN+7", key(0x37, true, false, true, true), "Ctrl+Alt+Win+7"},
        {"f05", key(0x74), "F5"},
        {"F1", key(0x70), "F1"},
        {"f24", key(0x87), "F24"},
        {"MOUSE4", {false, false, false, false, HotkeyTrigger::mouse(4)}, "Mouse4"},
        {"ctrl+mouse3", {true, false, false, false, HotkeyTrigger::mouse(3)}, "Ctrl+Mouse3"},
        {"Mouse5", {false, false, false, false, HotkeyTrigger::mouse(5)}, "Mouse5"},
        {"numpad9", key(0x69), "Numpad9"},
        {"Numpad007", key(0x67), "Numpad7"},
        {"NUMPADADD", key(0x6B), "NumpadAdd"},
        {"numpaddecimal", key(0x6E), "NumpadDecimal"},
        {"esc", key(0x1B), "Esc"},
        {"pagedown", key(0x22), "PageDown"},
        {"Alt+SPACE", key(0x20, false, false, true), "Alt+Space"},
        {"scrolllock", key(0x91), "ScrollLock"},
        {"a", key(0x41), "A"},
        {"f", key(0x46), "F"},
        {"0", key(0x30), "0"},
    };
    for (const auto& c : cases) {
        auto hk = parse_hotkey(c.text);
        // ASSERT leaves the test on a refusal, so the result is not dereferenced below without a
        // value.
        ASSERT_TRUE(hk) << c.text << ": " << hk.error().text();
        EXPECT_EQ(*hk, c.hotkey) << c.text;
        EXPECT_EQ(format_hotkey(*hk), c.canonical) << c.text;
    }
    EXPECT_NE(*parse_hotkey("Ctrl+K"), *parse_hotkey("Ctrl+Shift+K"));
}

TEST(Hotkey, RefusalTexts) {
    struct Case {
        std::string text;
        const char* error;
    };
    // The messages quote different things: a bad modifier appears lowered and alone, a bad key as
    // it was typed, and a malformed or repeated modifier text in full. "Ctrl + K" fails on "ctrl "
    // because spaces are kept. The two NumpadSubtract rows have 15 and 16 characters, one on each
    // side of parse_key's length cut-off, and must read alike.
    const Case cases[] = {
        {"", "geçersiz kısayol: "},
        {"Ctrl+", "geçersiz kısayol: Ctrl+"},
        {"+K", "geçersiz kısayol: +K"},
        {"Ctrl++K", "geçersiz kısayol: Ctrl++K"},
        {"Ctrl + K", "bilinmeyen değiştirici: ctrl "},
        {"K+Ctrl", "bilinmeyen değiştirici: k"},
        {"SUPER+K", "bilinmeyen değiştirici: super"},
        {"Ctrl+Control+K", "değiştirici iki kez yazılmış: Ctrl+Control+K"},
        {"shift+Alt+SHIFT+K", "değiştirici iki kez yazılmış: shift+Alt+SHIFT+K"},
        // Modifiers are checked left to right before the key.
        {"Alt+Alt+Nope", "değiştirici iki kez yazılmış: Alt+Alt+Nope"},
        {"Mouse2", "desteklenen fare düğmeleri: Mouse3, Mouse4, Mouse5 (Mouse2)"},
        {"mouse", "desteklenen fare düğmeleri: Mouse3, Mouse4, Mouse5 (mouse)"},
        {"Mouse10", "desteklenen fare düğmeleri: Mouse3, Mouse4, Mouse5 (Mouse10)"},
        {"F0", "bilinmeyen tuş: F0"},
        {"F25", "bilinmeyen tuş: F25"},
        {"f-1", "bilinmeyen tuş: f-1"},
        {"F+5", "bilinmeyen değiştirici: f"},
        {"Numpad10", "bilinmeyen tuş: Numpad10"},
        {"numpad", "bilinmeyen tuş: numpad"},
        {"ü", "bilinmeyen tuş: ü"},
        {"Ctrl+ü", "bilinmeyen tuş: ü"},
        {";", "bilinmeyen tuş: ;"},
        {"NumpadSubtractX", "bilinmeyen tuş: NumpadSubtractX"},
        {"NumpadSubtractXY", "bilinmeyen tuş: NumpadSubtractXY"},
        {" K", "bilinmeyen tuş:  K"},
    };
    for (const auto& c : cases) {
        auto hk = parse_hotkey(c.text);
        ASSERT_FALSE(hk) << c.text;
        EXPECT_EQ(hk.error().text(), c.error) << c.text;
    }
}

TEST(Hotkey, FormatsCodesTextCannotName) {
    // 0xBA lies outside every range and the name table. 0x0C shows the padding to two hex digits
    // and that modifiers are still written before the fallback.
    EXPECT_EQ(format_hotkey(key(0xBA)), "VK0xBA");
    EXPECT_EQ(format_hotkey(key(0x0C, true)), "Ctrl+VK0x0C");
    // 0x6C is a gap in the table between NumpadAdd (0x6B) and NumpadSubtract (0x6D), while 0x6A
    // just below has a name.
    EXPECT_EQ(format_hotkey(key(0x6C)), "VK0x6C");
    EXPECT_EQ(format_hotkey(key(0x6A)), "NumpadMultiply");
}

TEST(Hotkey, FormatThenParseGivesTheSameHotkey) {
    // Hotkeys drawn from what parse_hotkey produces: random texts over every
    // word and spelling the grammar knows.
    const std::vector<std::string> keys = [] {
        // All 25 table names in mixed case, the three mouse buttons and two zero-padded numbers.
        // The loops below add letters, digits, F1 to F24 and the numpad digits, 100 texts in all.
        std::vector<std::string> k = {"Backspace",
                                      "tab",
                                      "ENTER",
                                      "Pause",
                                      "capslock",
                                      "Esc",
                                      "space",
                                      "PageUp",
                                      "pagedown",
                                      "End",
                                      "home",
                                      "Left",
                                      "up",
                                      "Right",
                                      "down",
                                      "PrintScreen",
                                      "insert",
                                      "Delete",
                                      "NumpadMultiply",
                                      "numpadadd",
                                      "NumpadSubtract",
                                      "NUMPADDECIMAL",
                                      "NumpadDivide",
                                      "numlock",
                                      "ScrollLock",
                                      "mouse3",
                                      "Mouse4",
                                      "MOUSE5",
                                      "f010",
                                      "Numpad05"};
        for (char c = 'a'; c <= 'z'; ++c) k.emplace_back(1, c);
        for (char c = '0'; c <= '9'; ++c) k.emplace_back(1, c);
        for (int i = 1; i <= 24; ++i) k.push_back("F" + std::to_string(i));
        for (int i = 0; i <= 9; ++i) k.push_back("numpad" + std::to_string(i));
        return k;
    }();
    const char* mods[] = {"ctrl", "Control", "SHIFT", "alt", "Win"};
    // The fixed seed makes every run draw the same texts, so a failure can be repeated.
    std::mt19937 rng(5);
    std::unordered_set<Hotkey> seen;
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        bool used[4] = {};
        for (int m = 0; m < 5; ++m) {
            // The first two words both mean Ctrl and share flag 0; the rest map to 1, 2 and 3.
            // Without this, a text could hold "ctrl+Control+", which the parser refuses as a
            // repeat.
            int flag = m == 0 ? 0 : m - 1;
            if (rng() % 3 == 0 && !used[flag]) {
                used[flag] = true;
                text += std::string(mods[m]) + "+";
            }
        }
        text += keys[rng() % keys.size()];
        auto hk = parse_hotkey(text);
        ASSERT_TRUE(hk) << text << ": " << hk.error().text();
        // Compares through the canonical text, not the drawn one, since "f010" comes back as
        // "F10".
        auto back = parse_hotkey(format_hotkey(*hk));
        ASSERT_TRUE(back) << format_hotkey(*hk);
        EXPECT_EQ(*back, *hk) << text;
        EXPECT_EQ(format_hotkey(*back), format_hotkey(*hk));
        seen.insert(*hk);
    }
    // Guards against a draw that covers too little. The 100 texts name 98 different keys, as
    // "f010" and "Numpad05" repeat others; with 16 modifier sets that makes 1568 possible hotkeys.
    // Filling the set also exercises the Hotkey hash.
    EXPECT_GT(seen.size(), 1000u);
}

}  // namespace
}  // namespace tulmo::core
