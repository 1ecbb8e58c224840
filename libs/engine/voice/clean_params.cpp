/*
 * Bounds each number of the record separately, so the filter and gain calculations get finite
 * values within known ranges.
 */
#include "engine/voice/clean_params.h"

#include <algorithm>
#include <cmath>

namespace tulmo::engine {

namespace {

// The finite check comes first because clamping a NaN would return the NaN.
float safe(float v, float lo, float hi, float neutral) {
    return std::isfinite(v) ? std::clamp(v, lo, hi) : neutral;
}

}  // namespace

CleanParams clamp_clean_params(const CleanParams& p) {
    CleanParams c = p;
    for (float* amount :
         {&c.denoise, &c.body, &c.clarity, &c.leveler, &c.preserve, &c.warmth, &c.deesser}) {
        *amount = safe(*amount, 0.0f, 1.0f, 0.0f);
    }
    c.voice_gate_sensitivity = safe(p.voice_gate_sensitivity, 0.0f, 1.0f, 0.5f);
    c.gate_db = safe(p.gate_db, -90.0f, -10.0f, -90.0f);
    // Zero means off, so a plain clamp to 30 would switch the cut on; infinity gives 0, not 400.
    c.low_cut_hz = (std::isfinite(p.low_cut_hz) && p.low_cut_hz > 0.0f)
                       ? std::clamp(p.low_cut_hz, 30.0f, 400.0f)
                       : 0.0f;
    for (float& g : c.eq) g = safe(g, -12.0f, 12.0f, 0.0f);
    c.gate_depth = safe(p.gate_depth, 0.0f, 1.0f, 1.0f);
    return c;
}

}  // namespace tulmo::engine
