/*
 * Brings a copy of the effect settings into the ranges the renderer relies on, leaving the
 * caller's record unchanged. Floats go through limit, which also settles NaN, while the two
 * unsigned fade lengths need only an upper bound.
 */
#include "engine/effects.h"

#include <algorithm>
#include <cmath>

namespace tulmo::engine {

namespace {

// fmax/fmin drop a NaN operand, so NaN becomes the lower bound.
float limit(float v, float lo, float hi) { return std::fmin(std::fmax(v, lo), hi); }

// Ten seconds, in milliseconds like the fields it bounds.
constexpr std::uint32_t kMaxFadeMs = 10000;

}  // namespace

Effects clamp_effects(const Effects& e) {
    Effects c = e;
    c.semitones = limit(e.semitones, -12.0f, 12.0f);
    c.speed = limit(e.speed, 0.5f, 2.0f);
    c.reverb = limit(e.reverb, 0.0f, 1.0f);
    c.bass = limit(e.bass, -12.0f, 12.0f);
    c.treble = limit(e.treble, -12.0f, 12.0f);
    c.gain = limit(e.gain, -24.0f, 12.0f);
    c.radio = limit(e.radio, 0.0f, 1.0f);
    c.fade_in_ms = std::min(e.fade_in_ms, kMaxFadeMs);
    c.fade_out_ms = std::min(e.fade_out_ms, kMaxFadeMs);
    c.tremolo = limit(e.tremolo, 0.0f, 1.0f);
    c.chorus = limit(e.chorus, 0.0f, 1.0f);
    c.drive = limit(e.drive, 0.0f, 1.0f);
    c.swirl = limit(e.swirl, 0.0f, 1.0f);
    c.muffle = limit(e.muffle, 0.0f, 1.0f);
    c.reverse = e.reverse;
    return c;
}

}  // namespace tulmo::engine
