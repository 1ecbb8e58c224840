#pragma once

// The clamps that make voice parameter records safe to run and to store: every
// value finite and inside its range. Applied when settings are applied and
// again by the voice chain before use.

#include "settings/clean_params.h"
#include "settings/voice_params.h"

namespace tulmo::core {

// Amounts into 0..1 (NaN or infinite: 0; voice_gate_sensitivity 0.5), gate_db
// into -90..-10 (else -90), gate_depth into 0..1 (else 1), low_cut_hz 0 when not
// a positive finite number and otherwise into 30..400, each eq gain into
// -12..12 (else 0); engine and voice_gate unchanged.
CleanParams clamp_clean_params(const CleanParams& p);

// Every field into its range; a NaN or infinite value becomes the field's
// default. pitch_target_hz, crush_bits, crush_rate, band_low_hz and
// band_high_hz are 0 (off) unless positive and finite, then clamped into range.
VoiceParams sanitize_voice_params(const VoiceParams& p);
// The same rules, under the name the settings use.
inline VoiceParams clamp_voice_params(const VoiceParams& p) { return sanitize_voice_params(p); }

// pitch: finite into -24..24, else absent; formant: into -2..2, else 0;
// expressiveness: into 0.5..2, else 1.
AiVoiceSettings clamp_ai_voice_settings(const AiVoiceSettings& s);

}  // namespace tulmo::core
