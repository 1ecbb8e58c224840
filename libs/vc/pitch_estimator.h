#pragma once

// The neural pitch tracker of the model: every 160 samples at 16 kHz it
// analyses a 560-sample frame (instantaneous-frequency features of the low
// spectrum and a normalised difference function over 256 lags), runs a small
// network with the `pi.backbone` stack and classifies the pitch into 448
// classes (class k ≥ 1 is 55 × 2^(k/96) Hz; class 0 is no pitch).
//
// Built (with its FFT plans) on the AI voice thread; `estimate_pitch` runs
// on the thread that owns the model and never allocates.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/error.h"
#include "base/fft.h"
#include "vc/block_stack.h"
#include "vc/tensor_ops.h"

namespace tulmo::vc {

inline constexpr std::size_t kPitchFrame = 560;
inline constexpr std::size_t kPitchClasses = 448;

struct PitchEstimate {
    bool has_value = false;
    float log_energy = 0.0f;
    bool has_pitch = false;
    std::uint32_t bin = 0;
    float unvoiced = 0.0f;
    float ratio_below = 0.0f;
    float ratio_above = 0.0f;
};

struct PitchEstimator {
    // Newest input samples: the first `history_len` of 1400 (never above 680).
    // A fixed array rather than a reserved vector, so that a copied model
    // keeps its room.
    std::vector<float> history;
    std::size_t history_len = 0;
    base::FftVector<float> frame;
    base::FftVector<float> work;
    base::FftVector<base::Complex> spectrum, spectrum_rev, spectrum_tail;
    std::vector<base::Complex> previous;  // bins 0–63 of the previous frame
    base::FftVector<float> correlation;
    std::vector<float> energy;  // running energies from the end of the frame
    std::vector<float> window;
    std::vector<float> features_if;    // 192
    std::vector<float> features_corr;  // 256
    Linear instfreq_embed_0, instfreq_embed_1, corr_embed_0, corr_embed_1;
    std::vector<float> hidden_a, hidden_b, hidden_c;
    BlockStack backbone;
    std::vector<float> backbone_out;
    Linear head;
    std::vector<float> logits;
    std::vector<float> smoothed;  // 445
    std::shared_ptr<const base::RealFft> fft;
    bool has_previous = false;
};

base::Result<PitchEstimator> build_pitch_estimator(const ModelWeights& w);
PitchEstimate estimate_pitch(PitchEstimator& p, std::span<const float> samples);
void reset_pitch_estimator(PitchEstimator& p);

}  // namespace tulmo::vc
