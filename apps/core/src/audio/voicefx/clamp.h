#pragma once

// The clamps that make voice parameter records safe to run and to store: every
// value finite and inside its range. Applied when settings are applied and
// again by the voice chain before use.

#include "engine/voice/params.h"

#include "settings/clean_params.h"
#include "settings/voice_params.h"

namespace tulmo::core {

using engine::clamp_clean_params;
using engine::sanitize_voice_params;

// The same rules, under the name the settings use.
inline VoiceParams clamp_voice_params(const VoiceParams& p) { return sanitize_voice_params(p); }

// pitch: finite into -24..24, else absent; formant: into -2..2, else 0;
// expressiveness: into 0.5..2, else 1.
AiVoiceSettings clamp_ai_voice_settings(const AiVoiceSettings& s);

}  // namespace tulmo::core
