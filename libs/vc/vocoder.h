#pragma once

// The source-filter vocoder: per 10 ms step it turns a 256-value conditioning
// vector and f0 into 240 samples at 24 kHz. Block stacks predict an impulse
// response, aperiodicity gains and a post-filter; a pulse train at f0 made of
// that impulse response plus shaped white noise is filtered by the post-filter
// and overlap-added into the output.
//
// Built (with its FFT plans) on the AI voice thread; `vocoder_synthesize` and
// `reset_vocoder` run on the thread that owns the model, without allocating.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/error.h"
#include "base/fft.h"
#include "vc/block_stack.h"
#include "vc/tensor_ops.h"

namespace tulmo::vc {

inline constexpr std::size_t kVocoderOutput = 240;
inline constexpr std::uint64_t kVocoderSeed = 0x9E3779B97F4A7C15ull;

struct FftPlanPair {
    std::shared_ptr<const base::RealFft> plan;  // forward and inverse of one length
};

struct SourceFilterVocoder {
    BlockStack prenet, ir_generator, aperiodicity_generator, post_filter_generator;
    Linear ir_post, aperiodicity_post, post_filter_post;
    std::vector<float> ir_window;  // 512
    std::vector<float> hann;       // 480
    std::vector<float> prenet_out, generator_out;
    std::vector<float> ir_params;                      // 257 log-magnitudes, then 255 phases
    std::vector<float> aperiodicity;                   // 240
    std::vector<float> post_filter, prev_post_filter;  // 512 each
    std::vector<float> ir_mag, ir_phase, prev_ir_mag, prev_ir_phase;  // 257 each
    base::FftVector<base::Complex> pulse_spectrum;                    // 257
    base::FftVector<float> pulse;                                     // 512
    std::vector<float> harmonic;                                      // 752
    std::vector<float> noise;                                         // 480
    std::vector<float> aperiodic;                                     // 480
    base::FftVector<float> noise_work;                                // 480
    base::FftVector<base::Complex> noise_spectrum;                    // 241
    base::FftVector<float> source;                                    // 768
    base::FftVector<base::Complex> source_spectrum;                   // 385
    base::FftVector<float> post_work;                                 // 768
    base::FftVector<base::Complex> post_spectrum;                     // 385
    base::FftVector<float> conv_out;                                  // 768
    std::vector<float> output;  // 770; index 0 is one sample before the source
    FftPlanPair fft512, fft480, fft768;
    std::uint64_t rng_state = kVocoderSeed;
    std::uint64_t frame_count = 0;
    double phase = 0.0;
    float wrapped_phase = 0.0f;
};

base::Result<SourceFilterVocoder> build_vocoder(const ModelWeights& w);
// False while the prenet is filling; the caller then writes zeros.
bool vocoder_synthesize(SourceFilterVocoder& v, std::span<const float> features, float f0_hz,
                        std::span<float> out);
// Leaves the generator, the noise frame, the phase and the impulse responses.
void reset_vocoder(SourceFilterVocoder& v);
void render_pulse(SourceFilterVocoder& v, float delay, bool use_previous);
// One uniform draw in [0, 1) with 24 bits.
float vocoder_draw(SourceFilterVocoder& v);

}  // namespace tulmo::vc
