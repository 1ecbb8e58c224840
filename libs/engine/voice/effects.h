#pragma once

// The per-sample effect stages of the voice chain's effect pass, in their
// order: effect envelope, breath, bass boost, ring modulator, drive, crackle,
// bit crusher, band-pass, radio noise, voice equaliser, compressor, chorus,
// flanger, tremolo, echo, and then the reverb. Built for one rate; the apply
// step and the process call both run on the microphone thread (configuration
// comes from `sync_voice_chain`) and never allocate, free, lock or log.

#include <array>
#include <cstdint>
#include <span>

#include "engine/voice/biquad.h"
#include "engine/voice/delay_ring.h"
#include "engine/voice/params.h"
#include "engine/voice/reverb.h"

namespace tulmo::engine {

// The echo's delay line with a low-pass in its feedback path.
struct EchoLine {
    DelayRing ring;
    Biquad lowpass;
    float rate = 48000.0f;
};

// A ring of next_power_of_two(floor(rate) + 12) samples and a low-pass at
// min(0.49·rate, 4500) Hz, Q 0.707.
EchoLine new_echo_line(float rate);

// What the effect pass reads from the clean pass of the same block.
struct EffectInputs {
    bool level_gate_in_use = false;  // gate_db > -89.9
    bool level_gate_open = true;
};

struct EffectStages {
    float rate = 48000.0f;
    VoiceParams params;      // the applied record, already sanitised
    bool has_voice = false;  // a record was supplied at the last apply

    float fx_env = 0.0f, fx_attack = 0.0f, fx_release = 0.0f;
    std::uint32_t breath_rng = kNoiseSeed;
    std::array<Biquad, 2> breath_filters{};
    float bass_boost_db = 0.0f;
    std::array<Biquad, 2> bass_filters{};
    double ring_phase = 0.0;
    Biquad drive_tone;
    std::uint32_t crackle_rng = kNoiseSeed;
    float crackle_pulse = 0.0f;
    float crush_phase = 0.0f, crush_held = 0.0f;
    BandFilter band;
    std::uint32_t radio_rng = kNoiseSeed;
    FiveBandEq voice_eq;
    float comp_env = 0.0f, comp_attack = 0.0f, comp_release = 0.0f, comp_gr_db = 0.0f;
    DelayRing chorus_ring;
    std::array<double, 3> chorus_phase{0.0, 0.33, 0.66};
    float chorus_rate = 48000.0f;
    DelayRing flanger_ring;
    double flanger_phase = 0.0;
    float flanger_last = 0.0f;
    float flanger_rate = 48000.0f;
    double tremolo_phase = 0.0;
    EchoLine echo;
    Reverb reverb;
};

// Built for `rate` with the fixed filters at min(f, 0.49·rate), the neutral
// record applied and `has_voice` false.
EffectStages new_effect_stages(float rate);

// Applies a sanitised record (`sanitize_voice_params`); `has_voice` says
// whether the user selected an effect at all. Redesigns only what changed;
// switching echo_mix or reverb_mix from above 0 to 0 clears that delay line so
// it restarts from silence. Nothing else is cleared.
void apply_effect_params(EffectStages& fx, const VoiceParams& sanitised, bool has_voice);

// Runs the stages over a block in place. Per-block values come from the
// applied record, so any split of the signal into blocks gives the same output.
void process_effect_block(EffectStages& fx, std::span<float> block, const EffectInputs& in);

// Gain reduction in dB of the compressor law shared with the leveller: 0 up to
// 3 dB below the threshold, a 6 dB soft knee, then `over`·S.
inline float soft_knee_reduction(float over, float slope) {
    if (over <= -3.0f) return 0.0f;
    if (over < 3.0f) return (over + 3.0f) * (over + 3.0f) * slope / 12.0f;
    return over * slope;
}

}  // namespace tulmo::engine
