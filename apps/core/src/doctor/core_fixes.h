#pragma once

// The repairs the core makes itself ("health.fix"): endpoint mute and level,
// one settings field, the paused hotkeys, the in-game layer.

#include <string_view>

#include "base/error.h"

#include "controller/controller_slot.h"

namespace tulmo::core {

class HealthProbes;

// The action words, compared exactly.
inline constexpr std::string_view kCoreFixActions[] = {
    "mic_level",      "mic_unmute",        "speaker_unmute",
    "ducking_off",    "target_both",       "volumes_reset",
    "output_default", "voice_mic_default", "record_device_default",
    "hotkeys_resume", "overlay_restart",
};

// Performs the action, taking the Controller lock only to read or change its
// state. Fails with "bilinmeyen düzeltme: {}" for a word not in the table,
// with the audio layer's or the settings' error otherwise; a success that
// changed something logs "doktor: düzeltildi ({})".
base::Status apply_core_fix(const ControllerHandle& state, std::string_view action,
                            HealthProbes& probes);
base::Status apply_core_fix(const ControllerHandle& state, std::string_view action);

// Starts the overlay process unless it runs, through the Controller's
// stand-in when one is set; the Controller lock is not held over the start.
void restart_overlay_process(const ControllerHandle& state);

}  // namespace tulmo::core
