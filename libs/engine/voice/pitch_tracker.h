#pragma once

// A real-time pitch tracker: a YIN detector (cumulative mean normalised
// difference with an absolute threshold) run every 5 ms on a copy of the input
// decimated to about 12 kHz, with an octave-jump guard, a three-point median
// and a hold of one missed analysis. `push_pitch_sample` runs on the
// microphone thread (inside the chain and the shifter) and never allocates;
// every buffer is sized by `new_pitch_tracker`.

#include <array>
#include <cstdint>
#include <vector>

#include "engine/voice/biquad.h"

namespace tulmo::engine {

struct PitchTracker {
    std::uint64_t decimation = 1;  // D
    std::array<Biquad, 2> anti_alias{};
    std::uint64_t decimation_counter = 0;
    std::vector<float> ring;  // decimated samples, index = write position & (size - 1)
    std::uint64_t write_position = 0;
    std::uint64_t hop = 1;
    std::uint64_t hop_counter = 0;
    std::uint64_t max_lag = 0;  // L
    std::uint64_t min_lag = 2;
    std::vector<float> frame;  // 2L + 1
    std::vector<float> cmnd;   // d'(0 .. L + 1)
    std::array<float, 3> history{};
    std::uint64_t history_count = 0;
    float rate = 48000.0f;
    float period = 320.0f;  // full-rate samples
    float confidence = 0.0f;
    std::uint32_t miss_count = 0;
    bool voiced = false;

    float f0() const { return rate / period; }
};

PitchTracker new_pitch_tracker(std::uint32_t rate);
// Filters, decimates and, every hop once enough samples are stored, analyses.
void push_pitch_sample(PitchTracker& t, float x);
// One analysis of the newest 2L decimated samples.
void detect_pitch(PitchTracker& t);

}  // namespace tulmo::engine
