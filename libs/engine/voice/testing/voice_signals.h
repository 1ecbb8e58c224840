#pragma once

// Test signals for the voice blocks (sines, band-limited pulse trains, seeded
// noise, espeak-ng speech made by the make_speech script) and the checks they
// share: block-size independence and the pitch a tracker hears.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace tulmo::engine::testing {

std::vector<float> sine_wave(double hz, double rate, std::size_t n, float amp = 0.1f);
// Harmonics of `hz` up to 4 kHz with equal weight, peak scaled to `amp`.
std::vector<float> pulse_train(double hz, double rate, std::size_t n, float amp = 0.3f);
// Uniform in [-amp, amp), from a seeded generator.
std::vector<float> seeded_noise(std::size_t n, std::uint32_t seed, float amp = 0.1f);
// espeak-ng speech at 48000 Hz (voice, pitch 0..99); a missing tool fails the
// test that asks.
std::vector<float> speech(const std::string& voice, int pitch);

// Runs `process` over `input` three ways (one block, sample by sample, blocks
// of 1 to 1024 samples in a fixed uneven pattern) on fresh blocks made by
// `make`; true when all three outputs are bit-identical.
using BlockRun = std::function<void(std::span<float>)>;
bool block_size_independent(const std::function<BlockRun()>& make, const std::vector<float>& input);

struct PitchSummary {
    double median_hz = 0.0;
    std::size_t analyses = 0;
    std::size_t voiced = 0;
};
// What a fresh tracker at `rate` reports over `x`, counting analyses from
// sample `skip` on.
PitchSummary track_pitch(const std::vector<float>& x, std::uint32_t rate, std::size_t skip = 0);

// 10·log10 of the sum of squares of x[n] - 0.97·x[n-1] over [from, from + n).
double preemphasised_energy_db(const std::vector<float>& x, std::size_t from, std::size_t n);

}  // namespace tulmo::engine::testing
