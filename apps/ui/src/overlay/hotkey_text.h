#pragma once

// The overlay's own menu hotkey: the text of the setting `menu_hotkey`
// ("Ctrl+Shift+M", "F9", "Alt+Numpad5") read as a set of modifiers and one
// Windows virtual-key code, the form the global grab takes.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tulmo::ui {

struct MenuHotkey {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool win = false;
    std::uint16_t vk = 0;

    bool operator==(const MenuHotkey&) const = default;
};

// Parts split at every "+", compared in ASCII lower case, never trimmed; all
// but the last are modifiers. Nothing for an empty part, an unknown word, a
// mouse button, or a typing key without Ctrl, Alt or Win (it would swallow
// the user's typing everywhere).
std::optional<MenuHotkey> parse_menu_hotkey(std::string_view text);

}  // namespace tulmo::ui
