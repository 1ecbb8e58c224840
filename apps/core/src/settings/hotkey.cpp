/*
 * Converts hotkeys between user text and the Hotkey struct. parse_hotkey splits the text at '+',
 * reads every part but the last as a modifier and gives the last to parse_key; format_hotkey
 * writes the one canonical spelling back. Both directions share kKeyNames and the same code
 * ranges, so a key added to one must be added to the other.
 */
#include "settings/hotkey.h"

#include <array>
#include <optional>
#include <vector>

#include <fmt/format.h>

namespace tulmo::core {
namespace {

// The capitals in `name` matter only for output, because parsing lowers both sides before
// comparing.
struct KeyName {
    std::string_view name;
    std::uint16_t code;
};

// Searched in this order; the same names are written back.
constexpr std::array<KeyName, 25> kKeyNames{{
    {"Backspace", 0x08},
    {"Tab", 0x09},
    {"Enter", 0x0D},
    {"Pause", 0x13},
    {"CapsLock", 0x14},
    {"Esc", 0x1B},
    {"Space", 0x20},
    {"PageUp", 0x21},
    {"PageDown", 0x22},
    {"End", 0x23},
    {"Home", 0x24},
    {"Left", 0x25},
    {"Up", 0x26},
    {"Right", 0x27},
    {"Down", 0x28},
    {"PrintScreen", 0x2C},
    {"Insert", 0x2D},
    {"Delete", 0x2E},
    {"NumpadMultiply", 0x6A},
    {"NumpadAdd", 0x6B},
    {"NumpadSubtract", 0x6D},
    {"NumpadDecimal", 0x6E},
    {"NumpadDivide", 0x6F},
    {"NumLock", 0x90},
    {"ScrollLock", 0x91},
}};

// Bytes outside A to Z stay as they are, so UTF-8 letters such as "ü" pass through unchanged
// whatever the locale.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A decimal number of digits only (leading zeros allowed); nothing for any
// other character or an empty text. Values past `limit` saturate there, which
// is enough for the "below N" tests made with it.
std::optional<unsigned> decimal(std::string_view s, unsigned limit) {
    if (s.empty()) return std::nullopt;
    unsigned v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - '0');
        // Clamping at every digit keeps a long run of digits from overflowing: with limit 100,
        // "999" goes 9, 99, 100.
        if (v > limit) v = limit;
    }
    return v;
}

base::Result<HotkeyTrigger> parse_key(std::string_view part) {
    const std::string k = ascii_lower(part);
    // Any text beginning with "mouse" ends in this branch, so "Mouse2" gets the message listing
    // the buttons and not the unknown-key one.
    if (k.size() > 4 && k.starts_with("mouse")) {
        if (k == "mouse3" || k == "mouse4" || k == "mouse5")
            return HotkeyTrigger::mouse(static_cast<std::uint8_t>(k[5] - '0'));
        return base::fail("desteklenen fare düğmeleri: Mouse3, Mouse4, Mouse5 ({})", part);
    }
    if (k.size() >= 7 && k.starts_with("numpad")) {
        // "numpad7" gives 0x60 + 7 = 0x67. "numpadadd" has no number after the prefix and falls
        // through to the name table, as does "numpad10", which is not found there.
        if (auto n = decimal(std::string_view(k).substr(6), 100); n && *n < 10)
            return HotkeyTrigger::key(static_cast<std::uint16_t>(0x60 + *n));
    }
    // A lone "f" is the letter key, so at least two characters are needed; "f5" gives 0x6F + 5 =
    // 0x74.
    if (k.size() >= 2 && k.starts_with('f')) {
        if (auto n = decimal(std::string_view(k).substr(1), 100); n && *n >= 1 && *n <= 24)
            return HotkeyTrigger::key(static_cast<std::uint16_t>(0x6F + *n));
    }
    if (k.size() == 1 && ((k[0] >= 'a' && k[0] <= 'z') || (k[0] >= '0' && k[0] <= '9'))) {
        // The virtual-key codes of letters and digits equal their upper-case ASCII codes: "k"
        // gives 0x4B.
        char up = k[0] >= 'a' ? static_cast<char>(k[0] - 'a' + 'A') : k[0];
        return HotkeyTrigger::key(static_cast<std::uint16_t>(up));
    }
    if (k.size() > 15) return base::fail("bilinmeyen tuş: {}", part);
    for (const auto& entry : kKeyNames)
        if (ascii_lower(entry.name) == k) return HotkeyTrigger::key(entry.code);
    return base::fail("bilinmeyen tuş: {}", part);
}

}  // namespace

base::Result<Hotkey> parse_hotkey(std::string_view text) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        auto plus = text.find('+', start);
        // At the last part `plus` is npos, and substr cuts the oversized length at the end of the
        // text.
        parts.push_back(text.substr(start, plus - start));
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    // Catches empty text as well as a leading, trailing or doubled '+'.
    for (auto p : parts)
        if (p.empty()) return base::fail("geçersiz kısayol: {}", text);

    Hotkey hk;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string word = ascii_lower(parts[i]);
        bool* flag = nullptr;
        if (word == "ctrl" || word == "control")
            flag = &hk.ctrl;
        else if (word == "shift")
            flag = &hk.shift;
        else if (word == "alt")
            flag = &hk.alt;
        else if (word == "win")
            flag = &hk.win;
        else
            return base::fail("bilinmeyen değiştirici: {}", word);
        // "ctrl" and "control" share one flag, so "Ctrl+Control+K" counts as a repeat.
        if (*flag) return base::fail("değiştirici iki kez yazılmış: {}", text);
        *flag = true;
    }
    hk.trigger = TULMO_TRY(parse_key(parts.back()));
    return hk;
}

std::string format_hotkey(const Hotkey& hotkey) {
    std::string out;
    if (hotkey.ctrl) out += "Ctrl+";
    if (hotkey.shift) out += "Shift+";
    if (hotkey.alt) out += "Alt+";
    if (hotkey.win) out += "Win+";
    const unsigned code = hotkey.trigger.code;
    // Must come before the key ranges, since a mouse code is a button number and not a virtual-key
    // code.
    if (hotkey.trigger.kind == HotkeyTrigger::Kind::Mouse)
        return out + fmt::format("Mouse{}", code);
    if (code >= 0x60 && code <= 0x69) return out + fmt::format("Numpad{}", code - 0x60);
    if (code >= 0x70 && code <= 0x87) return out + fmt::format("F{}", code - 0x6F);
    if ((code >= 0x41 && code <= 0x5A) || (code >= 0x30 && code <= 0x39))
        return out + static_cast<char>(code);
    for (const auto& entry : kKeyNames)
        if (entry.code == code) return out + std::string(entry.name);
    // For display only: parse_hotkey refuses this form, so such a hotkey cannot be read back from
    // its text.
    return out + fmt::format("VK0x{:02X}", code);
}

}  // namespace tulmo::core
