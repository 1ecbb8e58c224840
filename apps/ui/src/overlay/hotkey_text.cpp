/*
 * Turns hotkey text into modifier flags and a virtual-key code. parse_menu_hotkey splits the text,
 * reads the leading parts as modifiers and hands the last to key_code, which tries numbered keys,
 * single characters and then the name table. types_text then vetoes a typing key held bare or with
 * Shift alone. Matching happens after ascii_lower, so names in the table must be lower case.
 */
#include "overlay/hotkey_text.h"

#include <string>
#include <vector>

namespace tulmo::ui {

namespace {

struct NamedKey {
    std::string_view name;
    std::uint16_t vk;
};

constexpr NamedKey kNamedKeys[] = {
    {"backspace", 0x08},
    {"tab", 0x09},
    {"enter", 0x0D},
    {"pause", 0x13},
    {"capslock", 0x14},
    {"esc", 0x1B},
    {"space", 0x20},
    {"pageup", 0x21},
    {"pagedown", 0x22},
    {"end", 0x23},
    {"home", 0x24},
    {"left", 0x25},
    {"up", 0x26},
    {"right", 0x27},
    {"down", 0x28},
    {"printscreen", 0x2C},
    {"insert", 0x2D},
    {"delete", 0x2E},
    {"numpadmultiply", 0x6A},
    {"numpadadd", 0x6B},
    {"numpadsubtract", 0x6D},
    {"numpaddecimal", 0x6E},
    {"numpaddivide", 0x6F},
    {"numlock", 0x90},
    {"scrolllock", 0x91},
};

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return out;
}

// A decimal number of digits only, within [lo, hi].
std::optional<int> number_in(std::string_view digits, int lo, int hi) {
    // At most three digits keeps n at 999 or less, so it can't overflow before the range check.
    if (digits.empty() || digits.size() > 3) return std::nullopt;
    int n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n < lo || n > hi) return std::nullopt;
    return n;
}

std::optional<std::uint16_t> key_code(const std::string& key) {
    if (key.size() >= 5 && key.starts_with("mouse")) return std::nullopt;
    if (key.starts_with("numpad")) {
        // A name such as "numpadadd" is no number and falls through to the table; "numpad5" gives
        // 0x60 + 5 = 0x65.
        if (auto n = number_in(std::string_view(key).substr(6), 0, 9)) {
            return std::uint16_t(0x60 + *n);
        }
    }
    if (key.starts_with("f")) {
        // "f9" gives 0x6F + 9 = 0x78. A lone "f" has no digits and falls through to the letter
        // case below, 0x46.
        if (auto n = number_in(std::string_view(key).substr(1), 1, 24)) {
            return std::uint16_t(0x6F + *n);
        }
    }
    if (key.size() == 1) {
        const char c = key[0];
        if (c >= 'a' && c <= 'z') return std::uint16_t(c - 'a' + 'A');
        if (c >= '0' && c <= '9') return std::uint16_t(c);
    }
    for (const NamedKey& k : kNamedKeys) {
        if (k.name == key) return k.vk;
    }
    return std::nullopt;
}

// Keys that type something: never grabbed without Ctrl, Alt or Win.
bool types_text(std::uint16_t vk) {
    return (vk >= 0x30 && vk <= 0x5A) || vk == 0x08 || vk == 0x09 || vk == 0x0D || vk == 0x20 ||
           (vk >= 186 && vk <= 226);
}

}  // namespace

std::optional<MenuHotkey> parse_menu_hotkey(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t plus = text.find('+', start);
        // Without a further '+', the length is larger than what is left and substr stops at the
        // end. A trailing '+' leaves an empty last part, which is refused below.
        parts.push_back(ascii_lower(text.substr(start, plus - start)));
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    MenuHotkey hotkey;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        if (part.empty()) return std::nullopt;
        if (i + 1 == parts.size()) break;
        if (part == "alt") {
            hotkey.alt = true;
        } else if (part == "ctrl" || part == "control") {
            hotkey.ctrl = true;
        } else if (part == "shift") {
            hotkey.shift = true;
        } else if (part == "win") {
            hotkey.win = true;
        } else {
            return std::nullopt;
        }
    }
    auto vk = key_code(parts.back());
    if (!vk) return std::nullopt;
    // Shift isn't enough, as Shift+A is plain typing; F9 (0x78) lies outside the typing ranges and
    // may stand alone.
    if (!hotkey.ctrl && !hotkey.alt && !hotkey.win && types_text(*vk)) return std::nullopt;
    hotkey.vk = *vk;
    return hotkey;
}

}  // namespace tulmo::ui
