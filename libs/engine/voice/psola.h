#pragma once

// A pitch-synchronous overlap-add shifter: analysis marks one detected period
// apart in the input (each aligned to the last by a normalised
// cross-correlation search), synthesis marks one target period apart in the
// output, and at every synthesis mark a Hann-windowed grain taken around the
// analysis mark and resampled by the formant ratio. The target period follows
// five rules in order: fixed ratio, pitch target, autotune, robot and vibrato.
// A level follower keeps the output as loud as the input. `process_psola` and
// `set_psola_params` run on the microphone thread and never allocate; every
// buffer is sized by `new_psola_shifter`.

#include <cstdint>
#include <span>
#include <vector>

#include "engine/voice/params.h"
#include "engine/voice/pitch_tracker.h"

namespace tulmo::engine {

struct PsolaShifter {
    std::vector<float> input_ring;   // S samples, index = sample number & (S - 1)
    std::vector<float> output_ring;  // overlap-add sum; a slot is cleared when read
    std::vector<double> scores;      // mark-search scratch
    PitchTracker tracker;
    std::uint64_t sample_count = 0;
    std::uint64_t latency = 0;
    double default_period = 240.0;
    double analysis_mark = 0.0;  // R
    double last_period = 0.0;
    double synthesis_mark = 0.0;  // M
    float pitch_ratio = 1.0f;
    float formant_ratio = 1.0f;
    float robot_hz = 110.0f, robot = 0.0f, tune = 0.0f;
    float vibrato_cents = 0.0f, vibrato_hz = 5.5f, pitch_target_hz = 0.0f;
    double vibrato_phase = 0.0;
    double mean_log_f0 = 0.0;  // ln 130 when new
    double target_ratio = 1.0;
    double grain_formant_ratio = 1.0;
    float rate = 48000.0f;
    float autotune_correction = 0.0f;
    std::uint32_t voiced_grains = 0;
    float input_power = 0.0f, output_power = 0.0f;
    float output_gain = 1.0f;
    float power_coef = 0.0f;
    bool last_grain_voiced = false;
};

// Silent rings, a fresh tracker, marks at 0, ratios 1, mean log f0 ln 130.
PsolaShifter new_psola_shifter(std::uint32_t rate);
// Copies the shifter's parameters from a sanitised record and derives the
// target ratio and grain formant ratio from the current mean log f0.
void set_psola_params(PsolaShifter& s, const VoiceParams& sanitised);
// Processes min(input, output) samples; output i is the shifted input i,
// `latency` samples later.
void process_psola(PsolaShifter& s, std::span<const float> input, std::span<float> output);

inline std::uint64_t latency(const PsolaShifter& s) { return s.latency; }

}  // namespace tulmo::engine
