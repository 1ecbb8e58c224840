#pragma once

// The pure part of applying a settings record: the checks that may refuse it
// and the corrections that replace parts of it, before anything is pushed into
// the running system. The Controller calls it under its lock and turns a
// refusal into a failed command.

#include <cstdint>
#include <span>

#include "base/error.h"

#include "settings/hotkey.h"
#include "settings/settings.h"

namespace tulmo::core {

// The hotkey of one library sound.
struct SoundHotkey {
    Hotkey hotkey;
    std::int64_t sound_id = 0;
};

// In this order: the volume, delay and loudness ranges; the fourteen fixed
// hotkeys (parsed, then compared with the sounds' hotkeys and with the earlier
// settings hotkeys); the voice settings validation, whose corrections replace
// `voice`; the voice changer hotkeys, checked the same way against everything
// before them; the translator and dictation languages. Returns the corrected
// record, or the first refusal's message.
base::Result<Settings> check_settings(Settings next, std::span<const SoundHotkey> sound_hotkeys);

// Setting a first grab hotkey while the capture buffer is off turns a 30 s
// buffer on: when `next` has a grab hotkey, `current` has none and `next`'s
// capture_buffer_secs is 0, it becomes 30.
Settings with_grab_buffer_default(const Settings& current, Settings next);

}  // namespace tulmo::core
