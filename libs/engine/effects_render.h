#pragma once

// Offline rendering of a sound's clip effects onto a whole decoded signal.
//
// Runs on the caller's thread (the Controller's workers, the preload thread),
// never on an audio thread, and allocates freely: each stage is one pass over
// the whole buffer. The caller bounds the memory first with
// `check_render_budget`.

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/error.h"
#include "engine/audio.h"
#include "engine/effects.h"

namespace tulmo::engine {

// Normalised so that a0 = 1.
struct BiquadCoefficients {
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
};

// Filter shapes (single-precision coefficients, audio-cookbook formulas).
BiquadCoefficients low_shelf(float rate, float f0, float db);
BiquadCoefficients high_shelf(float rate, float f0, float db);
// Constant 0 dB peak gain.
BiquadCoefficients band_pass(float rate, float f0, float q);
BiquadCoefficients low_pass(float rate, float f0, float q);

// Filters interleaved samples in place, each channel with its own state
// starting at zero (a channel count of 0 counts as 1).
void apply_biquad(std::span<float> samples, std::uint32_t channels, const BiquadCoefficients& c);

// Renders the clamped effects in their fixed order: time stretch, pitch
// (through the resampler), bass and treble shelves, radio, muffle, drive,
// chorus, tremolo, reverb, reverse, gain, fades, swirl. Neutral effects (or a
// signal without a whole frame) give an unchanged copy. The rate is kept; a
// mono input comes back stereo when swirl is on; speed, pitch and reverb
// change the length. The only error is the pitch stage's resampling error.
base::Result<DecodedAudio> render_effects(const DecodedAudio& audio, const Effects& effects);
// The same on a signal the caller gives up: neutral effects hand it back
// without a copy.
base::Result<DecodedAudio> render_effects(DecodedAudio&& audio, const Effects& effects);

}  // namespace tulmo::engine
