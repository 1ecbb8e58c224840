#pragma once

// The whisper and vocoder effects: every half frame an all-pole model of the
// last 20 ms of pre-emphasised input is driven by noise, a band-limited
// sawtooth or a mix of both, energy-matched to the input frame and overlap-
// added under a Hann window. The dry input is delayed by one frame (N samples)
// so dry and wet line up. `process_lpc_vocoder` and `reset_lpc_vocoder` run on
// the microphone thread and never allocate; buffers are sized by
// `new_lpc_vocoder`.

#include <cstdint>
#include <span>
#include <vector>

namespace tulmo::engine {

struct LpcVocoder {
    std::uint64_t n = 0, h = 0, order = 0;  // N, N/2, p
    std::vector<float> input_ring;          // pre-emphasised input, N
    std::vector<float> excitation_ring;     // N
    std::vector<float> window;              // periodic Hann, N
    std::vector<float> accumulator;         // overlap-add sum, N
    std::vector<float> ready;               // the half frame being played out, H
    std::vector<float> dry;                 // the unprocessed input, N back
    std::vector<double> autocorrelation;    // p + 1
    std::vector<double> predictor;          // p + 1, a[0] = 1
    std::vector<double> predictor_copy;     // p + 1
    std::vector<float> synthesis;           // N
    std::uint64_t write_index = 0, hop_counter = 0, ready_index = 0, dry_index = 0;
    double carrier_phase = 0.0;
    float rate = 48000.0f;
    float last_input = 0.0f;
    float deemphasis = 0.0f;
    std::uint32_t noise_state = 2654435769u;
    float whisper = 0.0f;
    float vocoder = 0.0f;
    float vocoder_hz = 110.0f;

    // The dry path's delay in samples.
    std::uint64_t latency() const { return n; }
};

LpcVocoder new_lpc_vocoder(std::uint32_t rate);
// Silences every buffer and position except the window; keeps the noise
// generator running and the three parameters.
void reset_lpc_vocoder(LpcVocoder& v);
// Takes the whisper, vocoder and vocoder_hz of a sanitised record; a vocoder
// that turns active (either amount above 0, neither before) starts from a reset.
void set_lpc_vocoder_params(LpcVocoder& v, float whisper, float vocoder, float vocoder_hz);
// Whether the chain runs it at all.
inline bool lpc_vocoder_active(const LpcVocoder& v) { return v.whisper > 0 || v.vocoder > 0; }
// In place.
void process_lpc_vocoder(LpcVocoder& v, std::span<float> block);

}  // namespace tulmo::engine
