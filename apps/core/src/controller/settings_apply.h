#pragma once

// The one way a new Settings record enters the running system: checked,
// pushed into the threads and shared records that depend on it, stored as
// the Controller's `settings`, the hotkey map rebuilt; and, for a save, stored
// under "core.settings". Also the free "ui." keys the UI keeps in the same
// table. Everything here needs the Controller lock.

#include <optional>
#include <string_view>

#include "base/json.h"

#include "controller/controller.h"

namespace tulmo::core {

// Checks the record (volumes, delay, loudness, hotkeys against the sounds
// and each other, the voice settings' corrections, the languages) and pushes
// it: bus gains, speaker device, spam guard, focus watch, replay buffer.
// A refusal changes nothing; a full mixer ring (QueueFull) leaves the record
// in force; a failed hotkey rebuild leaves the new record in force with the
// old hotkeys.
CommandStatus apply_settings(ControllerGuard& c, Settings next);
// A first grab hotkey turns on a 30 s replay buffer; then apply_settings and
// the store. A failed store leaves the new settings live but not stored.
CommandStatus apply_settings_and_save(ControllerGuard& c, Settings next);
// After a restore: the new library, an empty clip cache, the restored
// settings (the defaults when they are missing, unreadable or refused), then
// library_changed and settings_changed.
void load_saved_settings(ControllerGuard& c, Library library);
// The hotkey map: every sound's hotkey, then the settings' bindings (a later
// binding of the same hotkey wins).
CommandStatus reload_hotkeys(ControllerGuard& c);

// "ui." keys, 3 to 64 bytes. Absent when never stored.
CommandResult<std::optional<base::Json>> get_ui_setting(ControllerGuard& c, std::string_view key);
// Stores the value; "ui.lang" also relabels the tray ("en" English, anything
// else Turkish) through the main loop.
CommandStatus set_ui_setting(ControllerGuard& c, std::string_view key, const base::Json& value);

// Whether the hotkey action has the subsystem it needs in this build; the
// others are not bound (their clash checks still hold).
bool hotkey_action_available(HotkeyActionKind kind);

}  // namespace tulmo::core
