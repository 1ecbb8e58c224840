#include "audio/voicefx/clamp.h"

#include <algorithm>
#include <cmath>

namespace tulmo::core {
namespace {

// Finite values into lo..hi; NaN and infinities become `fallback`.
float fit(float v, float lo, float hi, float fallback) {
    return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback;
}

}  // namespace

AiVoiceSettings clamp_ai_voice_settings(const AiVoiceSettings& s) {
    AiVoiceSettings c;
    if (s.pitch && std::isfinite(*s.pitch)) c.pitch = std::clamp(*s.pitch, -24.0f, 24.0f);
    c.formant = fit(s.formant, -2, 2, 0);
    c.expressiveness = fit(s.expressiveness, 0.5f, 2, 1);
    return c;
}

}  // namespace tulmo::core
