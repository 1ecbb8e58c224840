#pragma once

// The hotkeys that the settings configure, as bindings of an action, a parsed
// hotkey and a label (which names the binding in the clash messages). Sound
// hotkeys come from the library and are added by the Controller.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/hotkey.h"
#include "settings/settings.h"

namespace tulmo::core {

// The order is the action's code, 0 to 16.
enum class HotkeyActionKind : std::uint8_t {
    PlayLibrarySound,
    StopAll,
    Grab,
    RandomSound,
    ReplayLast,
    SwitchTarget,
    PauseHotkeys,
    VolumeUp,
    VolumeDown,
    TranslatorHold,
    DictationHold,
    PausePlayback,
    NextLanguage,
    TranslateClipboard,
    GameMenu,
    VoiceToggle,
    VoiceHotkey,
};

struct HotkeyAction {
    HotkeyActionKind kind = HotkeyActionKind::StopAll;
    std::int64_t sound_id = 0;  // PlayLibrarySound
    std::size_t index = 0;      // VoiceHotkey: position among all entries of the voice map

    static HotkeyAction play_sound(std::int64_t id) {
        return {HotkeyActionKind::PlayLibrarySound, id, 0};
    }
    static HotkeyAction voice_hotkey(std::size_t i) {
        return {HotkeyActionKind::VoiceHotkey, 0, i};
    }
    bool operator==(const HotkeyAction&) const = default;
};

struct HotkeyBinding {
    HotkeyAction action;
    Hotkey hotkey;
    std::string_view label;  // static text

    bool operator==(const HotkeyBinding&) const = default;
};

// One configured hotkey text of the settings, before parsing. `text` points
// into the Settings it was made from and is null when absent.
struct HotkeyEntry {
    const std::string* text;
    std::string_view label;
    HotkeyAction action;
};

// The fourteen fixed entries in their fixed order; an entry whose condition
// does not hold (the translator ones need `translator.enabled`, dictation also
// `translator.dictate`) has no text.
std::array<HotkeyEntry, 14> fixed_hotkey_table(const Settings& s);
// The voice changer toggle, then each entry of the voice map `hotkeys` in key
// order with its position.
std::vector<HotkeyEntry> voice_hotkey_table(const Settings& s);

// The walk over a Settings value that yields every configured binding: the
// fixed entries, the voice changer toggle, then the voice map. Absent texts and
// texts that do not parse are passed over silently. The Settings must outlive
// the walk.
class HotkeyBindingWalk {
  public:
    explicit HotkeyBindingWalk(const Settings& s);

  private:
    friend std::optional<HotkeyBinding> next_hotkey_binding(HotkeyBindingWalk& walk);

    std::array<HotkeyEntry, 14> m_fixed;
    std::size_t m_fixed_pos = 0;
    std::optional<HotkeyBinding> m_toggle;  // present only when its text parsed
    bool m_toggle_done = false;
    std::map<std::string, std::string>::const_iterator m_voice;
    std::map<std::string, std::string>::const_iterator m_voice_end;
    std::size_t m_voice_index = 0;
};

// The next binding of the walk, or nothing at its end.
std::optional<HotkeyBinding> next_hotkey_binding(HotkeyBindingWalk& walk);

// Every binding of the walk, in its order.
std::vector<HotkeyBinding> settings_hotkey_bindings(const Settings& s);

}  // namespace tulmo::core
