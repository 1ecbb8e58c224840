#pragma once

// The overlay's own grab of the menu hotkey, on thread
// "tulmo-overlay-hotkey": the only thread that grabs and ungrabs. It
// publishes its loop in the shared state (so the relay can ask it to
// register a new text), registers once, then turns every counted press into
// a menu toggle.

#include <functional>
#include <memory>

#include "base/error.h"
#include "platform/input/global_hotkey.h"

#include "overlay/overlay_windows.h"

namespace tulmo::ui {

// The thread message that asks for a new registration.
inline constexpr std::uint32_t kReregisterMessage = 0x8007;
// A press of the fake hotkey (the test bridge).
inline constexpr std::uint32_t kFakePressMessage = 0x8008;

// Replaces the registration with the one the stored text asks for (none for
// an unusable or absent text). False when the desktop refused it.
bool register_menu_hotkey(OverlayState& state, platform::GlobalHotkey& hotkey);

using HotkeyOpener = std::function<base::Result<std::unique_ptr<platform::GlobalHotkey>>()>;

// Starts the thread, detached, for the life of the process. `open` runs on it.
base::Status start_overlay_hotkey(OverlayContext& ctx, HotkeyOpener open);

}  // namespace tulmo::ui
