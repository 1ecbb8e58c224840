#include "platform/input/x11_keymap.h"

#include <atomic>

#include "platform/input/x11_headers.h"

namespace tulmo::platform::x11 {

namespace {

struct SymVk {
    std::uint32_t sym;
    std::uint16_t vk;
};

// Keysyms that name their key whatever the layout.
constexpr SymVk kSymTable[] = {
    {XK_BackSpace, 0x08},
    {XK_Tab, 0x09},
    {XK_ISO_Left_Tab, 0x09},
    {XK_Clear, 0x0C},
    {XK_Return, 0x0D},
    {XK_KP_Enter, 0x0D},
    {XK_Pause, 0x13},
    {XK_Break, 0x13},
    {XK_Caps_Lock, 0x14},
    {XK_Escape, 0x1B},
    {XK_space, 0x20},
    {XK_Prior, 0x21},
    {XK_Next, 0x22},
    {XK_End, 0x23},
    {XK_Home, 0x24},
    {XK_Left, 0x25},
    {XK_Up, 0x26},
    {XK_Right, 0x27},
    {XK_Down, 0x28},
    {XK_Select, 0x29},
    {XK_Execute, 0x2B},
    {XK_Print, 0x2C},
    {XK_Sys_Req, 0x2C},
    {XK_Insert, 0x2D},
    {XK_Delete, 0x2E},
    {XK_Help, 0x2F},
    {XK_Super_L, 0x5B},
    {XK_Super_R, 0x5C},
    {XK_Menu, 0x5D},
    // Keypad: the same code with NumLock on or off.
    {XK_KP_0, 0x60},
    {XK_KP_Insert, 0x60},
    {XK_KP_1, 0x61},
    {XK_KP_End, 0x61},
    {XK_KP_2, 0x62},
    {XK_KP_Down, 0x62},
    {XK_KP_3, 0x63},
    {XK_KP_Next, 0x63},
    {XK_KP_4, 0x64},
    {XK_KP_Left, 0x64},
    {XK_KP_5, 0x65},
    {XK_KP_Begin, 0x65},
    {XK_KP_6, 0x66},
    {XK_KP_Right, 0x66},
    {XK_KP_7, 0x67},
    {XK_KP_Home, 0x67},
    {XK_KP_8, 0x68},
    {XK_KP_Up, 0x68},
    {XK_KP_9, 0x69},
    {XK_KP_Prior, 0x69},
    {XK_KP_Multiply, 0x6A},
    {XK_KP_Add, 0x6B},
    {XK_KP_Separator, 0x6C},
    {XK_KP_Subtract, 0x6D},
    {XK_KP_Decimal, 0x6E},
    {XK_KP_Delete, 0x6E},
    {XK_KP_Divide, 0x6F},
    {XK_Num_Lock, 0x90},
    {XK_Scroll_Lock, 0x91},
    {XK_Shift_L, 0xA0},
    {XK_Shift_R, 0xA1},
    {XK_Control_L, 0xA2},
    {XK_Control_R, 0xA3},
    {XK_Alt_L, 0xA4},
    {XK_Meta_L, 0xA4},
    {XK_Alt_R, 0xA5},
    {XK_Meta_R, 0xA5},
    {XK_ISO_Level3_Shift, 0xA5},
    // Browser and media keys (XF86 keysyms).
    {0x1008FF26, 0xA6},
    {0x1008FF27, 0xA7},
    {0x1008FF29, 0xA8},
    {0x1008FF28, 0xA9},
    {0x1008FF1B, 0xAA},
    {0x1008FF30, 0xAB},
    {0x1008FF18, 0xAC},
    {0x1008FF12, 0xAD},
    {0x1008FF11, 0xAE},
    {0x1008FF13, 0xAF},
    {0x1008FF17, 0xB0},
    {0x1008FF16, 0xB1},
    {0x1008FF15, 0xB2},
    {0x1008FF14, 0xB3},
    {0x1008FF31, 0xB3},
    {0x1008FF19, 0xB4},
};

// Punctuation keys by position: X keycode (evdev code + 8) on a pc105 board.
constexpr SymVk kPositionTable[] = {
    {20, 0xBD}, {21, 0xBB}, {34, 0xDB}, {35, 0xDD}, {47, 0xBA}, {48, 0xDE},
    {49, 0xC0}, {51, 0xDC}, {59, 0xBC}, {60, 0xBE}, {61, 0xBF}, {94, 0xE2},
};

std::uint16_t letter_or_digit(std::uint32_t sym) {
    if (sym >= 'a' && sym <= 'z') return static_cast<std::uint16_t>(sym - 'a' + 'A');
    if (sym >= 'A' && sym <= 'Z') return static_cast<std::uint16_t>(sym);
    if (sym >= '0' && sym <= '9') return static_cast<std::uint16_t>(sym);
    return 0;
}

std::array<std::atomic<bool>, 256> g_typing_keycodes{};

}  // namespace

std::uint16_t vk_from_keysyms(std::uint32_t level0, std::uint32_t level1, unsigned keycode) {
    if (level0 >= XK_F1 && level0 <= XK_F24)
        return static_cast<std::uint16_t>(0x70 + level0 - XK_F1);
    for (const auto& e : kSymTable) {
        if (e.sym == level0) return e.vk;
    }
    if (auto vk = letter_or_digit(level0)) return vk;
    if (auto vk = letter_or_digit(level1)) return vk;
    for (const auto& e : kPositionTable) {
        if (e.sym == keycode) return e.vk;
    }
    return 0;
}

void Keymap::load(Display* display) {
    m_vk.fill(0);
    int min_code = 0, max_code = 0;
    XDisplayKeycodes(display, &min_code, &max_code);
    for (int code = min_code; code <= max_code && code < 256; ++code) {
        auto kc = static_cast<KeyCode>(code);
        auto sym0 = static_cast<std::uint32_t>(XkbKeycodeToKeysym(display, kc, 0, 0));
        auto sym1 = static_cast<std::uint32_t>(XkbKeycodeToKeysym(display, kc, 0, 1));
        // A key without any keysym is a spare one (the typing borrows those).
        if (sym0 == NoSymbol && sym1 == NoSymbol) continue;
        m_vk[code] = vk_from_keysyms(sym0, sym1, static_cast<unsigned>(code));
    }
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> modifier_sides(std::uint16_t vk) {
    switch (vk) {
        case 0x10:
            return std::pair<std::uint16_t, std::uint16_t>{0xA0, 0xA1};
        case 0x11:
            return std::pair<std::uint16_t, std::uint16_t>{0xA2, 0xA3};
        case 0x12:
            return std::pair<std::uint16_t, std::uint16_t>{0xA4, 0xA5};
        default:
            return std::nullopt;
    }
}

bool vk_down_in(const bool (&down)[256], std::uint16_t vk) {
    if (auto sides = modifier_sides(vk))
        return down[vk] || down[sides->first] || down[sides->second];
    return down[vk & 0xFF];
}

std::vector<unsigned> Keymap::keycodes(std::uint16_t vk) const {
    const auto sides = modifier_sides(vk);
    auto matches = [&](std::uint16_t have) {
        return sides ? have == sides->first || have == sides->second : have == vk;
    };
    std::vector<unsigned> out;
    for (unsigned code = 0; code < m_vk.size(); ++code) {
        if (m_vk[code] != 0 && matches(m_vk[code])) out.push_back(code);
    }
    return out;
}

bool Keymap::key_down(Display* display, std::uint16_t vk) const {
    char keys[32] = {};
    XQueryKeymap(display, keys);
    for (unsigned code : keycodes(vk)) {
        if (keycode_down(keys, code)) return true;
    }
    return false;
}

bool keycode_down(const char (&keys)[32], unsigned keycode) {
    if (keycode >= 256) return false;
    return (static_cast<unsigned char>(keys[keycode / 8]) >> (keycode % 8)) & 1u;
}

void mark_typing_keycode(unsigned keycode) {
    if (keycode < g_typing_keycodes.size()) g_typing_keycodes[keycode].store(true);
}

bool typing_keycode(unsigned keycode) {
    return keycode < g_typing_keycodes.size() && g_typing_keycodes[keycode].load();
}

}  // namespace tulmo::platform::x11
