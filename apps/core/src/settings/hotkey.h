#pragma once

// Hotkeys: modifiers Ctrl, Shift, Alt, Win and one key (a Windows virtual-key
// code, the codes our raw-input layer reports) or mouse button 3 to 5; stored
// and shown as text joined by '+' ("Ctrl+Shift+K", "Mouse4", "F5").

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"

namespace tulmo::core {

struct HotkeyTrigger {
    enum class Kind : std::uint8_t { Key, Mouse };
    Kind kind = Kind::Key;
    std::uint16_t code = 0;  // virtual-key code, or mouse button number 3..5

    static constexpr HotkeyTrigger key(std::uint16_t vk) { return {Kind::Key, vk}; }
    static constexpr HotkeyTrigger mouse(std::uint8_t button) { return {Kind::Mouse, button}; }
    bool operator==(const HotkeyTrigger&) const = default;
};

struct Hotkey {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool win = false;
    HotkeyTrigger trigger;

    bool operator==(const Hotkey&) const = default;
};

// What the raw-input window reports: a press with the modifiers held at that
// moment, or the release of a trigger.
struct HotkeyPress {
    Hotkey hotkey;
};
struct HotkeyRelease {
    HotkeyTrigger trigger;
};
using HotkeyEvent = std::variant<HotkeyPress, HotkeyRelease>;

// Parses hotkey text; nothing is trimmed and letters are compared ignoring
// ASCII case. The error is the message shown to the user:
// "geçersiz kısayol: {}", "bilinmeyen değiştirici: {}",
// "değiştirici iki kez yazılmış: {}",
// "desteklenen fare düğmeleri: Mouse3, Mouse4, Mouse5 ({})", "bilinmeyen tuş: {}".
base::Result<Hotkey> parse_hotkey(std::string_view text);

// The canonical text: modifiers in the order Ctrl, Shift, Alt, Win, then the
// key ("Mouse4", "Numpad3", "F5", "K", "Esc", or "VK0xBA" for codes text
// cannot name).
std::string format_hotkey(const Hotkey& hotkey);

}  // namespace tulmo::core

template <>
struct std::hash<tulmo::core::Hotkey> {
    std::size_t operator()(const tulmo::core::Hotkey& h) const noexcept {
        std::size_t bits = (h.ctrl ? 1u : 0u) | (h.shift ? 2u : 0u) | (h.alt ? 4u : 0u) |
                           (h.win ? 8u : 0u) |
                           (h.trigger.kind == tulmo::core::HotkeyTrigger::Kind::Mouse ? 16u : 0u);
        return std::hash<std::size_t>()(bits << 16 | h.trigger.code);
    }
};
