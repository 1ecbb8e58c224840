#pragma once

// The built-in voice effect presets and microphone clean profiles: fixed
// tables, not stored in the settings. Settings name a preset as "builtin:" plus
// its id, and a clean profile the same way.

#include "engine/voice/presets.h"

#include "settings/clean_params.h"
#include "settings/voice_params.h"

namespace tulmo::core {

using engine::builtin_clean_profiles;
using engine::builtin_voice_presets;
using engine::CleanProfile;
using engine::is_neutral_voice;
using engine::kEqFreqs;
using engine::recommended_clean_params;
using engine::VoicePreset;

}  // namespace tulmo::core
