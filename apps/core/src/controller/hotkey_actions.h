#pragma once

// The hotkey actions: whether a press is bound (exactly, or through the
// modifier guard's bare-key fallback), whether it may fire now (the typing
// pause, paused hotkeys, holds of UI sessions), and the action itself.
// Settings an action changes are saved and announced. Everything here needs
// the Controller lock; the raw-input dispatch reaches it through
// `controller_hotkeys`, on the main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "controller/controller.h"
#include "input/hotkey_dispatch.h"

namespace tulmo::core {

enum class HotkeyOutcome : std::uint8_t { Done, Unhandled };

// A hold of one UI session lasts this long after its latest "on".
inline constexpr std::uint64_t kHotkeyHoldMs = 2500;
// An unbound typing key keeps bare-key hotkeys quiet this long while the
// focus watch cannot tell whether a text field has the focus.
inline constexpr std::uint64_t kTypingPauseMs = 1500;

// Virtual-key classes of the guards.
bool is_typing_key(std::uint16_t vk);
bool is_shortcut_key(std::uint16_t vk);

CommandResult<HotkeyOutcome> run_hotkey_action(ControllerGuard& c, const Hotkey& pressed);

// "hotkeys.hold": suspends the hotkeys for 2.5 s (on) or ends the session's
// hold (off). A request older than the session's latest is ignored.
void hold_hotkeys(ControllerGuard& c, bool on,
                  const std::optional<std::pair<std::string, std::uint64_t>>& session, bool menu);

// Shows or hides the in-game menu: a freshly started overlay process gets
// the request through take_pending_menu, a running one a "menu_toggle".
void toggle_menu(ControllerGuard& c);
// Takes the waiting request; true when it was less than 10 s old (or lies in
// the future).
bool take_pending_menu(ControllerGuard& c);

// settings_changed with the whole record, then hotkey_info.
void announce_target_change(ControllerGuard& c);
void announce_volume_change(ControllerGuard& c);
void announce_voice_toggle(ControllerGuard& c, bool on);
void announce_voice_state(ControllerGuard& c, const std::string& effect, bool switched_off);

// The Controller's side of the raw-input dispatch (input/hotkey_dispatch.h).
std::shared_ptr<HotkeyController> controller_hotkeys(ControllerHandle state);

}  // namespace tulmo::core
