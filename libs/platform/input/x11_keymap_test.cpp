#include "platform/input/x11_keymap.h"

#include <gtest/gtest.h>

namespace tulmo::platform::x11 {
namespace {

// Keysym values as X defines them (X11/keysym.h), written out so the test
// reads as the table it checks.
TEST(X11Keymap, KeysGetTheirWindowsCodes) {
    struct Case {
        std::uint32_t level0, level1;
        unsigned keycode;
        std::uint16_t vk;
        const char* what;
    };
    const Case cases[] = {
        {'a', 'A', 38, 0x41, "letter"},
        {'q', 'Q', 38, 0x51, "letter where the layout puts it (AZERTY's A key)"},
        {'&', '1', 10, 0x31, "digit on the second level (AZERTY)"},
        {'7', '&', 16, 0x37, "digit"},
        {0xFF52, 0, 111, 0x26, "Up"},
        {0xFF95, 0xFFB7, 79, 0x67, "KP_Home / KP_7: keypad 7 whatever NumLock says"},
        {0xFFB7, 0xFF95, 79, 0x67, "KP_7 first"},
        {0xFF9D, 0xFFB5, 84, 0x65, "KP_Begin: keypad 5"},
        {0xFF9F, 0xFFAE, 91, 0x6E, "KP_Delete: keypad decimal"},
        {0xFF8D, 0, 104, 0x0D, "KP_Enter is Enter"},
        {0xFFE3, 0, 37, 0xA2, "Control_L"},
        {0xFFE4, 0, 105, 0xA3, "Control_R"},
        {0xFFE1, 0, 50, 0xA0, "Shift_L"},
        {0xFFEA, 0, 108, 0xA5, "Alt_R"},
        {0xFE03, 0, 108, 0xA5, "AltGr"},
        {0xFFEB, 0, 133, 0x5B, "Super_L"},
        {0xFFBE, 0, 67, 0x70, "F1"},
        {0xFFD5, 0, 202, 0x87, "F24"},
        {0xFF1B, 0, 9, 0x1B, "Escape"},
        {0x20, 0, 65, 0x20, "space"},
        {0x3B, 0x3A, 47, 0xBA, "semicolon by position"},
        {0x2BB, 0x2AB, 34, 0xDB, "Turkish g-breve at the [ position"},
        {0x3C, 0x3E, 94, 0xE2, "the pc105 extra key"},
        {0x1008FF13, 0, 123, 0xAF, "volume up"},
        {0x2BB, 0, 200, 0, "unknown key elsewhere"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vk_from_keysyms(c.level0, c.level1, c.keycode), c.vk) << c.what;
    }
}

TEST(X11Keymap, KeycodeBitmap) {
    char keys[32] = {};
    keys[37 / 8] = static_cast<char>(1 << (37 % 8));
    EXPECT_TRUE(keycode_down(keys, 37));
    EXPECT_FALSE(keycode_down(keys, 38));
    EXPECT_FALSE(keycode_down(keys, 300));
}

}  // namespace
}  // namespace tulmo::platform::x11
