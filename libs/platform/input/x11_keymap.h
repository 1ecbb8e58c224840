#pragma once

// X keycodes to the Windows virtual-key codes the hotkeys are written in.
//
// A key is named by what its keysyms say where that is layout-free (function
// and editing keys, keypad keys, modifiers, media keys), by its letter or
// digit where the layout puts one on its first two levels (as Windows names
// VK_A..VK_Z and VK_0..VK_9 after the layout), and by its position on a
// pc105 keyboard for the punctuation keys (the VK_OEM_* codes, which Windows
// also gives by position). Keypad keys report keypad codes (0x60..0x6F)
// whatever NumLock says; left and right modifiers keep their own codes
// (0xA0..0xA5, 0x5B, 0x5C).

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

typedef struct _XDisplay Display;

namespace tulmo::platform::x11 {

// The left and right codes of a generic modifier (Shift 0x10, Ctrl 0x11,
// Alt 0x12); nothing for any other code.
std::optional<std::pair<std::uint16_t, std::uint16_t>> modifier_sides(std::uint16_t vk);

// Whether `vk` is down in a table of key states by virtual-key code; a
// generic modifier is down when it or either of its sides is.
bool vk_down_in(const bool (&down)[256], std::uint16_t vk);

// The virtual-key code of a key whose first two keysyms are `level0` and
// `level1` (0 for none) and whose X keycode is `keycode`; 0 when it has none.
std::uint16_t vk_from_keysyms(std::uint32_t level0, std::uint32_t level1, unsigned keycode);

class Keymap {
  public:
    // Reads the server's current keyboard mapping.
    void load(Display* display);
    std::uint16_t vk(unsigned keycode) const { return keycode < 256 ? m_vk[keycode] : 0; }
    // The keycodes of `vk`; the generic Shift, Ctrl and Alt codes (0x10,
    // 0x11, 0x12) stand for both of their keys.
    std::vector<unsigned> keycodes(std::uint16_t vk) const;
    // Whether a key of `vk` is down on the server now.
    bool key_down(Display* display, std::uint16_t vk) const;

  private:
    std::array<std::uint16_t, 256> m_vk{};
};

// Whether `keycode` is down in the 32-byte bitmap XQueryKeymap fills.
bool keycode_down(const char (&keys)[32], unsigned keycode);

}  // namespace tulmo::platform::x11

namespace tulmo::platform::x11 {

// Keycodes that the typing of text has lent a character. The raw input
// reports them as VK_PACKET (0xE7), as Windows does for Unicode input, so
// typed text never looks like a hotkey. The mark stays after the keycode is
// handed back: the raw input may read a typed key after the typing ended,
// and a spare keycode has no real key anyway.
inline constexpr std::uint16_t kVkPacket = 0xE7;
void mark_typing_keycode(unsigned keycode);
bool typing_keycode(unsigned keycode);

}  // namespace tulmo::platform::x11
